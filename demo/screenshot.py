#!/usr/bin/env python3
"""Makes the README's screenshot: the demo window on a private X display, on
its second run (so the visit counter shows persistence), after its command
button and window.open link were tried.

    python3 demo/screenshot.py --app build/demo/brintle --port N --out demo/screenshot.png

Run it inside a private D-Bus session; tools/screenshot does all of it.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "demo"))
from demo_session import DemoSession, check  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    with DemoSession(args.app, args.port) as s:
        s.start()
        s.ready()
        s.quit()
        s.start()
        ready = s.ready()
        check(ready["visits"] == 2, "second run: visit %r" % ready["visits"])
        wid = s.window()
        if ready.get("bridge") and "invoke" in ready["bridge"]:
            s.click(wid, ready, "invoke")
        s.click(wid, ready, "open")
        # Move the pointer off the page so no hover state shows.
        s.xdotool("mousemove", 1910, 1070)
        time.sleep(1.0)
        s.screenshot(wid, args.out)
        s.quit()


if __name__ == "__main__":
    main()
