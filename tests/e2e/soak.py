"""The bridge soak: one run of the app making many `invoke` calls over both
transports, one at a time and many in flight, while the page reloads itself,
some reloads in the middle of calls. The short version is an end-to-end case
(soak_cases.py); bench/soak_bench.py runs the long one.

Every load of the soak page alternates the transport: the even loads use the
ipc scheme, the odd ones get a content security policy that blocks it, so
their calls go to the message handler. The page keeps its totals in
sessionStorage and reports each document; the driver reads the native tables
through the e2e build's SIGUSR2 line (see table_probe.h) before the first
call and after the last one.
"""
import json
import os
import re
import signal
import time

from harness import Failure, check, rss_kib

COMMANDS = {
    # One of each kind of answer the compiled-in policy gives.
    "plugin:app|version": "Command plugin:app|version not allowed by ACL",
    "greet": "Command greet not found",
    "plugin:__BRINTLE_CHANNEL__|fetch": "data not found",
}
CHANNEL_HEADERS = {"Brintle-Channel-Id": "7"}

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>soak</title></head><body><script>
const plan = %(plan)s;
const commands = %(commands)s;
const B = window.__BRINTLE__;
const state = JSON.parse(sessionStorage.getItem('soak') || 'null') ||
  {doc: 0, made: 0, settled: 0, wrong: 0, lost: 0};
const doc = state.doc;
const names = Object.keys(commands);
const beacon = (r) => navigator.sendBeacon('/report', JSON.stringify(r));
const save = () => sessionStorage.setItem('soak', JSON.stringify(state));

// This document's share of the calls, and whether it reloads in their middle.
const share = Math.floor(plan.calls / (plan.reloads + 1)) + (doc < plan.calls %% (plan.reloads + 1) ? 1 : 0);
const midCall = doc < plan.reloads && doc %% plan.midEvery === plan.midEvery - 1;
let made = 0, settled = 0, wrong = 0, live = 0;

function one(i) {
  const cmd = names[i %% names.length];
  made++; live++;
  const options = cmd.startsWith('plugin:__BRINTLE_CHANNEL__') ? {headers: %(channel_headers)s} : undefined;
  return B.invoke(cmd, {i}, options).then(() => { wrong++; }, (e) => { if (e !== commands[cmd]) wrong++; })
    .then(() => { live--; settled++; });
}

// Keeps `width` calls in flight until n have been made, then waits for them.
function inFlight(n, width, stopAt) {
  return new Promise((done) => {
    let started = 0;
    const launch = () => {
      if (stopAt !== undefined && made >= stopAt) return done('stop');
      if (started >= n) { if (live === 0) done('all'); return; }
      started++;
      one(made).then(launch);
    };
    for (let i = 0; i < Math.min(width, n); i++) launch();
    if (n === 0) done('all');
  });
}

async function wait() {
  // The first document waits until the driver has read the tables.
  while (doc === 0 && (await fetch('/app/go')).status !== 200) await new Promise((r) => setTimeout(r, 50));
}

