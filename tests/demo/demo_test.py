"""The local demo: its server, its page in the real app, and the launcher that
tools/run starts.

    demo_test.py server                      the server alone, on a free port
    demo_test.py page --app APP --port N     the page in the app (N: the port APP points at)
    demo_test.py launcher --app APP --port N demo/run.py: start, close, Ctrl-C, killed, port in use

page and launcher need a private D-Bus session (dbus-run-session).
"""
import argparse
import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.request

from demo_session import ROOT, DemoSession, Failure, check
from harness import descendants
from server import DemoServer

RUN_PY = os.path.join(ROOT, "demo", "run.py")
REFUSAL = "Command plugin:app|version not allowed by ACL"


def request(port, method, path, body=None, headers=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        r = conn.getresponse()
        return r.status, dict(r.getheaders()), r.read()
    finally:
        conn.close()


def test_server(_args):
    reports = []
    server = DemoServer(0, on_report=reports.append)
    port = server.server_address[1]
    import threading
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        with open(os.path.join(ROOT, "icons", "128x128.png"), "rb") as f:
            icon = f.read()
        for path, status, kind, body in [
            ("/app/", 200, "text/html", b"Brintle demo"),
            ("/app/index.html", 200, "text/html", b"Brintle demo"),
            ("/app/demo.js", 200, "javascript", b"__BRINTLE__"),
            ("/app/brintle.png", 200, "image/png", icon),
            ("/", 308, None, b""),
            ("/app/missing.html", 404, None, b""),
            ("/elsewhere", 404, None, b""),
            # Nothing outside demo/app/ is served, however the path is spelled.
            ("/app/../server.py", 404, None, b""),
            ("/app/%2e%2e/server.py", 404, None, b""),
            ("/app/..%2fserver.py", 404, None, b""),
            ("/app/%2e%2e/%2e%2e/icons/32x32.png", 404, None, b""),
        ]:
            got, headers, data = request(port, "GET", path)
            check(got == status, "GET %s: %d, want %d" % (path, got, status))
            if kind:
                check(kind in headers.get("Content-Type", ""), "GET %s: type %s" % (path, headers.get("Content-Type")))
            check(body in data if status == 200 and kind != "image/png" else (data == body if kind else True),
                  "GET %s: unexpected body" % path)
        check(request(port, "GET", "/")[1].get("Location") == "/app/", "/ must lead to /app/")

        for body, status in [(b'{"kind": "ready", "visits": 1}', 204), (b"not json", 400), (b"{}", 204)]:
            got = request(port, "POST", "/app/api/report", body)[0]
            check(got == status, "POST %r: %d, want %d" % (body, got, status))
        check(request(port, "POST", "/app/api/report", b"{}", {"Content-Length": str(10 ** 7)})[0] == 413,
              "an oversized report must be refused")
        check(request(port, "POST", "/app/other", b"{}")[0] == 404, "POST elsewhere")
        check(reports == [{"kind": "ready", "visits": 1}, {}], "reports handed on: %r" % reports)
    finally:
        server.shutdown()
        server.server_close()


def test_page(args):
    with DemoSession(args.app, args.port) as s:
        s.start()
        ready = s.ready()
        check(ready["visits"] == 1, "first run: visit %r" % ready["visits"])
        wid = s.window()
        # The app gives the page the shell flag; without it the page shows none
        # of the labels, bridge members or call below.
        check(ready["shell"] is True, "the page saw no shell flag: %r" % ready)
        check(ready["window"] == "main" and ready["webview"] == "main",
              "labels %r %r" % (ready["window"], ready["webview"]))
        check({"metadata", "invoke"} <= set(ready["bridge"] or []), "bridge members %r" % ready["bridge"])
        answer = s.click(wid, ready, "invoke")
        check(answer["invoke"] == {"granted": False, "error": REFUSAL}, "invoke: %r" % answer["invoke"])
        opened = s.click(wid, ready, "open")
        check(opened["windowOpen"] == "null", "window.open gave %r" % opened["windowOpen"])
        # A second click is reported only once the app has dealt with the
        # first: a window it opened would be there by then.
        again = s.click(wid, ready, "open")
        check(again["windowOpen"] == "null", "window.open gave %r the second time" % again["windowOpen"])
        windows = s.xdotool("search", "--onlyvisible", "--pid", s.proc.pid, check_status=False).split()
        check(len(windows) == 1, "visible windows after window.open: %r" % windows)
        s.quit()

        s.start()
        check(s.ready()["visits"] == 2, "the visit counter must survive the restart")
        s.quit()


def app_child(launcher_pid, app):
    name = os.path.basename(app)[:15]
    for pid in descendants(launcher_pid):
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip() == name:
                    return pid
        except OSError:
            pass
    raise Failure("the launcher has no %s child" % name)


def gone(pid, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except OSError:
            return True
        time.sleep(0.1)
    return False


def wait_app_gone(pid):
    """Waits until the app has ended and the session bus has let go of its
    name: a launch before that would find the old instance still there."""
    check(gone(pid), "the app outlived the launcher")
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                              "--object-path", "/org/freedesktop/DBus",
                              "--method", "org.freedesktop.DBus.NameHasOwner", "com.brintle.desktop"],
                             capture_output=True, text=True, timeout=10).stdout
        if "false" in out:
            return
        time.sleep(0.1)
    raise Failure("the app's bus name is still owned")


