"""End-to-end cases with hostile pages: floods, concurrent calls, malformed
requests and messages, pages that replace the globals the bridge uses,
iframes and navigation in the middle of calls. The program must answer what
it should, drop what it should, stay responsive and keep running."""
import json
import os
import re
import threading
import time

from harness import PAGES, case, check, descendants, page, quit_quietly, rss_kib, serve_app
import soak

KEY_LINE = re.compile(r"^the invoke key of a bridge call did not match; the call was dropped"
                      r"(?: \(and (\d+) more since the last such line\))?$")


def serve_hostile(s, html):
    with open(os.path.join(PAGES, "hostile.js")) as f:
        s.server.page("/app/hostile.js", f.read(), {"Content-Type": "text/javascript"})
    serve_app(s, html)


class Sampler(threading.Thread):
    """The app's resident memory every 200 ms, for the peak."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.peak, self.stop = pid, 0, threading.Event()

    def run(self):
        while not self.stop.wait(0.2):
            try:
                self.peak = max(self.peak, rss_kib(self.pid))
            except OSError:
                return


def key_lines(stderr):
    """How many mismatched calls standard error accounts for, and its line count."""
    lines = [line for line in stderr.splitlines() if line]
    counted = 0
    for line in lines:
        m = KEY_LINE.match(line)
        check(m, "unexpected standard-error line: %r" % line)
        counted += 1 + int(m.group(1) or 0)
    return counted, len(lines)


def quit_with_key_lines(s):
    """Ends the run; standard error may hold only the key-mismatch lines."""
    s.terminate()
    check(s.wait_exit() == 0, "SIGTERM must end the app with status 0")
    key_lines(s.stderr())


# Forged calls in a flood (pages/flood.html), and those of them sent to the
# message handler: every one of those reaches the native side.
FLOOD_CALLS = 100000
FLOOD_POSTS = FLOOD_CALLS // 2
# The live heap of the UI process (bytes the allocator has handed out, read by
# the e2e build on the table signal) after the first flood may be this much
# above its size before it (the engine's caches fill once); each later flood
# may add at most this much per forged call, far below what keeping any copy
# of a call would add.
FIRST_FLOOD_SLACK = 16 * 1024 * 1024
BYTES_PER_FORGED_CALL = 8


def settled_heap(s, timeout=20):
    """The live heap bytes once two readings a second apart differ by under
    256 KiB: the last calls of a flood may still be on their way in."""
    deadline = time.monotonic() + timeout
    last = soak.table_line(s)[3]
    while time.monotonic() < deadline:
        time.sleep(1)
        now = soak.table_line(s)[3]
        if abs(now - last) < 256 * 1024:
            return now
        last = now
    return last


@case
def hostile_wrong_key_flood(s):
    serve_hostile(s, "flood.html")
    s.start()
    s.report(where=lambda r: r.get("kind") == "ready", timeout=30)
    pid = s.proc.pid
    heap = [settled_heap(s)]
    rss = [rss_kib(pid)]
    sampler = Sampler(pid)
    sampler.start()
    rounds = []
    for n in (1, 2, 3):
        s.server.page("/app/go/%d" % n, "go")
        r = s.report(where=lambda r: r.get("kind") == "flooded" and r["round"] == n, timeout=120)
        rounds.append(r)
        heap.append(settled_heap(s))
        rss.append(rss_kib(pid))
    sampler.stop.set()
    web = [p for p in descendants(pid) if open("/proc/%d/comm" % p).read().strip() == "WebKitWebProces"]
    for r, live, resident in zip(rounds, heap[1:], rss[1:]):
        print("flood %d: %d forged calls in %.1f s; replies %d (scheme) + %d (handler); the normal call "
              "answered in %.0f ms; UI process live heap %d KiB, RSS %d KiB after"
              % (r["round"], FLOOD_CALLS, r["ms"] / 1000, r["fetchReplies"], r["postReplies"], r["normal"]["ms"],
                 live // 1024, resident))
    print("UI process live heap %d KiB, RSS %d KiB before; RSS %d KiB peak; web process RSS %s KiB at the end"
          % (heap[0] // 1024, rss[0], sampler.peak, [rss_kib(p) for p in web]))
    for r in rounds:
        check(r["fetchReplies"] == 0 and r["postReplies"] == 0, "forged calls were answered: %r" % r)
        check(r["normal"]["ok"], "the call with the bridge's key during the flood: %r" % r["normal"])
    check(heap[1] <= heap[0] + FIRST_FLOOD_SLACK,
          "the first flood grew the live heap from %d to %d bytes" % (heap[0], heap[1]))
    # Memory must not grow with the number of calls: after the first flood,
    # the live heap stays within the bound per call of its size then.
    for n in (2, 3):
        bound = (n - 1) * FLOOD_CALLS * BYTES_PER_FORGED_CALL
        check(heap[n] <= heap[1] + bound,
              "after %d floods the live heap grew from %d to %d bytes (%.1f bytes a call, bound %d)"
              % (n, heap[1], heap[n], (heap[n] - heap[1]) / ((n - 1) * FLOOD_CALLS), BYTES_PER_FORGED_CALL))
    s.terminate()
    check(s.wait_exit() == 0, "SIGTERM must end the app with status 0")
    counted, lines = key_lines(soak.TABLES.sub("", s.stderr()))
    seconds = sum(r["ms"] for r in rounds) / 1000
    print("standard error: %d lines for %d mismatched calls" % (lines, counted))
    # At most one line a second, whatever the rate of calls.
    check(lines <= seconds + 10, "%d key lines for floods of %.0f s" % (lines, seconds))
    # Every forged message reaches the native side (a forged fetch may be
    # aborted first); a line counts the calls left out since the one before,
    # so only the last flood's last second can go uncounted: the floods
    # before it are seconds apart.
    floor = (len(rounds) - 1) * FLOOD_POSTS
    check(floor <= counted <= len(rounds) * FLOOD_CALLS,
          "the key lines account for %d calls, want %d to %d" % (counted, floor, len(rounds) * FLOOD_CALLS))


@case
def hostile_concurrent_calls(s):
    serve_hostile(s, "concurrent.html")
    s.start()
    r = s.report(where=lambda r: r.get("kind") == "settled", timeout=120)
    check(r["total"] == 10000 and r["refused"] == 10000, "10,000 calls: %r" % r)
    check(r["twice"] == 0 and r["registry"] == 0 and r["warnings"] == [], "calls left behind: %r" % r)
    quit_quietly(s)


REFUSED = "Command plugin:app|version not allowed by ACL"


def show(results):
    for name, result in sorted(results.items()):
        print("%-18s %s" % (name, result))


@case
def hostile_malformed_calls(s):
    serve_hostile(s, "malformed.html")
    s.server.page("/app/handler", "malformed.html", {"Content-Security-Policy": "connect-src 'self'"})
    s.start()
    r = s.report(where=lambda r: r.get("kind", "").startswith("malformed_"), timeout=90)
    check("results" in r, "the page failed: %r" % r)
    r = r["results"]
    show(r)
    deep = {"how": "rejected", "value": "nesting deeper than 128 levels at byte 129"}
    server_error = lambda text: {"how": "resolved", "value": {"status": 500, "text": text}}
    want = {
        "deep_json": deep,
        "deeper_json": deep,
        "odd_command": {"how": "rejected", "value": "Command plugin:app|%FF%C0\ufffd% not allowed by ACL"},
        "control_header": {"how": "rejected", "value": REFUSED},
        "bad_percent_path": {"how": "silent"},
        "control_callback": server_error("Brintle-Callback header value must be a string"),
        "huge_callback": server_error("Brintle-Error header value must be a numeric string"),
        "bad_content_type": server_error("content type text/html is not implemented"),
        "no_key": server_error("missing Brintle-Invoke-Key header"),
        "get": {"how": "resolved", "value": {"status": 405, "text": "only POST and OPTIONS are allowed"}},
        "after": {"how": "rejected", "value": REFUSED},
    }
    for name, value in want.items():
        check(r[name] == value, "%s: got %r, want %r" % (name, r[name], value))
    # The page's own encoder refuses a lone surrogate before anything is sent.
    check(r["lone_surrogate"]["how"] == "rejected" and "URIError" in r["lone_surrogate"]["value"],
          "lone surrogate: %r" % r["lone_surrogate"])
    check(r["oversized"] == {"how": "resolved", "value": {"status": 500,
                                                          "text": "request body is larger than 67108864 bytes"}},
          "a body past the limit gets the bridge's refusal: %r" % r["oversized"])

    r = s.report(where=lambda r: r.get("kind", "").startswith("malformed_"), timeout=90)
    check("results" in r, "the page failed: %r" % r)
    r = r["results"]
    show(r)
    check(r["first"] == {"how": "rejected", "value": REFUSED}, "the first call: %r" % r["first"])
    errors = r["errors"]
    check(len(errors) == 6 and all(e.startswith("JSON error: ") for e in errors),
          "six messages must each log one parse error, got %r" % errors)
    for part in ("nesting deeper than 128", "visible ASCII", "surrogate", "syntax error", "larger than"):
        check(any(part in e for e in errors), "no console error says %r: %r" % (part, errors))
    check(r["odd_command"] == want["odd_command"] and r["after"] == want["after"], "calls afterwards: %r" % r)
    quit_with_key_lines(s)


def hunt_key(s, headers=None):
    with open(os.path.join(PAGES, "keyhunt.js")) as f:
        s.server.page("/app/keyhunt.js", f.read(), {"Content-Type": "text/javascript"})
    serve_hostile(s, "keyhunt.html")
    if headers:
        s.server.page("/app/", "keyhunt.html", headers)
    s.start()
    r = s.report(where=lambda r: r.get("kind") == "hunted", timeout=120)
    print("candidates tried: %d; replaced globals that ran: %s" % (r["candidates"], r["hooked"]))
    check(r["found"] == 0, "a string the page collected works as the invoke key")
    check(r["answers"] == ["Command plugin:app|version not allowed by ACL"] * len(r["answers"]),
          "calls with replaced globals: %r" % r["answers"])
    quit_with_key_lines(s)


@case
def hostile_key_hidden_scheme(s):
    hunt_key(s)


@case
def hostile_key_hidden_message(s):
    # A page that may not connect to the ipc scheme: calls go to the message handler.
    hunt_key(s, {"Content-Security-Policy": "connect-src 'self'"})


@case
def hostile_iframes(s):
    s.server.page("/app/frame.html", "frame.html")
    serve_hostile(s, "frames.html")
    s.start()
    seen = {}
    while len(seen) < 4:
        r = s.report(where=lambda r: r.get("kind") == "frame", timeout=30)
        seen[r["name"]] = r
    for name, r in sorted(seen.items()):
        print("%-10s %s" % (name, r))
        check(r["globals"] == [], "the %s frame sees bridge globals: %r" % (name, r["globals"]))
        # An opaque origin is not a URL: that request fails its parse, before the key check.
        allowed = ["silent"] + (["answered 500 Origin header is not a valid URL"] if name == "sandboxed" else [])
        check(r["scheme"] in allowed, "the %s frame's direct call: %r" % (name, r["scheme"]))
    s.server.page("/app/go", "go")
    top = s.report(where=lambda r: r.get("kind") == "top", timeout=30)
    # A post without the key field is not a message: the page's console says so.
    # One with a wrong key gets nothing: no callback runs in the top page.
    check(top["warnings"] == [], "replies reached the top page: %r" % top["warnings"])
    check(top["errors"] == ["JSON error: missing field `__BRINTLE_INVOKE_KEY__`"] * 4, "%r" % top["errors"])
    quit_with_key_lines(s)


def reload_mid_call(s, headers=None):
    serve_hostile(s, "reload.html")
    if headers:
        s.server.page("/app/", "reload.html", headers)
    s.start()
    r = s.report(where=lambda r: r.get("kind") == "reloaded", timeout=60)
    print("replies that reached a later document: %d" % r["stray"])
    check(r["fresh"] == REFUSED, "a call after the reloads: %r" % r)
    # The scheme fails over to the handler when a load is cut short: that
    # warning is the transport's own.
    check(all(w.startswith("Brintle: the ipc scheme failed") for w in r["warnings"]) and r["errors"] == [],
          "console output other than a missing callback: %r" % r)
    quit_quietly(s)


@case
def hostile_reload_mid_call(s):
    reload_mid_call(s)


@case
def hostile_reload_mid_call_message(s):
    reload_mid_call(s, {"Content-Security-Policy": "connect-src 'self'"})


OVERSIZED = """
const B = window.__BRINTLE__;
const warnings = [];
console.warn = (text) => warnings.push(String(text));
const answer = (p) => p.then(() => 'resolved', (e) => String(e));
const max = 64 * 1024 * 1024;
// Bodies at and just past the limit; text of two- and four-byte characters
// (a surrogate pair each) is more bytes than its length, so the page's own
// count before the message handler must count UTF-8.
const payloads = {
  // The message handler carries bytes as a JSON array of numbers: one past
  // the limit is enough there.
  ...(viaHandler ? {} : {bytesAtLimit: () => new Uint8Array(max)}),
  bytesOver: () => new Uint8Array(max + 1),
  textAtLimit: () => 'x'.repeat(max - 2),  // with its quotes, a JSON body of max bytes
  textOver: () => 'x'.repeat(max + 1),
  twoByteUnder: () => '\\u00e9'.repeat(max / 2 - 512),
  twoByteOver: () => '\\u00e9'.repeat(max / 2 + 1),
  fourByteUnder: () => '\\ud83d\\ude00'.repeat(max / 4 - 256),
  fourByteOver: () => '\\ud83d\\ude00'.repeat(max / 4 + 1),
};
(async () => {
  const r = {kind: 'oversized', warnings};
  r.before = await answer(B.invoke('plugin:app|version'));
  for (const [name, make] of Object.entries(payloads)) {
    r[name] = await answer(B.invoke('plugin:app|version', make()));
    navigator.sendBeacon('/report', JSON.stringify({kind: 'oversized_step', name, result: r[name]}));
  }
  r.after = await answer(B.invoke('plugin:app|version'));
  navigator.sendBeacon('/report', JSON.stringify(r));
})();
"""


def oversized_calls(s, headers=None, warned=()):
    """Calls past the limit settle with the limit's text, calls at it or under
    it in UTF-8 are answered, and the next call is answered on the same
    transport (no fall-back warning)."""
    handler = headers is not None
    serve_app(s, page("const viaHandler = %s;\n" % json.dumps(handler) + OVERSIZED), path="/app/", headers=headers)
    s.start()
    # Each body takes seconds on a loaded machine: the page reports every
    # call as it settles, and the wait is for the next one.
    while True:
        r = s.report(where=lambda r: r.get("kind") in ("oversized", "oversized_step"), timeout=90)
        if r["kind"] == "oversized":
            break
        print("%s: %s" % (r["name"], r["result"]))
    over = "RangeError: message is larger than 67108864 bytes" if handler else "request body is larger than 67108864 bytes"
    want = {
        "before": REFUSED, "after": REFUSED,
        "bytesOver": over,
        # The message carries the call's other fields alongside the text.
        "textAtLimit": over if handler else REFUSED, "textOver": over,
        "twoByteUnder": REFUSED, "twoByteOver": over,
        "fourByteUnder": REFUSED, "fourByteOver": over,
    }
    if not handler:
        want["bytesAtLimit"] = REFUSED
    for name, value in want.items():
        check(r.get(name) == value, "%s: got %r, want %r" % (name, r.get(name), value))
    check(len(r["warnings"]) == len(warned) and all(w.startswith(p) for w, p in zip(r["warnings"], warned)),
          "console warnings: %r" % r["warnings"])
    quit_quietly(s)


@case
def hostile_oversized_calls(s):
    oversized_calls(s)


@case
def hostile_oversized_calls_message(s):
    # The first call finds the scheme blocked and moves to the handler.
    oversized_calls(s, {"Content-Security-Policy": "connect-src 'self'"}, warned=("Brintle: the ipc scheme failed",))
