"""Start-up and idle cost of the app beside the bare engine, in one run.

  bench/startup_bench.py --app build/release/tests/e2e/brintle-e2e \
                         --bare build/release/bench/bare_engine [--runs 7] [--idle 10]

Run inside a private session bus, as the e2e tests do:
  dbus-run-session --config-file=tests/e2e/dbus-session.conf -- /usr/bin/python3 bench/startup_bench.py ...

For each program and run: wall time from exec to the window being mapped (an
X MapNotify of a top-level window) and from exec to the page's load event
(the page reports it to the loopback server). Then, once per program, the
context switches during an idle period after load, from /proc: the UI
process's main thread, the whole UI process, and the whole process tree,
and the memory (PSS) of the UI process and of the tree after that period.
"""
import argparse
import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Session, descendants  # noqa: E402

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>bench</title></head>
<body><p>bench</p><script>
addEventListener('load', () => fetch('/report', {method: 'POST', body: JSON.stringify({kind: 'load'})}));
</script></body></html>"""


class MapWatcher:
    """Times the mapping of top-level windows over one X connection kept for
    the whole run: a connection per run raced the server's clean-up of the
    program that had just ended and was sometimes refused."""

    def __init__(self, display):
        from Xlib import X, display as xdisplay
        self._X = X
        self._d = xdisplay.Display(display)
        self._d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self._d.sync()
        self._lock = threading.Lock()
        self._armed = False
        self._time = None
        self._error = None
        threading.Thread(target=self._loop, daemon=True).start()

    def arm(self):
        with self._lock:
            self._armed, self._time = True, None

    def wait(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                if self._error:
                    raise RuntimeError("watching the display failed") from self._error
                if self._time is not None:
                    return self._time
            time.sleep(0.005)
        raise RuntimeError("no window was seen to map")

    def _loop(self):
        try:
            while True:
                ev = self._d.next_event()
                if ev.type != self._X.MapNotify:
                    continue
                now = time.monotonic()
                try:
                    geom = ev.window.get_geometry()
                except Exception:  # noqa: BLE001 - the window went away meanwhile
                    continue
                with self._lock:
                    if self._armed and geom.width > 100 and geom.height > 100:
                        self._armed, self._time = False, now
        except Exception as e:  # noqa: BLE001 - handed to the main thread
            with self._lock:
                self._error = e


def thread_name(pid, tid):
    try:
        with open("/proc/%d/comm" % pid) as p, open("/proc/%d/task/%d/comm" % (pid, tid)) as t:
            return "%s/%s" % (p.read().strip(), t.read().strip())
    except OSError:
        return "%d/%d" % (pid, tid)


def thread_switches(pids):
    """(pid, tid) -> voluntary + involuntary context switches so far."""
    out = {}
    for pid in pids:
        try:
            tids = os.listdir("/proc/%d/task" % pid)
        except FileNotFoundError:
            continue
        for t in tids:
            try:
                with open("/proc/%d/task/%s/status" % (pid, t)) as f:
                    out[(pid, int(t))] = sum(int(line.split()[1]) for line in f if line.startswith(
                        ("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
            except FileNotFoundError:
                pass
    return out


def switches_since(before, after, keep=lambda key: True):
    # A thread that started meanwhile counts whole; one that ended is lost,
    # so the figures are a floor.
    return sum(n - before.get(k, 0) for k, n in after.items() if keep(k))


def pss_kib(pids):
    """Proportional set size summed over pids, in KiB: shared pages count once."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except FileNotFoundError:
            pass
    return total


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return str(pid)