def test_launcher(args):
    launch = [RUN_PY, "--app", args.app, "--port", str(args.port)]
    with DemoSession("/usr/bin/python3", None) as s:
        # Closing the window ends the app, then the launcher and its server.
        s.start(launch)
        wid = s.window()
        app = app_child(s.proc.pid, args.app)
        with urllib.request.urlopen("http://127.0.0.1:%d/app/" % args.port, timeout=10) as r:
            check(r.status == 200, "the demo server must answer while the app runs")
        s.send_close_request(wid)
        check(s.wait_exit() == 0, "closing the window must end the launcher with status 0")
        lines = s.stderr().splitlines()
        check(len(lines) == 1 and lines[0].startswith("demo: serving http://127.0.0.1:%d/app/" % args.port),
              "launcher output: %r" % s.stderr())
        DemoServer(args.port).server_close()  # the port is free again
        wait_app_gone(app)

        # Ctrl-C reaches the launcher: the app is asked to quit and both end.
        s.start(launch)
        s.window()
        app = app_child(s.proc.pid, args.app)
        s.terminate(signal.SIGINT)
        check(s.wait_exit() == 0, "SIGINT must end the launcher with the app's status 0")
        wait_app_gone(app)

        # A launcher killed outright takes the app with it.
        s.start(launch)
        s.window()
        app = app_child(s.proc.pid, args.app)
        s.terminate(signal.SIGKILL)
        s.wait_exit()
        check(gone(app), "the app outlived a killed launcher")

    with socket.socket() as blocker:
        blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # past the runs' TIME_WAIT
        blocker.bind(("127.0.0.1", args.port))
        blocker.listen()
        out = subprocess.run(["/usr/bin/python3", RUN_PY, "--check-port", "--port", str(args.port)],
                             capture_output=True, text=True, timeout=30)
    check(out.returncode != 0 and "port %d on 127.0.0.1 is in use" % args.port in out.stderr
          and "BRINTLE_DEMO_PORT=" in out.stderr, "port in use: status %d, %r" % (out.returncode, out.stderr))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["server", "page", "launcher"])
    parser.add_argument("--app")
    parser.add_argument("--port", type=int)
    args = parser.parse_args()
    try:
        {"server": test_server, "page": test_page, "launcher": test_launcher}[args.case](args)
    except Failure as e:
        print("FAIL:", e)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
