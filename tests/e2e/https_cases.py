"""End-to-end cases that only the https configuration can run (https_run.py):
the app's server is https://app.brintle.test, with a certificate the engine
checks."""
import json
import threading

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
