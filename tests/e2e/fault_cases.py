"""A machine that is not whole: what the app does when its display, session
bus, disk, profile folder or standard descriptors fail it. It either runs as
on a sound machine, or stops with a report and status 101; it never dies in
silence, hangs, or loses what was stored."""
import os
import re
import signal
import socket
import subprocess
import time

from harness import Failure, case, check, descendants, page, quit_quietly, serve_app

REPORT = "stopped fatally at "
STORE = """
    const before = {kind: 'data', stored: localStorage.getItem('brintle-test')};
    localStorage.setItem('brintle-test', 'kept');
    report(before);"""


def expect_fatal(s, what, timeout=15, env=None, wrap=()):
    """The app started (with env, through wrap) ends with status 101 and a
    report that names what; no process of it stays behind."""
    proc = s.start(env=env, wrap=wrap)
    status = s.wait_exit(timeout)
    err = s.stderr()
    check(status == 101, "status %s, want 101; standard error:\n%s" % (status, err))
    check(REPORT in err and what in err, "the report must name %r:\n%s" % (what, err))
    check(not descendants(proc.pid), "processes of the app stayed behind")
    return err


def stored(s, wrap=()):
    """Starts the app on the storing page: what it found stored; then quits."""
    s.start(wrap=wrap)
    found = s.report(where=lambda r: r.get("kind") == "data")["stored"]
    quit_quietly(s)
    return found


class Namespace:
    """A private mount namespace the test's apps run in: a disk or a folder
    changed there is changed for them alone."""

    def __init__(self):
        self.holder = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sleep", "infinity"])
        deadline = time.monotonic() + 10
        while os.readlink("/proc/%d/ns/mnt" % self.holder.pid) == os.readlink("/proc/self/ns/mnt"):
            check(time.monotonic() < deadline, "the mount namespace did not come up")
            time.sleep(0.02)
        self.wrap = ("nsenter", "-t", str(self.holder.pid), "-m", "--")

    def run(self, *argv):
        out = subprocess.run([*self.wrap, *argv], capture_output=True, text=True, timeout=60)
        return out

    def must(self, *argv):
        out = self.run(*argv)
        check(out.returncode == 0, "%s failed: %s" % (" ".join(argv), out.stderr))

    def close(self):
        self.holder.kill()
        self.holder.wait()


@case
def data_folder_unusable(s):
    # A data folder that cannot be made: the report names it and why.
    blocker = os.path.join(s.home, "not-a-folder")
    with open(blocker, "w") as f:
        f.write("x")
    serve_app(s, page(STORE))
    expect_fatal(s, blocker + "/com.brintle.desktop: Not a directory", env={"XDG_DATA_HOME": blocker})
    check(not s.server.requests, "nothing may be loaded")


@case
def profile_read_only(s):
    # A read-only profile folder would drop every write in silence.
    serve_app(s, page(STORE))
    check(stored(s) is None, "a fresh HOME must start empty")
    data = os.path.join(s.home, ".local", "share", "com.brintle.desktop")
    ns = Namespace()
    try:
        ns.must("mount", "--bind", data, data)
        ns.must("mount", "-o", "remount,bind,ro", data)
        expect_fatal(s, data + " cannot be written (Read-only file system)", wrap=ns.wrap)
    finally:
        ns.close()
    check(stored(s) == "kept", "the stored data must still be there")


def small_disk(s):
    """A namespace in which the data folders' parent is a 16 MiB disk of its
    own, and that folder."""
    share = os.path.join(s.home, ".local", "share")
    os.makedirs(share)
    ns = Namespace()
    try:
        ns.must("mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", share)
    except BaseException:
        ns.close()
        raise
    return ns, share


@case
def full_disk_keeps_data(s):
    # Run 1 stores; the disk fills; run 2 must stop before the engine opens
    # (and would delete) the store; with room again run 3 finds the data.
    serve_app(s, page(STORE))
    ns, share = small_disk(s)
    try:
        check(stored(s, ns.wrap) is None, "a fresh HOME must start empty")
        fill = os.path.join(share, "fill")
        ns.run("dd", "if=/dev/zero", "of=" + fill, "bs=64k")
        err = expect_fatal(s, "is full (", wrap=ns.wrap)
        check(os.path.join(share, "com.brintle.desktop") in err, "the report must name the folder:\n" + err)
        ns.must("rm", fill)
        check(stored(s, ns.wrap) == "kept", "the data stored before the disk filled must be kept")
    finally:
        ns.close()


