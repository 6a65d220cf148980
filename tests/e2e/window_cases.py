"""End-to-end cases for the main window and how the program starts and ends."""
import time

from harness import case, check, quit_quietly, serve_app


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
