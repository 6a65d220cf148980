#!/usr/bin/env python3
"""A local stand-in for the Brintle agent web app: serves demo/app/ under /app/.

    python3 demo/server.py [--port N]

Loopback only, standard library only. The page posts what it found to
/app/api/report; the server keeps nothing unless a caller asks for it (the
demo's test and screenshot script do).
"""
import argparse
import errno
import http.server
import json
import mimetypes
import pathlib
import sys
import urllib.parse

APP_DIR = pathlib.Path(__file__).resolve().parent / "app"
# The app's own icon, so the page and the window look alike.
ICON = APP_DIR.parent.parent / "icons" / "128x128.png"
DEFAULT_PORT = 24614
HOST = "127.0.0.1"
MAX_REPORT = 64 * 1024


class PortInUse(Exception):
    pass


class DemoServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    # The port is fixed because the app's URL is compiled in; after a run,
    # sockets in TIME_WAIT must not keep the next run from starting.
    allow_reuse_address = True

    def __init__(self, port=DEFAULT_PORT, on_report=None):
        try:
            super().__init__((HOST, port), Handler)
        except OSError as e:
            if e.errno == errno.EADDRINUSE:
                raise PortInUse("port %d on %s is in use" % (port, HOST)) from None
            raise
        self.on_report = on_report

    def handle_error(self, request, client_address):
        # The engine drops connections it no longer needs (and all of them
        # when the app closes): that is no error worth a traceback.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)

    @property
    def url(self):
        return "http://%s:%d/app/" % (HOST, self.server_address[1])


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        if path in ("/", "/app"):
            return self.send(308, headers=[("Location", "/app/")])
        if not path.startswith("/app/"):
            return self.send(404, b"not found\n")
        rel = path[len("/app/"):] or "index.html"
        file = ICON if rel == "brintle.png" else (APP_DIR / rel).resolve()
        if (file != ICON and not file.is_relative_to(APP_DIR)) or not file.is_file():
            return self.send(404, b"not found\n")
        kind = mimetypes.guess_type(file.name)[0] or "application/octet-stream"
        if kind.startswith("text/") or kind == "application/javascript":
            kind += "; charset=utf-8"
        self.send(200, file.read_bytes(), kind)

    do_HEAD = do_GET

    def do_POST(self):
        if urllib.parse.urlsplit(self.path).path != "/app/api/report":
            return self.send(404, b"not found\n")
        length = int(self.headers.get("Content-Length") or 0)
        if not 0 <= length <= MAX_REPORT:
            return self.send(413)
        try:
            report = json.loads(self.rfile.read(length) or b"{}")
        except ValueError:
            return self.send(400, b"bad JSON\n")
        if self.server.on_report:
            self.server.on_report(report)
        self.send(204)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=DEFAULT_PORT)
    args = parser.parse_args()
    try:
        server = DemoServer(args.port)
    except PortInUse as e:
        sys.exit("demo: %s" % e)
    print("demo: serving %s (Ctrl-C stops)" % server.url, file=sys.stderr)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
