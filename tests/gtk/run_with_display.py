"""Runs a toolkit test binary on its own Xvfb display, in a private D-Bus
session and a temporary HOME: run_with_display.py <binary> [args...]."""
import glob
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
    # The shell points standard error at /dev/null while it runs, and the
    # suites run its start-up: a sanitizer's report goes to a file instead,
    # copied below into the suite's output.
    reports = os.path.join(home, "sanitizer")
    env["ASAN_OPTIONS"] = env["UBSAN_OPTIONS"] = "log_path=" + reports
    try:
        proc = subprocess.Popen(["dbus-run-session", "--config-file=" + DBUS_CONF, "--", *sys.argv[1:]], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        seen = []
        for line in proc.stdout:
            sys.stdout.buffer.write(line)
            sys.stdout.flush()
            seen.append(line.decode(errors="replace"))
        status = proc.wait()
        for path in sorted(glob.glob(reports + ".*")):
            with open(path, errors="replace") as f:
                text = f.read()
            sys.stderr.write(text)
            sys.stderr.flush()
            seen.append(text)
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
GLIB = "/libglib-2.0.so."
UNLOADED = "(<unknown module>)"


def not_ours(block):
    """Whether a leak was allocated by code that is not ours: every frame
    after the sanitizer's allocator is in GLib, or in a library since
    unloaded.
    - GLib is built without frame pointers, so a block it allocates for
      itself shows nothing past its allocator, while a block our code asked
      GLib for shows our frames too. (GLib outgrows tables it made in its
      constructors, the quark table above all, and leaves the old ones
      behind on purpose.)
    - The graphics stack loads a driver, probes it and closes it again at
      start-up; a block its globals held is then a leak nobody can name.
      Our code is never unloaded. (Keeping the driver loaded instead made
      LeakSanitizer's own thread tracer crash on its thread-local storage.)"""
    frames = re.findall(r"^\s+#\d+ 0x[0-9a-f]+ (.*)$", block, re.M)
    return len(frames) > 1 and all(GLIB in where or where.strip() == UNLOADED for where in frames[1:])


def leak_verdict(output):
    """The suite's status when LeakSanitizer ended it: 0 when the tests passed
    and no leak is ours, else 1 with the leaks that may be."""
    if re.search(r"==\d+==ERROR: (?!LeakSanitizer)|: runtime error: ", output):
        return 1  # the sanitizer found more than leaks
    if "LeakSanitizer has encountered a fatal error" in output:
        print("run_with_display: LeakSanitizer's own thread tracer failed, so no leak check ran", file=sys.stderr)
        return 1
    # Each leak: its header line and its frames, up to the blank line.
    blocks = [b.split("\n\n", 1)[0] for b in re.split(r"\n(?=(?:Direct|Indirect) leak of )", output)[1:]]
    foreign = [b for b in blocks if not not_ours(b)]
    passed = "[  PASSED  ]" in output and "[  FAILED  ]" not in output
    if passed and blocks and not foreign:
        print("run_with_display: LeakSanitizer's %d leak(s) are all GLib's or an unloaded library's: passed"
              % len(blocks))
        return 0
    if foreign:
        print("run_with_display: %d leak(s) that may be ours (see above)" % len(foreign), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