@case
def disk_fills_while_running(s):
    # The disk fills while the app runs and the page keeps writing: what was
    # stored before must survive the run.
    serve_app(s, page(STORE + """
        window.fill = () => {
          let failed = 0;
          for (let i = 0; i < 200; ++i) {
            try { localStorage.setItem('more-' + i, 'y'.repeat(4096)); } catch (e) { ++failed; }
          }
          report({kind: 'filled', failed});
        };
        if (before.stored) fill();"""))
    ns, share = small_disk(s)
    try:
        check(stored(s, ns.wrap) is None, "a fresh HOME must start empty")
        fill = os.path.join(share, "fill")
        s.start(wrap=ns.wrap)
        s.report(where=lambda r: r.get("kind") == "data")
        ns.run("dd", "if=/dev/zero", "of=" + fill, "bs=4k")
        s.report(where=lambda r: r.get("kind") == "filled")
        quit_quietly(s)
        ns.must("rm", fill)
        serve_app(s, page(STORE))
        check(stored(s, ns.wrap) == "kept", "the data stored before the disk filled must be kept")
    finally:
        ns.close()


@case
def profile_in_use(s):
    # A second login (another session bus) on the same profile: both would
    # write the same store and the last to write would win.
    serve_app(s, page(STORE))
    s.start()
    s.report(where=lambda r: r.get("kind") == "data")
    first = s.proc
    first_err = s.stderr_path
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        address = bus.stdout.readline().strip()
        check(address, "the second bus did not start")
        s.stderr_path = os.path.join(s.home, "second-stderr.txt")
        expect_fatal(s, "is in use by another instance", env={"DBUS_SESSION_BUS_ADDRESS": address})
    finally:
        bus.terminate()
        bus.wait()
    check(first.poll() is None, "the first instance must keep running")
    s.proc, s.stderr_path = first, first_err
    quit_quietly(s)


@case
def stop_signal_at_launch(s):
    # A stop request while the app is still starting ends it as one later does.
    serve_app(s, "size.html")
    for sig, delay in ((signal.SIGTERM, 0), (signal.SIGINT, 0.02), (signal.SIGTERM, 0.1), (signal.SIGINT, 0.25),
                       (signal.SIGTERM, 0.4)):
        proc = s.start()
        # From the program's first moment: once it runs, not while its
        # libraries load (under load that alone can take a second).
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not launched(proc.pid):
            time.sleep(0.001)
        time.sleep(delay)
        pids = descendants(proc.pid)
        proc.send_signal(sig)
        status = s.wait_exit()
        check(status == 0, "%s after %ss must end the app with status 0, got %s; standard error:\n%s"
              % (sig.name, delay, status, s.stderr()))
        check(s.stderr() == "", "standard error must stay empty, got:\n" + s.stderr())
        time.sleep(0.5)
        check(not [p for p in pids + descendants(proc.pid) if alive(p)], "processes of the app stayed behind")


