"""Runs a toolkit test binary on its own Xvfb display, in a private D-Bus
session and a temporary HOME: run_with_display.py <binary> [args...]."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DBUS_CONF = os.path.join(HERE, "..", "e2e", "dbus-session.conf")
# The signals a fault raises (tests send none of them).
CRASH_SIGNALS = {signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGTRAP,
                 signal.SIGSYS}


def main():
    home = tempfile.mkdtemp(prefix="brintle-gtk-")
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        display = ":" + f.readline().strip()
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "DISPLAY": display,
        "LANG": "C.UTF-8",
    }
    try:
        status = subprocess.call(["dbus-run-session", "--config-file=" + DBUS_CONF, "--", *sys.argv[1:]], env=env)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)
    # dbus-run-session gives 128 + N for a program that died by signal N; the
    # line tells tools/run-display-tests not to run the suite again.
    number = -status if status < 0 else status - 128
    if number in CRASH_SIGNALS:
        print("BRINTLE-CRASH: %s died by signal %s" % (os.path.basename(sys.argv[1]), signal.Signals(number).name),
              file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
