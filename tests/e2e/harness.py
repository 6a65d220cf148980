"""End-to-end harness: the real executable in a real window.

Each case gets its own Xvfb display, a temporary HOME and the loopback test
server the e2e build of the app points at. Pages report to the server with
POST /report; the harness waits for those reports, drives input through
xdotool (real XTEST events) and checks the exit status and standard error.
The caller runs inside a private D-Bus session (dbus-run-session).

Cases live in the *_cases.py modules next to this file, each a function
marked @case that takes a Session; every case is also listed in cases.txt,
which is what CTest registers.
"""
import http.server
import json
import os
import queue
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
PORT = int(os.environ.get("BRINTLE_E2E_PORT", "24613"))
# The https configuration (https_run.py) names the app's host and a directory
# of certificates (<name>.crt and <name>.key); then the server speaks TLS.
HOST = os.environ.get("BRINTLE_E2E_HOST", "127.0.0.1")
TLS = os.environ.get("BRINTLE_E2E_TLS")

# Every case by name, from all the *_cases.py modules.
CASES = {}


def case(fn):
    """Marks an end-to-end case; its function name is its CTest name (e2e_<name>)."""
    if fn.__name__ in CASES:
        raise RuntimeError("two e2e cases are named %s" % fn.__name__)
    CASES[fn.__name__] = fn
    return fn


class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


def page(script, body=""):
    """A page that loads report.js, holds body and then runs script."""
    return ('<!DOCTYPE html><html><head><meta charset="utf-8"><script src="/app/report.js"></script></head>'
            "<body style=\"margin:0\">%s<script>%s</script></body></html>" % (body, script))


def serve_app(s, html="size.html", path="/app/", headers=None):
    """Serves report.js and, at path, a page file from pages/ or the given HTML."""
    with open(os.path.join(PAGES, "report.js")) as f:
        s.server.page("/app/report.js", f.read(), {"Content-Type": "text/javascript"})
    s.server.page(path, html, headers)


def quit_quietly(s):
    """Ends a normal run with SIGTERM and checks the run printed nothing."""
    s.terminate()
    check(s.wait_exit() == 0, "SIGTERM must end the app with status 0")
    check(s.stderr() == "", "standard error must stay empty, got:\n" + s.stderr())


def click(s, wid, x, y, button=1):
    """Focuses the window and clicks at x, y inside it."""
    s.focus(wid)
    s.xdotool("mousemove", "--window", wid, x, y)
    time.sleep(0.2)
    s.xdotool("click", button)


def start_loaded(s, html="size.html", click_page=True):
    """Starts the app on html, waits for its "load" report and its window, and
    (unless click_page is false) focuses the window and clicks into the page."""
    serve_app(s, html)
    s.start()
    s.report(where=lambda r: r.get("kind") == "load")
    wid = s.window()
    if click_page:
        click(s, wid, 600, 400)
    return wid


def gets(s, path):
    """The GET requests the server saw for path, query ignored."""
    return [r for r in s.server.requests if r[0] == "GET" and r[1].split("?")[0] == path]


def files_under(root):
    for base, _dirs, files in os.walk(root):
        for name in files:
            yield os.path.join(base, name)