def one_run(s, watcher, argv, idle, env=None):
    watcher.arm()
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=dict(s.env(), **(env or {})), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    s.report(timeout=60)
    loaded = time.monotonic()
    result = {"map": watcher.wait(10) - start, "load": loaded - start}
    if idle:
        time.sleep(1)  # let the first paint and the network settle
        before = thread_switches([proc.pid, *descendants(proc.pid)])
        time.sleep(idle)
        after = thread_switches([proc.pid, *descendants(proc.pid)])
        pid = proc.pid
        result["idle"] = (switches_since(before, after, lambda k: k == (pid, pid)),
                          switches_since(before, after, lambda k: k[0] == pid),
                          switches_since(before, after))
        # Which threads woke, by process and thread name (the UI process as "ui").
        by_name = {}
        for k, n in after.items():
            if n - before.get(k, 0):
                name = thread_name(*k)
                if k[0] == pid:
                    name = "ui/" + name.split("/", 1)[1]
                by_name[name] = by_name.get(name, 0) + n - before.get(k, 0)
        result["threads"] = by_name
        tree = [pid, *descendants(pid)]
        result["pss"] = (pss_kib([pid]), pss_kib(tree))
        # Each helper process's share, by its name, so a gap can be placed.
        result["by_process"] = {}
        for q in tree[1:]:
            name = process_name(q)
            result["by_process"][name] = result["by_process"].get(name, 0) + pss_kib([q])
    # The next run starts only when the engine's processes are gone too:
    # their exit would otherwise take CPU from it.
    helpers = descendants(proc.pid)
    proc.terminate()
    proc.wait(15)
    deadline = time.monotonic() + 15
    while any(os.path.exists("/proc/%d" % pid) for pid in helpers) and time.monotonic() < deadline:
        time.sleep(0.01)
    return result


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    p.add_argument("--bare", required=True)
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--idle", type=float, default=10)
    p.add_argument("--idle-runs", type=int, default=3)
    p.add_argument("--bare-data", action="store_true",
                   help="give the bare engine a persistent data and cache directory, as the app has")
    p.add_argument("--app-env", action="append", default=[], metavar="NAME=VALUE",
                   help="an environment variable for the app only, e.g. LANGUAGE=kw_GB (a locale "
                        "without a spelling dictionary)")
    a = p.parse_args()
    app_env = dict(item.split("=", 1) for item in a.app_env)
    url = "http://127.0.0.1:%d/app/" % int(os.environ.get("BRINTLE_E2E_PORT", "24613"))
    programs = {"app": [a.app], "bare": [a.bare, url]}
    results = {name: [] for name in programs}
    with Session(a.app) as s:
        if a.bare_data:
            programs["bare"] += [os.path.join(s.home, ".local/share/bare"), os.path.join(s.home, ".cache/bare")]
        s.server.page("/app/", PAGE)
        watcher = MapWatcher(s.screen.display)
        for i in range(a.runs):
            # Interleaved, so drift hits both alike, and each goes first in
            # every other round, so neither always follows the other.
            order = list(programs) if i % 2 == 0 else list(reversed(programs))
            for name in order:
                results[name].append(one_run(s, watcher, programs[name], idle=0,
                                             env=app_env if name == "app" else None))
        idle_runs = {name: [] for name in programs}
        for i in range(a.idle_runs):
            for name, argv in programs.items():
                idle_runs[name].append(one_run(s, watcher, argv, a.idle, env=app_env if name == "app" else None))

    med = {n: {k: statistics.median(r[k] for r in rs) for k in ("map", "load")} for n, rs in results.items()}
    print("runs: %d each, interleaved%s" % (a.runs, "; app with %s" % " ".join(a.app_env) if a.app_env else ""))
    print("%-22s %10s %10s %8s" % ("median (s)", "app", "bare", "ratio"))
    for k, label in (("map", "exec -> window mapped"), ("load", "exec -> page load")):
        print("%-22s %10.3f %10.3f %8.2f" % (label, med["app"][k], med["bare"][k], med["app"][k] / med["bare"][k]))
    # Each round's app time over the bare time of the same round: the
    # spread says how far the ratio above can be trusted.
    print("per-round ratio app/bare: median [quartiles]")
    for k, label in (("map", "exec -> window mapped"), ("load", "exec -> page load")):
        ratios = [x[k] / y[k] for x, y in zip(results["app"], results["bare"])]
        q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratios[0]] * 3
        print("  %-20s %.3f [%.3f %.3f]" % (label, statistics.median(ratios), q[0], q[2]))
    print("context switches in %.0f s idle after load (each run, then the median):" % a.idle)
    for i, label in enumerate(("UI main thread", "UI process", "process tree")):
        row = {n: [r["idle"][i] for r in idle_runs[n]] for n in programs}
        print("  %-16s app %-16s %4d   bare %-16s %4d" % (
            label, row["app"], statistics.median(row["app"]), row["bare"], statistics.median(row["bare"])))
    print("memory after the idle period, PSS median (MiB):")
    for i, label in enumerate(("UI process", "process tree")):
        row = {n: statistics.median(r["pss"][i] for r in idle_runs[n]) / 1024 for n in programs}
        # Each idle round's app figure over the bare figure of the same round.
        ratios = [x["pss"][i] / y["pss"][i] for x, y in zip(idle_runs["app"], idle_runs["bare"])]
        q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratios[0]] * 3
        print("  %-16s app %8.1f   bare %8.1f   ratio %.3f   per round %.3f [%.3f %.3f]" % (
            label, row["app"], row["bare"], row["app"] / row["bare"], statistics.median(ratios), q[0], q[2]))
    print("helper processes, PSS median (MiB):")
    names = sorted({k for n in programs for r in idle_runs[n] for k in r["by_process"]})
    for k in names:
        row = {n: statistics.median(r["by_process"].get(k, 0) for r in idle_runs[n]) / 1024 for n in programs}
        print("  %-24s app %8.1f   bare %8.1f" % (k, row["app"], row["bare"]))
    print("threads that woke, summed over the idle runs:")
    for n in programs:
        total = {}
        for r in idle_runs[n]:
            for name, count in r["threads"].items():
                total[name] = total.get(name, 0) + count
        print("  %s: %s" % (n, ", ".join("%s %d" % kv for kv in sorted(total.items(), key=lambda kv: -kv[1]))))


if __name__ == "__main__":
    main()
