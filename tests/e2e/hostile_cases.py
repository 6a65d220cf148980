"""End-to-end cases with hostile pages: floods, concurrent calls, malformed
requests and messages, pages that replace the globals the bridge uses,
iframes and navigation in the middle of calls. The program must answer what
it should, drop what it should, stay responsive and keep running."""
import os
import re
import threading
import time

from harness import PAGES, case, check, descendants, quit_quietly, serve_app

KEY_LINE = re.compile(r"^the invoke key of a bridge call did not match; the call was dropped"
                      r"(?: \(and (\d+) more since the last such line\))?$")


def serve_hostile(s, html):
    with open(os.path.join(PAGES, "hostile.js")) as f:
        s.server.page("/app/hostile.js", f.read(), {"Content-Type": "text/javascript"})
    serve_app(s, html)


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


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


# The app's memory may be this much above its settled size after the flood.
FLOOD_MEMORY_SLACK_KIB = 32 * 1024


@case
def hostile_wrong_key_flood(s):
    serve_hostile(s, "flood.html")
    s.server.page("/app/quiet", "size.html")
    s.start()
    s.report(where=lambda r: r.get("kind") == "ready", timeout=30)
    pid = s.proc.pid
    before = rss_kib(pid)
    sampler = Sampler(pid)
    sampler.start()
    r = s.report(where=lambda r: r.get("kind") == "flooded", timeout=240)
    # The page then goes to a quiet one, so that the engine lets go of the flood.
    s.report(where=lambda r: r.get("kind") == "load", timeout=30)
    time.sleep(5)
    after = rss_kib(pid)
    sampler.stop.set()
    web = [p for p in descendants(pid) if open("/proc/%d/comm" % p).read().strip() == "WebKitWebProces"]
    print("flood: %.1f s in the page; normal call answered in %.1f ms; replies to forged calls %d+%d; "
          "app memory %d KiB before, %d KiB peak, %d KiB after; web process %s KiB"
          % (r["ms"] / 1000, r["normal"]["ms"], r["fetchReplies"], r["postReplies"], before, sampler.peak,
             after, [rss_kib(p) for p in web]))
    check(r["fetchReplies"] == 0 and r["postReplies"] == 0, "forged calls were answered: %r" % r)
    check(r["normal"]["ok"], "the call with the bridge's key during the flood: %r" % r["normal"])
    check(after <= before + FLOOD_MEMORY_SLACK_KIB,
          "memory after the flood %d KiB, before %d KiB (slack %d KiB)" % (after, before, FLOOD_MEMORY_SLACK_KIB))
    s.terminate()
    check(s.wait_exit() == 0, "SIGTERM must end the app with status 0")
    counted, lines = key_lines(s.stderr())
    print("standard error: %d lines for %d mismatched calls" % (lines, counted))
    # At most one line a second, whatever the rate of calls.
    check(lines <= r["ms"] / 1000 + 10, "%d key lines for a flood of %.0f s" % (lines, r["ms"] / 1000))
    check(counted > 0, "no mismatched call reached the app")


@case
def hostile_concurrent_calls(s):
    serve_hostile(s, "concurrent.html")
    s.start()
    r = s.report(where=lambda r: r.get("kind") == "settled", timeout=120)
    check(r["total"] == 10000 and r["refused"] == 10000, "10,000 calls: %r" % r)
    check(r["twice"] == 0 and r["registry"] == 0 and r["warnings"] == [], "calls left behind: %r" % r)
    quit_quietly(s)


@case
def hostile_malformed_calls(s):
    serve_hostile(s, "malformed.html")
    s.start()
    r = s.report(where=lambda r: r.get("kind") == "malformed", timeout=120)["results"]
    for name, result in sorted(r.items()):
        print("%-18s %s" % (name, result))
    for name in ("oversized_scheme", "deep_json", "deeper_json"):
        check(r[name]["how"] in ("rejected", "silent") and r[name].get("value") != "Command plugin:app|version not allowed by ACL",
              "%s reached the dispatch: %r" % (name, r[name]))
    check(r["odd_command"] == {"how": "rejected", "value": "Command plugin:app|%FF%C0\ufffd% not allowed by ACL"},
          "odd command: %r" % r["odd_command"])
    check(r["control_header"]["value"] == "Command plugin:app|version not allowed by ACL", "%r" % r["control_header"])
    check(r["bad_percent_path"]["how"] == "silent", "forged call with a wrong key: %r" % r["bad_percent_path"])
    for name in ("control_callback", "huge_callback", "bad_content_type", "no_key"):
        check(r[name]["how"] == "resolved" and r[name]["value"]["status"] == 500, "%s: %r" % (name, r[name]))
    check(r["get"]["how"] == "resolved" and r["get"]["value"] == {"status": 405, "text": "only POST and OPTIONS are allowed"},
          "GET: %r" % r["get"])
    check(len(r["handler_errors"]) == 3 and all(t.startswith("JSON error: ") for t in r["handler_errors"]),
          "the handler's parse errors: %r" % r["handler_errors"])
    check(r["after"] == {"how": "rejected", "value": "Command plugin:app|version not allowed by ACL"},
          "a normal call afterwards: %r" % r["after"])
    quit_with_key_lines(s)


def hunt_key(s, headers=None):
    with open(os.path.join(PAGES, "keyhunt.js")) as f:
        s.server.page("/app/keyhunt.js", f.read(), {"Content-Type": "text/javascript"})
    serve_hostile(s, "keyhunt.html")
    if headers:
        s.server.page("/app/", "keyhunt.html", headers)
    s.start()
    r = s.report(where=lambda r: r.get("kind") == "hunted", timeout=120)
    print("candidates tried: %d; globals the bridge called: %s" % (r["candidates"], r["hooked"]))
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
        check(r["scheme"] != "answered", "the %s frame's direct call was answered" % name)
    top = s.report(where=lambda r: r.get("kind") == "top", timeout=30)
    # A post without the key field is not a message: the page's console says so.
    # One with a wrong key gets nothing: no callback runs in the top page.
    check(top["warnings"] == [], "replies reached the top page: %r" % top["warnings"])
    check(all(e.startswith("JSON error: ") for e in top["errors"]), "%r" % top["errors"])
    quit_with_key_lines(s)


@case
def hostile_reload_mid_call(s):
    serve_hostile(s, "reload.html")
    s.start()
    r = s.report(where=lambda r: r.get("kind") == "reloaded", timeout=60)
    check(r["fresh"] == "Command plugin:app|version not allowed by ACL", "a call after the reloads: %r" % r)
    check(r["warnings"] == [], "warnings other than a missing callback: %r" % r["warnings"])
    quit_quietly(s)


@case
def hostile_reload_mid_call_message(s):
    serve_hostile(s, "reload.html")
    s.server.page("/app/", "reload.html", {"Content-Security-Policy": "connect-src 'self'"})
    s.start()
    r = s.report(where=lambda r: r.get("kind") == "reloaded", timeout=60)
    check(r["fresh"] == "Command plugin:app|version not allowed by ACL", "a call after the reloads: %r" % r)
    quit_quietly(s)