(async () => {
  await wait();
  let scheme = 'open';
  try { await fetch('ipc://localhost/probe', {method: 'OPTIONS'}); } catch (e) { scheme = 'blocked'; }
  const start = performance.now();
  const seq = Math.floor(share / 2);
  for (let i = 0; i < seq; i++) await one(made);
  const rest = share - seq;
  const out = {kind: 'doc', doc, scheme, ms: 0};
  if (midCall) {
    // Reload once the last call is made, with calls in flight: their promises go with the document.
    await inFlight(rest, plan.width, share);
    out.lost = live;
  } else {
    await inFlight(rest, plan.width);
    out.lost = 0;
  }
  out.ms = performance.now() - start;
  Object.assign(out, {made, settled, wrong});
  state.doc++; state.made += made; state.settled += settled; state.wrong += wrong; state.lost += out.lost;
  save();
  beacon(out);
  if (doc < plan.reloads) location.reload();
  else beacon(Object.assign({kind: 'done'}, state));
})();
</script></body></html>"""

TABLES = re.compile(r"brintle-tables held=(\d+) listeners=(\d+) channel=(\d+) heap=(\d+)")


def table_line(s, timeout=10):
    """Asks the app for its table line (SIGUSR2) and waits for it: the table
    sizes and the live heap bytes."""
    before = len(TABLES.findall(s.stderr()))
    s.terminate(signal.SIGUSR2)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = TABLES.findall(s.stderr())
        if len(found) > before:
            return tuple(int(x) for x in found[-1])
        s.check_alive()
        time.sleep(0.05)
    raise Failure("the app wrote no table line within %ss" % timeout)


def tables(s, timeout=10):
    """The table sizes (held scheme requests, listeners, channel)."""
    return table_line(s, timeout)[:3]


def serve(s, calls, reloads, width, mid_every):
    plan = {"calls": calls, "reloads": reloads, "width": width, "midEvery": mid_every}
    html = PAGE % {"plan": json.dumps(plan), "commands": json.dumps(COMMANDS),
                   "channel_headers": json.dumps(CHANNEL_HEADERS)}
    loads = [0]

    def soak_page():
        # Even loads on the scheme, odd ones on the message handler.
        loads[0] += 1
        headers = {"Content-Type": "text/html; charset=utf-8"}
        if loads[0] % 2 == 0:
            headers["Content-Security-Policy"] = "connect-src 'self'"
        return 200, headers, html.encode()

    s.server.routes["/app/"] = soak_page


def run(s, calls, reloads, width=50, mid_every=3, on_doc=None, doc_timeout=120):
    """Runs the soak; returns (start tables, end tables, done report, documents).
    on_doc(report) is called for every document as its report arrives."""
    serve(s, calls, reloads, width, mid_every)
    s.start()
    s.window()
    # The page waits for /app/go before its first call.
    start = tables(s)
    s.server.page("/app/go", "go")
    docs = []
    done = None
    # Beacons may arrive out of order: the last document's "done" can come
    # before its own "doc", so both kinds are taken as they come.
    while len(docs) <= reloads or done is None:
        r = s.report(timeout=doc_timeout, where=lambda r: r.get("kind") in ("doc", "done"))
        if r["kind"] == "done":
            done = r
            continue
        docs.append(r)
        if on_doc:
            on_doc(r)
    # The last answers may still be on their way to the page, and their
    # entries with them: the tables get a while to come back to their size.
    deadline = time.monotonic() + 10
    end = tables(s)
    while end != start and time.monotonic() < deadline:
        time.sleep(0.2)
        end = tables(s)
    return start, end, done, docs


def check_soak(start, end, done, docs, calls, reloads, width=50, mid_every=3):
    """Every document made its share of the calls; every promise of a document
    that was not reloaded mid-call settled, with its expected answer; the
    calls lost to a reload are only those in flight then (at most width); the
    native tables are back to their starting size."""
    check(len(docs) == reloads + 1, "%d documents reported, want %d" % (len(docs), reloads + 1))
    check(sorted(d["doc"] for d in docs) == list(range(reloads + 1)), "documents missing or twice: %s"
          % [d["doc"] for d in docs])
    schemes = {d["scheme"] for d in docs if d["doc"] % 2 == 0}, {d["scheme"] for d in docs if d["doc"] % 2 == 1}
    check(schemes[0] == {"open"} and schemes[1] <= {"blocked"}, "transports by document: %s" % (schemes,))
    for d in docs:
        n = d["doc"]
        share = calls // (reloads + 1) + (1 if n < calls % (reloads + 1) else 0)
        mid_call = n < reloads and n % mid_every == mid_every - 1
        unsettled = d["made"] - d["settled"]
        what = "document %d: %d made, %d settled, %d reported lost" % (n, d["made"], d["settled"], d["lost"])
        check(d["made"] == share, "%s; its share is %d" % (what, share))
        # A mid-call reload leaves at least the last call made in flight.
        low, high = (1, width) if mid_call else (0, 0)
        check(unsettled == d["lost"] and low <= unsettled <= high,
              "%s; %d to %d may be in flight at its end" % (what, low, high))
        check(d["wrong"] == 0, "document %d: %d answers were not the expected ones" % (n, d["wrong"]))
    check(done["made"] == calls, "%d calls made, want %d" % (done["made"], calls))
    check(done["settled"] == sum(d["settled"] for d in docs) and done["lost"] == sum(d["lost"] for d in docs)
          and done["wrong"] == 0, "totals: %s" % json.dumps(done))
    check(end == start, "native tables (held scheme requests, listeners, channel) %s at the start, %s at the end"
          % (start, end))