def launched(pid):
    """Whether the process runs its program: it handles SIGTERM (as it does
    first thing), or has started the thread that builds its context."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:") and int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1)):
                    return True
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                if f.read().startswith("generated brint"):
                    return True
    except OSError:
        pass
    return False


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


@case
def closed_standard_descriptors(s):
    # Started with fds 0-2 closed, as some launchers do: nothing the app
    # opens takes their numbers.
    serve_app(s, page(STORE))
    s.start(wrap=("sh", "-c", 'exec "$0" <&- >&- 2>&-'))
    s.report(where=lambda r: r.get("kind") == "data")
    for fd in (0, 1, 2):
        target = os.readlink("/proc/%d/fd/%d" % (s.proc.pid, fd))
        check(target == "/dev/null", "fd %d must be the null device, is %s" % (fd, target))
    quit_quietly(s)
    # With a real standard error beside closed 0 and 1, a report reaches it.
    blocker = os.path.join(s.home, "not-a-folder")
    open(blocker, "w").close()
    expect_fatal(s, "Not a directory", env={"XDG_DATA_HOME": blocker}, wrap=("sh", "-c", 'exec "$0" <&- >&-'))


@case
def relative_data_folders(s):
    # Relative XDG folders would follow the working directory: a start from
    # another folder would find no data. They are ignored.
    serve_app(s, page(STORE))
    one, two = os.path.join(s.home, "one"), os.path.join(s.home, "two")
    os.makedirs(one)
    os.makedirs(two)
    env = {"XDG_DATA_HOME": "data", "XDG_CACHE_HOME": "cache", "XDG_CONFIG_HOME": "", "XDG_STATE_HOME": "state"}
    s.start(env=env, cwd=one)
    check(s.report(where=lambda r: r.get("kind") == "data")["stored"] is None, "a fresh HOME must start empty")
    quit_quietly(s)
    s.start(env=env, cwd=two)
    check(s.report(where=lambda r: r.get("kind") == "data")["stored"] == "kept",
          "a start from another folder must find the stored data")
    quit_quietly(s)
    check(not os.listdir(one) and not os.listdir(two), "nothing may be made below the working directory")
    check(os.path.isdir(os.path.join(s.home, ".local", "share", "com.brintle.desktop")),
          "the data must be in the home's data folder")


@case
def display_goes_away(s):
    serve_app(s, page(STORE))
    proc = s.start()
    s.report(where=lambda r: r.get("kind") == "data")
    s.window()
    pids = descendants(proc.pid)
    server = s.screen.sway if s.wayland else s.screen.xvfb
    server.kill()
    server.wait()
    status = s.wait_exit()
    err = s.stderr()
    check(status == 101, "status %s, want 101; standard error:\n%s" % (status, err))
    check(REPORT in err and "connection to the " in err, "the report must say the display was lost:\n" + err)
    time.sleep(1)
    check(not [p for p in pids if alive(p)], "processes of the app stayed behind")


@case
def display_frozen(s):
    # A display that takes the connection and never answers: the launch
    # ends with a report rather than hanging for ever.
    serve_app(s, page(STORE))
    server = s.screen.sway if s.wayland else s.screen.xvfb
    server.send_signal(signal.SIGSTOP)
    try:
        started = time.monotonic()
        expect_fatal(s, "the launch did not finish within", timeout=40)
        check(time.monotonic() - started < 30, "the launch must end within 30 s")
    finally:
        server.send_signal(signal.SIGCONT)


@case
def bus_never_answers(s):
    # A session bus that takes connections and never answers.
    path = os.path.join(s.home, "silent-bus")
    silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    silent.bind(path)
    silent.listen(16)
    try:
        serve_app(s, page(STORE))
        started = time.monotonic()
        expect_fatal(s, "session bus took the connection but did not answer",
                     env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + path})
        check(time.monotonic() - started < 12, "the launch must end within a few seconds")
    finally:
        silent.close()


@case
def address_space_limit(s):
    # Under a 2 GB address-space limit the script engine's allocator gives
    # up as it starts. Which signal it ends with depends on what ran out
    # first (SIGILL when the renderer's threads took the room, SIGABRT
    # otherwise); any of them must end in the report and 101.
    serve_app(s, page(STORE))
    s.fatal_signal_expected = True
    err = expect_fatal(s, "the process received the fatal signal SIG", wrap=("prlimit", "--as=2147483648", "--"))
    check(re.search(r"fatal signal SIG(ABRT|ILL|TRAP|SEGV|BUS)\b", err), "an unexpected signal:\n" + err)


@case
def no_session_bus(s):
    # A bus address that leads nowhere (a crashed session): the engine runs
    # without a bus, so the app runs, unregistered (one instance per
    # session is then not kept).
    serve_app(s, page(STORE))
    s.start(env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(s.home, "gone")})
    s.report(where=lambda r: r.get("kind") == "data")
    s.window()
    quit_quietly(s)


@case
def start_deadline_ends_with_launch(s):
    # The launch's deadline (20 s) must not end an app that has started.
    serve_app(s, page(STORE))
    s.start()
    s.report(where=lambda r: r.get("kind") == "data")
    s.window()
    time.sleep(25)
    s.check_alive()
    quit_quietly(s)


def helper_named(s, prefix, timeout=10):
    """The first helper process of the app whose name starts with prefix,
    as soon as it appears."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for pid in descendants(s.proc.pid):
            try:
                with open("/proc/%d/comm" % pid) as f:
                    if f.read().startswith(prefix):
                        return pid
            except OSError:
                pass
        s.check_alive()
    raise Failure("no %s process appeared within %ss" % (prefix, timeout))


@case
def helper_dies_at_launch(s):
    # A helper process killed the moment it appears (a crash as it starts,
    # or the out-of-memory killer). Killed before it has told the engine
    # who it is, the engine gives up on the process (its own fatal error):
    # the report names the engine's message, status 101. Killed a moment
    # later it is a crash the app lives through. Never a silent death.
    serve_app(s, page(STORE))
    for prefix in ("WebKitWebProces", "WebKitNetworkP"):
        proc = s.start()
        pids = [helper_named(s, prefix)]
        os.kill(pids[0], signal.SIGKILL)
        deadline = time.monotonic() + 20
        while proc.poll() is None and time.monotonic() < deadline:
            pids += [p for p in descendants(proc.pid) if p not in pids]
            try:
                s.report(timeout=0.2, where=lambda r: r.get("kind") == "data")
                break
            except Failure:
                pass
        if proc.poll() is None:
            s.window()
            quit_quietly(s)
            continue
        status = s.wait_exit()
        err = s.stderr()
        check(status == 101, "%s killed at launch: status %s, want 101 or a running app; standard error:\n%s"
              % (prefix, status, err))
        check(REPORT in err and "auxiliary process" in err, "the report must name the engine's message:\n" + err)
        time.sleep(0.5)
        check(not [p for p in pids if alive(p)], "processes of the app stayed behind")
