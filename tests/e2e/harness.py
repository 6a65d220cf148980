"""End-to-end harness: the real executable in a real window.

Each case gets its own display, a temporary HOME and the loopback test
server the e2e build of the app points at. The display is an Xvfb server, or
with BRINTLE_E2E_DISPLAY=wayland a headless Wayland compositor (sway); the
app gets the environment a user has there and picks its backend itself.
Pages report to the server with POST /report; the harness waits for those
reports, drives real input (XTEST through xdotool, or the compositor's seat
and a virtual keyboard) and checks the exit status and standard error.
The caller runs inside a private D-Bus session (dbus-run-session).

Cases live in the *_cases.py modules next to this file, each a function
marked @case that takes a Session; every case is also listed in cases.txt,
which is what CTest registers.
"""
import http.server
import json
import os
import queue
import re
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from screens import Wayland, X11

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
PORT = int(os.environ.get("BRINTLE_E2E_PORT", "24613"))
# The https configuration (https_run.py) names the app's host and a directory
# of certificates (<name>.crt and <name>.key); then the server speaks TLS.
HOST = os.environ.get("BRINTLE_E2E_HOST", "127.0.0.1")
TLS = os.environ.get("BRINTLE_E2E_TLS")

# The app's own report of a fault signal (base/process.cpp).
FATAL_SIGNAL = re.compile(r"the process received the fatal signal (SIG[A-Z]+)")
# The signals a fault raises; the harness and the cases send none of them.
CRASH_SIGNALS = {signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGTRAP,
                 signal.SIGSYS}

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
    s.screen.focus(wid)
    s.screen.pointer_to(wid, x, y)  # returns once the display has moved it: the click follows in order
    s.screen.click(button)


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


def rss_kib(pid):
    """The resident memory of a process, in KiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pids):
    """User and system time of the processes so far, summed (a process that
    has ended is lost)."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError):
            pass
    return total / os.sysconf("SC_CLK_TCK")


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
        # A route may be a function that gives the answer afresh on each request.
        status, headers, body = route() if callable(route) else route
        # Media elements read in ranges, and the engine's media framework
        # fails a range request that is answered with the whole body.
        wanted = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", "").strip())
        if status == 200 and wanted:
            first = int(wanted.group(1))
            last = min(int(wanted.group(2) or len(body) - 1), len(body) - 1)
            if first >= len(body) or first > last:
                status, headers, body = 416, {"Content-Range": "bytes */%d" % len(body)}, b""
            else:
                status, headers = 206, dict(headers, **{"Content-Range": "bytes %d-%d/%d" % (first, last, len(body))})
                body = body[first:last + 1]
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
        self.screen = None
        self.server = Server()
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.proc = None
        self.stderr_path = os.path.join(self.home, "stderr.txt")
        self.stdout_path = os.path.join(self.home, "stdout.txt")

    @property
    def wayland(self):
        return isinstance(self.screen, Wayland)

    def __enter__(self):
        kind = os.environ.get("BRINTLE_E2E_DISPLAY", "x11")
        self.screen = {"x11": X11, "wayland": Wayland}[kind](self.home)
        self.screen.pid = lambda: self.proc.pid if self.proc else None
        return self

    # Every app process the session started (start() sets proc).
    @property
    def proc(self):
        return self._proc

    @proc.setter
    def proc(self, proc):
        self._proc = proc
        if proc is not None:
            self.__dict__.setdefault("procs", []).append(proc)  # subclasses may skip __init__

    def crashes(self):
        """A BRINTLE-CRASH line for each app process that died by a signal
        nobody here sends, or ended with the app's own report of one (its
        handler turns a fault into that report and 101), unless the case said
        it expects one (tools/run-display-tests never reruns those)."""
        self.read_fatal_reports()
        out = list(getattr(self, "crash_lines", []))
        for proc in getattr(self, "procs", []):
            status = proc.poll()
            if status is not None and status < 0 and -status in CRASH_SIGNALS:
                out.append("BRINTLE-CRASH: the app (pid %d) died by signal %s" % (proc.pid, signal.Signals(-status).name))
        return out

    def read_fatal_reports(self, path=None):
        """Reads the standard error of each ended app process (those whose
        file is path only, before it is written again) for a fatal signal."""
        files = getattr(self, "stderr_of", {})
        for proc in getattr(self, "procs", []):
            if proc.pid not in files or (path and files[proc.pid] != path) or proc.poll() != 101:
                continue
            try:
                with open(files.pop(proc.pid), "rb") as f:
                    err = f.read().decode(errors="replace")
            except OSError:
                continue
            m = FATAL_SIGNAL.search(err)
            if m and not getattr(self, "fatal_signal_expected", False):
                self.__dict__.setdefault("crash_lines", []).append(
                    "BRINTLE-CRASH: the app (pid %d) reported the fatal signal %s" % (proc.pid, m.group(1)))

    def __exit__(self, exc_type, *exc):
        crashes = self.crashes()
        for line in crashes:
            print(line, file=sys.stderr)
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.server.shutdown()
        self.server.server_close()
        if self.screen:
            self.screen.close()
        shutil.rmtree(self.home, ignore_errors=True)
        if crashes and exc_type is None:
            raise Failure("the app crashed, although the case passed")

    def env(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "LANG": "C.UTF-8",
        }
        if "DBUS_SESSION_BUS_ADDRESS" in os.environ:
            env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        if "XDG_RUNTIME_DIR" in os.environ:
            env["XDG_RUNTIME_DIR"] = os.environ["XDG_RUNTIME_DIR"]
        env.update(self.screen.env())
        return env

    def start(self, args=(), env=None, wrap=(), cwd=None):
        """Starts the app (through the command prefix wrap, in cwd); env
        entries replace the session's (None removes one)."""
        full = self.env()
        for k, v in (env or {}).items():
            if v is None:
                full.pop(k, None)
            else:
                full[k] = v
        self.read_fatal_reports(self.stderr_path)
        self.stderr_file = open(self.stderr_path, "wb")
        with open(self.stdout_path, "wb") as stdout:
            self.proc = subprocess.Popen([*wrap, self.app, *args], env=full, stdout=stdout, stderr=self.stderr_file,
                                         cwd=cwd)
        self.__dict__.setdefault("stderr_of", {})[self.proc.pid] = self.stderr_path
        return self.proc

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_exit(self, timeout=15):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the app did not end within %ss" % timeout)
        self.stderr_file.close()
        # Nothing goes to standard output, in any run: a fatal report goes to
        # standard error.
        check(self.stdout() == "", "standard output must stay empty, got:\n" + self.stdout())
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
        return self.screen.xdotool(*args, check_status=check_status)

    def window(self, timeout=20):
        """The app's visible top-level window titled Brintle."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.check_alive()
            wid = self.screen.main_window()
            if wid is not None:
                return wid
            time.sleep(0.1)
        raise Failure("no visible window titled Brintle; the display has:\n" + self.screen.describe())

    def check_alive(self):
        status = self.proc.poll()
        if status is not None:
            raise Failure("the app ended early with status %s; standard error:\n%s" % (status, self.stderr()))

    def app_windows(self):
        """The app's visible windows."""
        return self.screen.windows_of(self.proc.pid)

    def window_name(self, wid):
        return self.screen.title(wid)

    def send_close_request(self, wid):
        """What the window's close button sends."""
        self.screen.close_request(wid)

    def focus(self, wid):
        self.screen.focus(wid)

    def terminate(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
