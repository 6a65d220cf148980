"""Runs a toolkit test binary on its own Xvfb display, in a private D-Bus
session and a temporary HOME: run_with_display.py <binary> [args...]."""
import os
import re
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
        proc = subprocess.Popen(["dbus-run-session", "--config-file=" + DBUS_CONF, "--", *sys.argv[1:]], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        seen = []
        for line in proc.stdout:
            sys.stdout.buffer.write(line)
            sys.stdout.flush()
            seen.append(line.decode(errors="replace"))
        status = proc.wait()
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
    if status == LSAN_STATUS:
        return leak_verdict("".join(seen))
    return status


# The status a sanitizer report ends the suite with (tests/gtk/main.cpp sets
# it); it replaces the tests' own.
LSAN_STATUS = 23
LEAK = re.compile(r"^(Direct|Indirect) leak of (\d+) byte\(s\)", re.M)
GLIB = "/libglib-2.0.so."


def glib_own(block):
    """Whether a leak was allocated by GLib's own code: every frame after the
    sanitizer's allocator is in GLib. GLib is built without frame pointers,
    so a block it allocates for itself shows nothing past its allocator, while
    a block our code asked GLib for shows our frames too. (GLib outgrows
    tables it made in its constructors, the quark table above all, and leaves
    the old ones behind on purpose.)"""
    frames = re.findall(r"^\s+#(\d+) 0x[0-9a-f]+ (.*)$", block, re.M)
    return len(frames) > 1 and all(GLIB in where for _, where in frames[1:])


def leak_verdict(output):
    """The suite's status when LeakSanitizer ended it: 0 when the tests passed
    and every leak is GLib's own, else 1 with the leaks that are not."""
    starts = [m.start() for m in LEAK.finditer(output)]
    blocks = [output[a:b] for a, b in zip(starts, starts[1:] + [output.find("\n\n", starts[-1]) if starts else 0])]
    foreign = [b for b in blocks if not glib_own(b)]
    if re.search(r"==\d+==ERROR: (?!LeakSanitizer)|: runtime error: ", output):
        return 1  # the sanitizer found more than leaks
    passed = "[  PASSED  ]" in output and "[  FAILED  ]" not in output
    if passed and blocks and not foreign:
        print("run_with_display: LeakSanitizer's %d leak(s) are all GLib's own allocations: passed" % len(blocks))
        return 0
    if foreign:
        print("run_with_display: %d leak(s) not made by GLib itself (see above)" % len(foreign), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
