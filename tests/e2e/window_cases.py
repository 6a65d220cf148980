"""End-to-end cases for the main window and how the program starts and ends."""
import os
import signal
import subprocess
import threading
import time

from harness import Failure, case, check, files_under, page, quit_quietly, serve_app, start_loaded

HERE = os.path.dirname(os.path.abspath(__file__))


@case
def window_appears(s):
    serve_app(s, "size.html")
    s.start()
    r = s.report(where=lambda r: r.get("kind") == "load")
    check((r["width"], r["height"]) == (1200, 800), "content area %sx%s, want 1200x800" % (r["width"], r["height"]))
    wid = s.window()
    check(s.window_name(wid) == "Brintle", "window title")
    if s.wayland:
        # The compositor finds the icon through the desktop entry of the app_id.
        check(s.screen.app_id(wid) == "com.brintle.desktop", "app_id %r" % s.screen.app_id(wid))
        print("skipped on Wayland: the window's own icon images (_NET_WM_ICON) exist only on X11")
    else:
        sizes = s.screen.icon_sizes(wid)
        # The 256-pixel image is the About window's logo only.
        check(sorted(sizes) == [(32, 32), (128, 128)],
              "the window must carry the icon's images up to 128 pixels (_NET_WM_ICON), got %r" % sizes)
    quit_quietly(s)


@case
def min_size(s):
    serve_app(s, "size.html")
    s.start()
    s.report(where=lambda r: r.get("kind") == "load")
    wid = s.window()
    # Asked for less than its minimum (the X server without a window manager
    # applies any size at once), the window must end at its minimum.
    s.screen.resize(wid, 500, 300)
    last = s.report(where=lambda r: r.get("kind") == "resize" and r["width"] >= 900 and r["height"] >= 600)
    check((last["width"], last["height"]) == (900, 600), "content after a too-small request: %r" % last)
    deadline = time.monotonic() + 10
    while s.screen.geometry(wid)[2] != 900 and time.monotonic() < deadline:
        time.sleep(0.1)
    width = s.screen.geometry(wid)[2]
    check(width == 900, "window width %s, want 900" % width)
    s.screen.resize(wid, 1000, 700)  # larger sizes are honoured (less the menubar)
    r = s.report(where=lambda r: r.get("kind") == "resize" and r["width"] == 1000)
    check(600 < r["height"] < 700, "height %s" % r["height"])
    quit_quietly(s)


@case
def title_stays(s):
    serve_app(s, "title.html")
    s.start()
    r = s.report(where=lambda r: r.get("kind") == "titled")
    check(r["title"] == "Changed By Page", "page title")
    check(r["answer"] == "Command greet not found", "the bridge's answer after the title change: %r" % r)
    wid = s.window()
    deadline = time.monotonic() + 0.5
    while time.monotonic() < deadline:
        check(s.window_name(wid) == "Brintle", "the page must not change the window title")
        time.sleep(0.1)
    quit_quietly(s)


@case
def close_request_ends(s):
    serve_app(s, "size.html")
    s.start()
    s.report(where=lambda r: r.get("kind") == "load")
    s.send_close_request(s.window())
    check(s.wait_exit() == 0, "a close request must end the app with status 0")
    check(s.stderr() == "", "standard error: " + s.stderr())


@case
def sigterm_ends(s):
    # Log-out and shutdown send SIGTERM, a terminal SIGINT or SIGHUP.
    serve_app(s, "size.html")
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        s.start()
        s.window()
        s.terminate(sig)
        check(s.wait_exit() == 0, "%s must end the app with status 0" % sig.name)
        check(s.stderr() == "", "standard error must stay empty, got:\n" + s.stderr())


def expect_run_error(s, env, what):
    """The app started with env must stop at once with status 101 and report
    the failed run, naming what went wrong."""
    s.start(env=env)
    status = s.wait_exit()
    err = s.stderr()
    check(status == 101, "status %s, want 101; standard error:\n%s" % (status, err))
    check("\nerror while running Brintle desktop: " in err and what in err,
          "standard error must report the failed run and %r:\n%s" % (what, err))


@case
def no_display(s):
    for env in s.screen.no_display_envs():
        expect_run_error(s, env, "failed to open the display")
    check(not s.server.requests, "nothing may be loaded")


