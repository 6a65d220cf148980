"""Bridge round trips per second: the app beside the raw engine program, in one run.

  bench/roundtrip_bench.py --app build/release/tests/e2e/brintle-e2e \
                           --raw build/release/bench/raw_engine [--rounds 5] [--seconds 2]

Run inside a private session bus, as the e2e tests do:
  dbus-run-session --config-file=tests/e2e/dbus-session.conf -- /usr/bin/python3 bench/roundtrip_bench.py ...

Each round starts each program in turn on the same loopback page (so drift
hits them alike). The page times `invoke` of one refused command, first over
the ipc scheme, then over the message handler (a second page whose content
security policy blocks the scheme), each one call at a time and with 100
calls in flight, and checks every answer is the refusal. Three programs:

  app         the app itself;
  raw-same    raw_engine --same-scripts: the app's own page scripts, a native
              side that answers with a fixed reply; app / raw-same is the
              cost of the app's native side;
  raw-min     raw_engine: a minimal page-side invoke; app / raw-min adds the
              cost of the app's page scripts.
With --read-request, a fourth:
  raw-read    raw_engine --read-request: raw-min whose native side reads each
              scheme request's headers and body before it answers, the least
              any native side does to learn what was asked.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Session, cpu_seconds, descendants  # noqa: E402

COMMAND = "plugin:app|version"
REFUSAL = "Command %s not allowed by ACL" % COMMAND

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>bench</title></head><body><script>
const plan = %(plan)s;
const want = %(want)s;
// Both transports warn once when the scheme fails and calls move to the
// message handler: on the scheme page that would spoil the figures.
let fellBack = false;
console.warn = () => { fellBack = true; };
const bridge = window.__BRINTLE__;
let wrong = 0;
const one = () => bridge.invoke(%(command)s, {}).then(() => { wrong++; }, (e) => { if (e !== want) wrong++; });

async function sequential(ms) {
  let n = 0;
  const start = performance.now();
  while (performance.now() - start < ms) { await one(); n++; }
  return [n, (performance.now() - start) / 1000];
}

// Keeps `width` calls in flight until ms have passed, then lets them drain.
function inFlight(ms, width) {
  return new Promise((done) => {
    let n = 0, live = 0;
    const start = performance.now();
    const launch = () => {
      live++;
      one().then(() => {
        live--; n++;
        if (performance.now() - start < ms) launch();
        else if (live === 0) done([n, (performance.now() - start) / 1000]);
      });
    };
    for (let i = 0; i < width; i++) launch();
  });
}

const report = (r) => fetch('/report', {method: 'POST', body: JSON.stringify(r)});
// The driver reads the programs' processor time at each mark.
const timed = async (name, run) => {
  await report({kind: 'mark'});
  const result = await run();
  await report({kind: 'mark'});
  return result;
};

(async () => {
  let scheme = 'open';
  try { await fetch(%(scheme)s + '://localhost/probe', {method: 'OPTIONS'}); } catch (e) { scheme = 'blocked'; }
  for (let i = 0; i < plan.warmup; i++) await one();
  await inFlight(300, plan.width);
  fellBack = false;
  wrong = 0;
  const out = {kind: 'rt', transport: plan.transport, scheme};
  out.sequential = await timed('sequential', () => sequential(plan.seconds * 1000));
  out.in_flight = await timed('in_flight', () => inFlight(plan.seconds * 1000, plan.width));
  out.wrong = wrong;
  out.fell_back = fellBack;
  await report(out);
  if (plan.next) location.href = plan.next; else report({kind: 'done'});
})();
</script></body></html>"""

TRANSPORTS = ("scheme", "message")
MODES = ("sequential", "in_flight")


def page_html(transport, next_url, a):
    plan = {"transport": transport, "next": next_url, "warmup": a.warmup, "seconds": a.seconds, "width": a.width}
    return PAGE % {"plan": json.dumps(plan), "want": json.dumps(REFUSAL), "command": json.dumps(COMMAND),
                   "scheme": json.dumps("ipc")}