def descendants(pid):
    """Every process below pid, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port=PORT, certificate="server" if TLS else None):
        super().__init__(("127.0.0.1", port), Handler)
        self.reports = queue.Queue()
        self.routes = {}  # path -> (status, headers, body bytes)
        self.requests = []
        self.tls = None
        self.handshakes = []  # one per TLS connection: "ok" or why it failed
        if certificate:
            self.use_certificate(certificate)

    def use_certificate(self, name):
        """Speaks TLS with the certificate <name> from the https configuration's directory."""
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(os.path.join(TLS, name + ".crt"), os.path.join(TLS, name + ".key"))
        self.tls = tls

    def origin(self, host=HOST):
        """The origin of pages served here under host; the app's own by default."""
        scheme, default = ("https", 443) if self.tls else ("http", 80)
        port = self.server_address[1]
        return "%s://%s%s" % (scheme, host, "" if port == default else ":%d" % port)

    def finish_request(self, request, client_address):
        if not self.tls:
            return super().finish_request(request, client_address)
        # The handshake runs on the connection's own thread, not the one that accepts.
        request.settimeout(30)
        try:
            conn = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            self.handshakes.append(str(e))
            print("server: a TLS handshake failed: %s" % e, file=sys.stderr)
            return
        self.handshakes.append("ok")
        with conn:
            super().finish_request(conn, client_address)

    def page(self, path, name_or_html, headers=None, status=200):
        if name_or_html.endswith(".html") and "<" not in name_or_html:
            with open(os.path.join(PAGES, name_or_html), "rb") as f:
                body = f.read()
        else:
            body = name_or_html.encode()
        h = {"Content-Type": "text/html; charset=utf-8"}
        h.update(headers or {})
        self.routes[path] = (status, h, body)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        self.server.requests.append(("GET", self.path, dict(self.headers)))
        route = self.server.routes.get(path)
        if route is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        status, headers, body = route
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path.startswith("/report"):
            try:
                self.server.reports.put(json.loads(body or b"{}"))
            except ValueError:
                self.server.reports.put({"bad": body.decode(errors="replace")})
        self.send_response(204)
        self.end_headers()