@case
def registration_fails(s):
    # A session bus that refuses the app its name.
    with open(os.path.join(HERE, "dbus-session.conf")) as f:
        conf = f.read().replace('<allow own="*"/>', '<allow own="*"/>\n    <deny own="com.brintle.desktop"/>')
    conf_path = os.path.join(s.home, "deny-own.conf")
    with open(conf_path, "w") as f:
        f.write(conf)
    bus = subprocess.Popen(["dbus-daemon", "--config-file=" + conf_path, "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        address = bus.stdout.readline().strip()
        check(address, "the test's bus did not start")
        expect_run_error(s, {"DBUS_SESSION_BUS_ADDRESS": address}, "failed to register the application")
    finally:
        bus.terminate()
        bus.wait()


@case
def second_launch_presents(s):
    wid = start_loaded(s, click_page=False)
    s.screen.send_to_back()
    check(not s.screen.in_front(wid), "the window must be behind another one")

    # With data directories of its own, which it must leave untouched: a
    # launch that only hands over starts no engine process.
    own = os.path.join(s.home, "second")
    env = dict(s.env(), XDG_DATA_HOME=os.path.join(own, "data"), XDG_CACHE_HOME=os.path.join(own, "cache"),
               **s.screen.launch_env())
    second = subprocess.run([s.app], env=env, capture_output=True, timeout=30)
    check(second.returncode == 0, "the second launch must end with status 0, got %s" % second.returncode)
    check(second.stdout == b"" and second.stderr == b"", "the second launch must print nothing: %r" % (second,))
    written = list(files_under(own))
    check(not written, "the second launch must not touch website data: %r" % written)

    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and not s.screen.in_front(wid):
        time.sleep(0.1)
    check(s.screen.in_front(wid), "the window must be in front with the focus after a second launch:\n"
          + s.screen.describe())
    check(len(s.app_windows()) == 1, "no second window: %r" % s.app_windows())
    quit_quietly(s)


def stop(proc):
    """Stops proc and returns once it is stopped."""
    proc.send_signal(signal.SIGSTOP)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        with open("/proc/%d/stat" % proc.pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "T":
                return
        time.sleep(0.01)
    raise Failure("the first instance did not stop")


class CallsToApp:
    """Watches the session bus for a method call on the app's object, which
    only another launch makes."""

    def __init__(self, s):
        self.seen = threading.Event()
        self.proc = subprocess.Popen(["dbus-monitor", "--session", "--monitor"], env=s.env(),
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.proc.stdout.readline()  # its own NameAcquired: it is monitoring
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("method call") and "path=/com/brintle/desktop;" in line:
                self.seen.set()

    def close(self):
        self.proc.terminate()
        self.proc.wait()


@case
def second_launch_while_first_ends(s):
    # The first instance is held in its shutdown: stopped with a quit request
    # waiting, it still owns the name but answers nothing. It goes on only once
    # the second launch has asked it to take over, which it can no longer do:
    # the second launch must start on its own and show its window.
    start_loaded(s, click_page=False)
    first = s.proc
    calls = CallsToApp(s)
    stop(first)
    first.send_signal(signal.SIGTERM)
    try:
        s.start()
        check(calls.seen.wait(30), "the second launch never asked the first instance to take over")
    finally:
        first.send_signal(signal.SIGCONT)
        calls.close()
    check(first.wait(15) == 0, "the first instance must end with status 0")
    s.report(where=lambda r: r.get("kind") == "load")
    s.window()
    check(len(s.app_windows()) == 1, "one window: %r" % s.app_windows())
    quit_quietly(s)


@case
def second_launch_gives_up(s):
    # A first instance that neither answers nor ends: the second launch waits
    # a few seconds for it, then stops with the run error.
    start_loaded(s, click_page=False)
    first = s.proc
    stop(first)
    try:
        started = time.monotonic()
        expect_run_error(s, {}, "the running instance")
        waited = time.monotonic() - started
        check(waited < 12, "the second launch gave up only after %.1fs" % waited)
    finally:
        first.kill()
        first.wait()


@case
def follows_desktop_color_scheme(s):
    # A desktop that prefers dark at start, then switches to light and back.
    portal = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "portal_standin.py"), "1"], env=s.env(),
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        check(portal.stdout.readline().strip() == "ready", "the stand-in portal did not start")
        serve_app(s, page("""
            const dark = matchMedia('(prefers-color-scheme: dark)');
            report({kind: 'scheme', dark: dark.matches});
            dark.addEventListener('change', (e) => report({kind: 'scheme', dark: e.matches}));"""))
        s.start()
        first = s.report(where=lambda r: r.get("kind") == "scheme")
        check(first["dark"] is True, "the page must start dark on a dark desktop: %r" % first)
        for scheme, dark in ((2, False), (1, True), (0, False)):
            portal.stdin.write("%d\n" % scheme)
            portal.stdin.flush()
            check(portal.stdout.readline().strip() == "changed", "the stand-in portal stopped")
            r = s.report(where=lambda r: r.get("kind") == "scheme")
            check(r["dark"] is dark, "after the desktop switched to %d the page must see dark=%s: %r" % (scheme, dark, r))
        quit_quietly(s)
    finally:
        portal.stdin.close()
        portal.wait(10)
