"""End-to-end cases that only the https configuration can run (https_run.py):
the app's server is https://app.brintle.test, with a certificate the engine
checks."""
from harness import case, check, gets, page, quit_quietly, serve_app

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
