"""Bridge soak: nothing grows. One run of the app making many `invoke` calls
over both transports, one at a time and many in flight, with the page
reloading itself between them (every third reload in the middle of calls).

  dbus-run-session --config-file=tests/e2e/dbus-session.conf -- \\
      /usr/bin/python3 bench/soak_bench.py --app build/release/tests/e2e/brintle-e2e \\
      [--calls 1000000] [--reloads 1000] [--width 100]

It reports: whether every promise settled with its expected answer (calls in
flight at a mid-call reload go with their document and are counted apart);
the native side's tables (scheme requests held, page listeners, channel
data) at the start and the end, which must match; the UI process's resident
memory after the warm-up (the first tenth of the documents) and over the last
tenth, whose growth must stay under 5 MiB; and the calls per second over time.
Exits non-zero when a check fails. The short version is the e2e case
bridge_soak_short.
"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Session  # noqa: E402
import soak  # noqa: E402

GROWTH_LIMIT_KIB = 5 * 1024


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    p.add_argument("--calls", type=int, default=1_000_000)
    p.add_argument("--reloads", type=int, default=1000)
    p.add_argument("--width", type=int, default=100)
    p.add_argument("--mid-every", type=int, default=3, help="every n-th reload comes in the middle of calls")
    a = p.parse_args()
    warmup_docs = max(1, (a.reloads + 1) // 10)
    samples = []  # (seconds since the first document, calls made, RSS KiB)
    state = {"t0": None, "made": 0, "next_print": 0.0}

    with open("/proc/loadavg") as f:
        load_before = f.read().split()[:3]
    with Session(a.app) as s:
        def on_doc(r):
            now = time.monotonic()
            if state["t0"] is None:
                state["t0"] = now - r["ms"] / 1000
            state["made"] += r["made"]
            t = now - state["t0"]
            samples.append((t, state["made"], soak.rss_kib(s.proc.pid), r["doc"]))
            if t >= state["next_print"]:
                state["next_print"] = t + 30
                print("%7.1f s  document %5d  %9d calls  RSS %.1f MiB" % (t, r["doc"], state["made"], samples[-1][2] / 1024),
                      flush=True)

        start, end, done, docs = soak.run(s, a.calls, a.reloads, a.width, a.mid_every, on_doc=on_doc, doc_timeout=300)
        rss_end = soak.rss_kib(s.proc.pid)
        s.terminate()
        s.wait_exit()
    with open("/proc/loadavg") as f:
        load_after = f.read().split()[:3]

    failures = []
    try:
        soak.check_soak(start, end, done, docs, a.calls, a.reloads, a.width, a.mid_every)
    except Exception as e:  # a Failure: reported with the rest
        failures.append(str(e))
    # One sample swings by several MiB with the engine's collections: the
    # growth is the median of the last tenth of the documents' samples less
    # that of the tenth after the warm-up.
    docs_n = a.reloads + 1
    base = statistics.median(rss for t, made, rss, doc in samples if warmup_docs <= doc < 2 * warmup_docs)
    last = statistics.median(rss for t, made, rss, doc in samples if doc >= docs_n - max(1, docs_n // 10))
    growth = last - base
    if growth >= GROWTH_LIMIT_KIB:
        failures.append("the UI process grew by %.1f MiB after the warm-up" % (growth / 1024))

    total = samples[-1][0]
    print()
    print("calls: %d made, %d settled, %d in flight at a mid-call reload, %d wrong answers; %d reloads (%d mid-call)"
          % (done["made"], done["settled"], done["lost"], done["wrong"], a.reloads,
             sum(1 for d in docs if d["doc"] < a.reloads and d["doc"] % a.mid_every == a.mid_every - 1)))
    print("native tables (held scheme requests, listeners, channel data): start %s, end %s" % (start, end))
    print("UI process RSS, median of a tenth of the documents: %.1f MiB after the warm-up (%d documents), %.1f MiB "
          "at the end, growth %+.2f MiB (limit 5); single samples %.1f to %.1f MiB, %.1f MiB after the last call"
          % (base / 1024, warmup_docs, last / 1024, growth / 1024, min(x[2] for x in samples) / 1024,
             max(x[2] for x in samples) / 1024, rss_end / 1024))
    print("%.0f s in all, %.0f calls per second; load average before %s, after %s"
          % (total, done["made"] / total, " ".join(load_before), " ".join(load_after)))
    print("calls per second over time (tenths of the run):")
    step = total / 10
    prev_t, prev_made, i = 0.0, 0, 0
    for k in range(1, 11):
        while i < len(samples) - 1 and samples[i][0] < k * step:
            i += 1
        t, made = samples[i][0], samples[i][1]
        if t > prev_t:
            print("  %6.0f - %6.0f s  %7.0f calls/s  RSS %.1f MiB" % (prev_t, t, (made - prev_made) / (t - prev_t),
                                                                  samples[i][2] / 1024))
        prev_t, prev_made = t, made
    for f in failures:
        print("FAILED: " + f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