class Session:
    """One display, one HOME, one server; apps started in it share them."""

    def __init__(self, app):
        self.app = app
        self.home = tempfile.mkdtemp(prefix="brintle-e2e-")
        self.xvfb = None
        self.server = Server()
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.proc = None
        self.stderr_path = os.path.join(self.home, "stderr.txt")

    def __enter__(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            self.display = ":" + f.readline().strip()
        return self

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.server.shutdown()
        self.server.server_close()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        shutil.rmtree(self.home, ignore_errors=True)

    def env(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "DISPLAY": self.display,
            "LANG": "C.UTF-8",
        }
        if "DBUS_SESSION_BUS_ADDRESS" in os.environ:
            env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        if "XDG_RUNTIME_DIR" in os.environ:
            env["XDG_RUNTIME_DIR"] = os.environ["XDG_RUNTIME_DIR"]
        return env

    def start(self, args=(), env=None):
        """Starts the app; env entries replace the session's (None removes one)."""
        full = self.env()
        for k, v in (env or {}).items():
            if v is None:
                full.pop(k, None)
            else:
                full[k] = v
        self.stderr_file = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([self.app, *args], env=full, stdout=subprocess.PIPE,
                                     stderr=self.stderr_file)
        return self.proc

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_exit(self, timeout=15):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the app did not end within %ss" % timeout)
        self.stderr_file.close()
        return status

    def report(self, timeout=20, where=None):
        """The next report (that satisfies where)."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                self.check_alive()
                raise Failure("no report arrived within %ss" % timeout)
            try:
                r = self.server.reports.get(timeout=left)
            except queue.Empty:
                continue
            if where is None or where(r):
                return r

    def xdotool(self, *args, check_status=True):
        out = subprocess.run(["xdotool", *map(str, args)], env=self.env(), capture_output=True, text=True,
                             timeout=30)
        if check_status and out.returncode != 0:
            raise Failure("xdotool %s failed: %s" % (" ".join(map(str, args)), out.stderr))
        return out.stdout.strip()

    def window(self, timeout=20):
        """The app's visible top-level window titled Brintle."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.check_alive()
            # xdotool matches names without regard to case, and GTK's hidden
            # leader window is named after the program: check each candidate.
            ids = self.xdotool("search", "--onlyvisible", "--name", "^Brintle$", check_status=False).split()
            for wid in ids:
                name = self.xdotool("getwindowname", wid, check_status=False)
                geometry = self.xdotool("getwindowgeometry", wid, check_status=False)
                if name == "Brintle" and "Geometry: 1x1" not in geometry:
                    return int(wid)
            time.sleep(0.1)
        raise Failure("no visible window titled Brintle; the display has:\n" + self.describe_windows())

    def describe_windows(self):
        """Every named window with its state, for a failure message."""
        lines = []
        visible = set(self.xdotool("search", "--onlyvisible", "--name", "", check_status=False).split())
        for wid in self.xdotool("search", "--name", "", check_status=False).split():
            name = self.xdotool("getwindowname", wid, check_status=False)
            geometry = self.xdotool("getwindowgeometry", wid, check_status=False).replace("\n", ";")
            lines.append("  %s %r %s%s" % (wid, name, geometry, " (visible)" if wid in visible else ""))
        return "\n".join(lines) or "  (nothing)"

    def check_alive(self):
        status = self.proc.poll()
        if status is not None:
            raise Failure("the app ended early with status %s; standard error:\n%s" % (status, self.stderr()))

    def app_windows(self):
        """The app's visible windows."""
        return self.xdotool("search", "--onlyvisible", "--pid", self.proc.pid, check_status=False).split()

    def window_name(self, wid):
        return self.xdotool("getwindowname", wid)

    def send_close_request(self, wid):
        """What a window manager sends for the close button: WM_DELETE_WINDOW."""
        from Xlib import X, display, protocol
        d = display.Display(self.display)
        w = d.create_resource_object("window", wid)
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        ev = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(ev, event_mask=X.NoEventMask)
        d.sync()
        d.close()

    def x_display(self):
        from Xlib import display
        return display.Display(self.display)

    def focused_toplevel(self):
        """The top-level window that holds the keyboard focus, or None."""
        d = self.x_display()
        try:
            w = d.get_input_focus().focus
            root = d.screen().root
            if isinstance(w, int) or w == root:
                return None
            while True:
                parent = w.query_tree().parent
                if parent == root:
                    return w.id
                w = parent
        finally:
            d.close()

    def window_icon_sizes(self, wid, timeout=10):
        """The (width, height) of each image in the window's _NET_WM_ICON,
        once it has one: the icon follows the window's first frame."""
        from Xlib import Xatom
        d = self.x_display()
        deadline = time.monotonic() + timeout
        try:
            w = d.create_resource_object("window", wid)
            while True:
                prop = w.get_full_property(d.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
                data = list(prop.value) if prop else []
                if data or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
        finally:
            d.close()
        sizes = []
        while len(data) >= 2:
            width, height = data[0], data[1]
            sizes.append((width, height))
            data = data[2 + width * height:]
        return sizes

    def stacking(self):
        """The mapped top-level windows, bottom to top."""
        from Xlib import X
        d = self.x_display()
        try:
            children = d.screen().root.query_tree().children
            return [w.id for w in children if w.get_attributes().map_state == X.IsViewable]
        finally:
            d.close()

    def cover(self):
        """Maps a plain window over the whole screen and gives it the focus, as
        another application coming to the front would. Returns its id."""
        from Xlib import X
        d = self.x_display()
        screen = d.screen()
        w = screen.root.create_window(0, 0, screen.width_in_pixels, screen.height_in_pixels, 0, screen.root_depth,
                                      X.InputOutput, background_pixel=screen.white_pixel)
        w.set_wm_name("cover")
        w.map()
        d.sync()
        deadline = time.monotonic() + 5
        while w.get_attributes().map_state != X.IsViewable and time.monotonic() < deadline:
            time.sleep(0.05)
        w.raise_window()
        w.set_input_focus(X.RevertToParent, X.CurrentTime)
        d.sync()
        self._cover = d  # the window lives as long as its connection
        return w.id

    def focus(self, wid):
        self.xdotool("windowactivate", "--sync", wid, check_status=False)
        self.xdotool("windowfocus", "--sync", wid, check_status=False)

    def terminate(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
