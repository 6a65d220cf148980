"""Runs one end-to-end case by name: run.py <case> --app <path to the e2e build>."""
import argparse
import os
import sys
import time

from harness import PAGES, Failure, Session, check

CASES = {}


def case(fn):
    CASES[fn.__name__] = fn
    return fn


import webview_cases  # noqa: E402
import menu_cases  # noqa: E402
CASES.update(webview_cases.CASES)
CASES.update(menu_cases.CASES)


def serve_app(s, page):
    with open(os.path.join(PAGES, "report.js")) as f:
        s.server.page("/app/report.js", f.read(), {"Content-Type": "text/javascript"})
    s.server.page("/app/", page)


def quit_quietly(s):
    """Ends a normal run with SIGTERM and checks the run printed nothing."""
    s.terminate()
    check(s.wait_exit() == 0, "SIGTERM must end the app with status 0")
    check(s.stderr() == "", "standard error must stay empty, got:\n" + s.stderr())


@case
def window_appears(s):
    serve_app(s, "size.html")
    s.start()
    r = s.report(where=lambda r: r.get("kind") == "load")
    check((r["width"], r["height"]) == (1200, 800), "content area %sx%s, want 1200x800" % (r["width"], r["height"]))
    wid = s.window()
    check(s.window_name(wid) == "Brintle", "window title")
    quit_quietly(s)


@case
def min_size(s):
    serve_app(s, "size.html")
    s.start()
    s.report(where=lambda r: r.get("kind") == "load")
    wid = s.window()
    # Without a window manager the X server applies any size at once; the
    # window must answer by going back to its minimum.
    s.xdotool("windowsize", wid, 500, 300)
    last = s.report(where=lambda r: r.get("kind") == "resize" and r["width"] >= 900 and r["height"] >= 600)
    check((last["width"], last["height"]) == (900, 600), "content after a too-small request: %r" % last)
    time.sleep(0.5)
    geometry = s.xdotool("getwindowgeometry", wid)
    check("Geometry: 900x" in geometry, "window geometry: " + geometry)
    s.xdotool("windowsize", wid, 1000, 700)  # larger sizes are honoured (less the menubar)
    r = s.report(where=lambda r: r.get("kind") == "resize" and r["width"] == 1000)
    check(600 < r["height"] < 700, "height %s" % r["height"])
    quit_quietly(s)


@case
def title_stays(s):
    serve_app(s, "title.html")
    s.start()
    r = s.report(where=lambda r: r.get("kind") == "titled")
    check(r["title"] == "Changed By Page", "page title")
    time.sleep(0.3)
    check(s.window_name(s.window()) == "Brintle", "the page must not change the window title")
    quit_quietly(s)


@case
def close_request_ends(s):
    serve_app(s, "size.html")
    s.start()
    s.report(where=lambda r: r.get("kind") == "load")
    s.send_close_request(s.window())
    check(s.wait_exit() == 0, "a close request must end the app with status 0")
    check(s.stderr() == "", "standard error: " + s.stderr())


@case
def sigterm_ends(s):
    serve_app(s, "size.html")
    s.start()
    s.window()
    quit_quietly(s)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("case", choices=sorted(CASES))
    p.add_argument("--app", required=True)
    a = p.parse_args()
    try:
        with Session(a.app) as s:
            CASES[a.case](s)
    except Failure as e:
        print("FAIL:", e, file=sys.stderr)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
