"""End-to-end cases with hostile pages: floods, concurrent calls, malformed
requests and messages, pages that replace the globals the bridge uses,
iframes and navigation in the middle of calls. The program must answer what
it should, drop what it should, stay responsive and keep running."""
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


# The UI process's resident memory after each flood may be this much above
# its settled size before the first one; a second flood may add at most the
# smaller amount, so that memory does not grow with the number of calls.
FLOOD_MEMORY_SLACK_KIB = 64 * 1024
SECOND_FLOOD_SLACK_KIB = 16 * 1024


def settled_rss(pid, timeout=20, s=None):
    """The resident memory once two samples a second apart differ by under 1 MiB.
    With the session `s`, the app first hands its free heap pages back (the
    e2e build does so on the table signal), so that the figure counts what is
    live and not how far a backlog of calls once grew the heap."""
    if s is not None:
        soak.tables(s)
    deadline = time.monotonic() + timeout
    last = rss_kib(pid)
    while time.monotonic() < deadline:
        time.sleep(1)
        now = rss_kib(pid)
        if abs(now - last) < 1024:
            return now
        last = now
    return last


@case
def hostile_wrong_key_flood(s):
    serve_hostile(s, "flood.html")
    s.start()
    s.report(where=lambda r: r.get("kind") == "ready", timeout=30)
    pid = s.proc.pid
    memory = [settled_rss(pid, s=s)]
    sampler = Sampler(pid)
    sampler.start()
    rounds = []
    for n in (1, 2):
        s.server.page("/app/go/%d" % n, "go")
        r = s.report(where=lambda r: r.get("kind") == "flooded" and r["round"] == n, timeout=120)
        rounds.append(r)
        memory.append(settled_rss(pid, s=s))
    sampler.stop.set()
    web = [p for p in descendants(pid) if open("/proc/%d/comm" % p).read().strip() == "WebKitWebProces"]
    for r, after in zip(rounds, memory[1:]):
        print("flood %d: 100000 forged calls in %.1f s; replies %d (scheme) + %d (handler); the normal call "
              "answered in %.0f ms; UI process RSS %d KiB after" % (r["round"], r["ms"] / 1000, r["fetchReplies"],
                                                                  r["postReplies"], r["normal"]["ms"], after))
    print("UI process RSS %d KiB before, %d KiB peak; web process RSS %s KiB at the end"
          % (memory[0], sampler.peak, [rss_kib(p) for p in web]))
    for r in rounds:
        check(r["fetchReplies"] == 0 and r["postReplies"] == 0, "forged calls were answered: %r" % r)
        check(r["normal"]["ok"], "the call with the bridge's key during the flood: %r" % r["normal"])
    check(max(memory[1:]) <= memory[0] + FLOOD_MEMORY_SLACK_KIB,
          "memory %r KiB, before the floods %d KiB (slack %d KiB)" % (memory[1:], memory[0], FLOOD_MEMORY_SLACK_KIB))
    check(memory[2] <= memory[1] + SECOND_FLOOD_SLACK_KIB,
          "the second flood grew memory from %d to %d KiB" % (memory[1], memory[2]))
    s.terminate()
    check(s.wait_exit() == 0, "SIGTERM must end the app with status 0")
    counted, lines = key_lines(soak.TABLES.sub("", s.stderr()))
    seconds = sum(r["ms"] for r in rounds) / 1000
    print("standard error: %d lines for %d mismatched calls" % (lines, counted))
    # At most one line a second, whatever the rate of calls.
    check(lines <= seconds + 10, "%d key lines for floods of %.0f s" % (lines, seconds))
    check(0 < counted <= 200000, "the key lines account for %d calls" % counted)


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
(async () => {
  const before = await answer(B.invoke('plugin:app|version'));
  const big = await answer(B.invoke('plugin:app|version', new Uint8Array(64 * 1024 * 1024 + 1)));
  const text = await answer(B.invoke('plugin:app|version', 'x'.repeat(64 * 1024 * 1024 + 1)));
  const after = await answer(B.invoke('plugin:app|version'));
  navigator.sendBeacon('/report', JSON.stringify({kind: 'oversized', before, big, text, after, warnings}));
})();
"""


def oversized_calls(s, headers=None, warned=()):
    """Calls one byte over the limit settle with the limit's text, and the
    next call is answered on the same transport (no fall-back warning)."""
    serve_app(s, page(OVERSIZED), path="/app/", headers=headers)
    s.start()
    r = s.report(where=lambda r: r.get("kind") == "oversized", timeout=120)
    over = ("request body is larger than 67108864 bytes" if not headers
            else "RangeError: message is larger than 67108864 bytes")
    check(r["before"] == r["after"] == REFUSED, "calls before and after: %r" % r)
    check(r["big"] == r["text"] == over, "bytes and text over the limit: %r, %r" % (r["big"], r["text"]))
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