def one_run(s, argv, timeout):
    proc = subprocess.Popen(argv, env=s.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        got = {}
        for _ in TRANSPORTS:
            cpu = []
            while True:
                r = s.report(timeout=timeout, where=lambda r: r.get("kind") in ("mark", "rt"))
                if r["kind"] == "rt":
                    break
                tree = [proc.pid, *descendants(proc.pid)]
                cpu.append((cpu_seconds([proc.pid]), cpu_seconds(tree)))
            want_scheme = "open" if r["transport"] == "scheme" else "blocked"
            if r["scheme"] != want_scheme or r["fell_back"] or r["wrong"] or len(cpu) != 2 * len(MODES):
                raise RuntimeError("%s: a bad %s run: %s" % (argv[0], r["transport"], json.dumps(r)))
            got[r["transport"]] = {m: r[m][0] / r[m][1] for m in MODES}
            # Processor time per round trip in microseconds: the UI process, where the native side runs, and the tree.
            for i, m in enumerate(MODES):
                start, end = cpu[2 * i], cpu[2 * i + 1]
                got[r["transport"]]["cpu " + m] = tuple((end[k] - start[k]) * 1e6 / r[m][0] for k in (0, 1))
        s.report(timeout=timeout, where=lambda r: r.get("kind") == "done")
        return got
    finally:
        proc.terminate()
        proc.wait(15)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    p.add_argument("--raw", required=True)
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--seconds", type=float, default=2)
    p.add_argument("--warmup", type=int, default=200)
    p.add_argument("--width", type=int, default=100)
    p.add_argument("--read-request", action="store_true", help="add raw-read, raw-min reading each scheme request")
    a = p.parse_args()
    base = "http://127.0.0.1:%d/app/" % int(os.environ.get("BRINTLE_E2E_PORT", "24613"))
    programs = {"app": [a.app], "raw-same": [a.raw, "--same-scripts", base], "raw-min": [a.raw, base]}
    if a.read_request:
        programs["raw-read"] = [a.raw, "--read-request", base]
    raws = [n for n in programs if n != "app"]
    results = {n: [] for n in programs}
    with open("/proc/loadavg") as f:
        load_before = f.read().split()[:3]
    with Session(a.app) as s:
        s.server.page("/app/", page_html("scheme", base + "message", a))
        s.server.page("/app/message", page_html("message", "", a), {"Content-Security-Policy": "connect-src 'self'"})
        timeout = 60 + 4 * a.seconds
        for i in range(a.rounds):
            for name, argv in programs.items():
                results[name].append(one_run(s, argv, timeout))
            print("round %d: %s" % (i + 1, "  ".join(
                "%s %s" % (n, "/".join("%.0f" % results[n][-1][t][m] for t in TRANSPORTS for m in MODES))
                for n in programs)), flush=True)
    with open("/proc/loadavg") as f:
        load_after = f.read().split()[:3]

    print("rounds: %d, %.1f s a figure, %d in flight; load average before %s, after %s" % (
        a.rounds, a.seconds, a.width, " ".join(load_before), " ".join(load_after)))
    print("round trips per second, median of rounds; ratios are medians of each round's own ratio")
    print("%-20s" % "" + "".join("%10s" % n for n in programs) + "".join("%19s" % ("app/%s [q]" % n) for n in raws))
    for t in TRANSPORTS:
        for m in MODES:
            rate = {n: [r[t][m] for r in results[n]] for n in programs}
            cells = []
            for n in raws:
                ratios = [x / y for x, y in zip(rate["app"], rate[n])]
                q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratios[0]] * 3
                cells.append("%.2f [%.2f %.2f]" % (statistics.median(ratios), q[0], q[2]))
            print("%-20s" % ("%s %s" % (t, m.replace("_", " "))) +
                  "".join("%10.0f" % statistics.median(rate[n]) for n in programs) + "".join("%19s" % c for c in cells))
    print("processor time per round trip (us), median of rounds: UI process / whole tree")
    print("%-20s" % "" + "".join("%15s" % n for n in programs))
    for t in TRANSPORTS:
        for m in MODES:
            cells = []
            for n in programs:
                ui = statistics.median(r[t]["cpu " + m][0] for r in results[n])
                tree = statistics.median(r[t]["cpu " + m][1] for r in results[n])
                cells.append("%5.0f / %5.0f" % (ui, tree))
            print("%-20s" % ("%s %s" % (t, m.replace("_", " "))) + "".join("%15s" % c for c in cells))
    # The rate the processor time alone allows, as the rates' ratios: raw's time over the app's, per round.
    print("processor time of the tree, raw / app per round: median [quartiles]")
    for t in TRANSPORTS:
        for m in MODES:
            cells = []
            for n in raws:
                ratios = [y[t]["cpu " + m][1] / x[t]["cpu " + m][1] for x, y in zip(results["app"], results[n])]
                q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratios[0]] * 3
                cells.append("%s %.2f [%.2f %.2f]" % (n, statistics.median(ratios), q[0], q[2]))
            print("%-20s %s" % ("%s %s" % (t, m.replace("_", " ")), "   ".join(cells)))


if __name__ == "__main__":
    main()
