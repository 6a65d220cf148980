"""End-to-end cases that only the https configuration can run (https_run.py):
the app's server is https://app.brintle.test, with a certificate the engine
checks."""
import json
import threading
import time

from harness import HOST, Server, case, check, gets, page, quit_quietly, serve_app

SECURE_COOKIE = "brintle_http=kept; Max-Age=86400; Path=/; Secure; HttpOnly; SameSite=Lax"
COOKIES = """
const before = document.cookie;
document.cookie = 'brintle_js=kept; max-age=86400; path=/; secure; samesite=lax';
report({kind: 'cookies', before, after: document.cookie});
"""


@case
def secure_cookie_persists(s):
    # One cookie from the response, one from the page: both Secure and SameSite=Lax.
    serve_app(s, page(COOKIES), headers={"Set-Cookie": SECURE_COOKIE})
    s.start()
    first = s.report(where=lambda r: r.get("kind") == "cookies")
    check(first == {"kind": "cookies", "before": "", "after": "brintle_js=kept"},
          "a fresh HOME must start empty and take the page's cookie: %r" % first)
    check("Cookie" not in gets(s, "/app/")[0][2], "the first load must carry no cookie")
    quit_quietly(s)

    s.server.requests.clear()
    s.start()
    second = s.report(where=lambda r: r.get("kind") == "cookies")
    check(second["before"] == "brintle_js=kept", "the page's cookie must survive a restart: %r" % second)
    sent = sorted(gets(s, "/app/")[0][2].get("Cookie", "").split("; "))
    check(sent == ["brintle_http=kept", "brintle_js=kept"], "the second run's load must send both cookies, sent %r" % sent)
    quit_quietly(s)


MIXED = """
const PLAIN = %s;
const settle = (p) => p.then((r) => 'answered ' + r.status, () => 'failed');
(async () => {
  const out = {kind: 'mixed'};
  out.script = await new Promise((done) => {
    const el = document.createElement('script');
    el.src = PLAIN + '/app/mixed.js';
    el.onload = () => done('loaded');
    el.onerror = () => done('failed');
    document.head.appendChild(el);
  });
  out.ran = window.brintleMixed === true;
  out.fetch = await settle(fetch(PLAIN + '/app/mixed'));
  out.ipc = await settle(fetch('ipc://localhost/x', {method: 'OPTIONS'}));
  out.asset = await settle(fetch('brintle://localhost/'));
  out.invoke = await window.__BRINTLE__.invoke('plugin:app|version').then(() => 'resolved', (e) => e);
  report(out);
})();
"""


@case
def mixed_content_blocked(s):
    # A plain http server for the same name; it would answer both requests.
    plain = Server(port=80, certificate=None)
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    try:
        anyone = {"Access-Control-Allow-Origin": "*"}
        plain.page("/app/mixed.js", "window.brintleMixed = true;", {"Content-Type": "text/javascript", **anyone})
        plain.page("/app/mixed", "plain", {"Content-Type": "text/plain", **anyone})
        serve_app(s, page(MIXED % json.dumps(plain.origin(HOST))))
        s.start()
        r = s.report(where=lambda r: r.get("kind") == "mixed")
        want = {"script": "failed", "ran": False, "fetch": "failed", "ipc": "answered 200", "asset": "answered 500",
                "invoke": "Command plugin:app|version not allowed by ACL"}
        for key, value in want.items():
            check(r.get(key) == value, "%s: got %r, want %r" % (key, r.get(key), value))
        check(plain.requests == [], "http requests reached the plain server: %r" % plain.requests)
        check(not gets(s, "/app/mixed.js") and not gets(s, "/app/mixed"),
              "the http requests were sent over https instead of being blocked")
        quit_quietly(s)
    finally:
        plain.shutdown()
        plain.server_close()


def dark_pixels_below_menubar(s, wid):
    """How many pixels of the web view (the rows below the first pure white
    one, under the menubar) are dark: a blank view has none, text has many."""
    from Xlib import X, display, error
    d = display.Display(s.screen.display)
    try:
        w = d.create_resource_object("window", wid)
        g = w.get_geometry()
        data = w.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF).data
    except error.XError:
        return 0  # a window gone since it was found
    finally:
        d.close()
    stride = g.width * 4
    rows = [data[y * stride:(y + 1) * stride] for y in range(g.height)]
    channels = lambda row: zip(row[0::4], row[1::4], row[2::4])  # BGRX
    top = next((y for y, row in enumerate(rows) if all(p == (255, 255, 255) for p in channels(row))), g.height)
    return sum(max(p) < 128 for row in rows[top:] for p in channels(row))


def until(cond, timeout):
    deadline = time.monotonic() + timeout
    while not cond() and time.monotonic() < deadline:
        time.sleep(0.1)
    return cond()


@case
def certificate_rejected(s):
    serve_app(s, page("report({kind: 'load'});"))
    for name in ("expired", "other_name"):
        s.server.use_certificate(name)
        s.server.handshakes.clear()
        s.start()
        check(until(lambda: s.server.handshakes, 20), "%s: no TLS connection reached the server" % name)
        check(until(lambda: dark_pixels_below_menubar(s, s.window()) > 200, 30),
              "%s: the web view must show the engine's error page, not stay blank" % name)
        # The load is over. For one load the engine opens up to two
        # connections, the second right after the first fails (a bare engine
        # program does the same); any more would be a retry.
        tried = list(s.server.handshakes)
        time.sleep(4)
        later = s.server.handshakes[len(tried):]
        check(len(tried) <= 2 and not later,
              "%s: one load, no retry: %d connections, then %d more" % (name, len(tried), len(later)))
        check("ok" not in tried and not s.server.requests and s.server.reports.empty(),
              "%s: the page must not load: handshakes %r, requests %r" % (name, tried, s.server.requests))
        check(len(s.app_windows()) == 1, "%s: one window only, got %s" % (name, s.app_windows()))
        quit_quietly(s)
