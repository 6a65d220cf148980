"""The demo under test: the e2e harness's display, HOME and app handling, with
demo/server.py in place of the harness's test server."""
import os
import queue
import struct
import sys
import tempfile
import threading
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path[:0] = [os.path.join(ROOT, "tests", "e2e"), os.path.join(ROOT, "demo")]

import harness  # noqa: E402
from harness import Failure, check  # noqa: E402,F401
from server import DemoServer  # noqa: E402


class NoServer:
    def shutdown(self):
        pass

    def server_close(self):
        pass


class DemoSession(harness.Session):
    """port: where the demo server listens, or None for no server.
    extra_env: more variables for the app's environment."""

    def __init__(self, app, port, extra_env=None):  # pylint: disable=super-init-not-called
        # The harness's own server would take the port the demo needs.
        self.app = app
        self.home = tempfile.mkdtemp(prefix="brintle-demo-")
        self.screen = None
        self.extra_env = extra_env or {}
        if port is None:
            self.server = NoServer()
        else:
            reports = queue.Queue()
            self.server = DemoServer(port, on_report=reports.put)
            self.server.reports = reports
            threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.proc = None
        self.stderr_path = os.path.join(self.home, "stderr.txt")
        self.stdout_path = os.path.join(self.home, "stdout.txt")

    def env(self):
        return {**super().env(), **self.extra_env}

    def ready(self):
        return self.report(where=lambda r: r.get("kind") == "ready")

    def click(self, wid, ready, target):
        """Clicks the page's element `target` (invoke, open) with a real pointer
        event and returns the report the page sends back."""
        # The web view fills the window below the menu bar.
        height = int(self.xdotool("getwindowgeometry", "--shell", wid).split("HEIGHT=")[1].split()[0])
        top = height - ready["view"]["height"]
        r = ready["targets"][target]
        self.focus(wid)
        self.xdotool("mousemove", "--window", wid, int(r["x"] + r["width"] / 2), int(top + r["y"] + r["height"] / 2))
        time.sleep(0.2)
        self.xdotool("click", 1)
        try:
            return self.report(where=lambda rep: rep.get("kind") == target)
        except Failure as e:
            raise Failure("after a click on %s at %r, %s top %d: %s; the display has:\n%s"
                          % (target, r, self.xdotool("getwindowgeometry", wid), top, e, self.screen.describe()))

    def quit(self):
        self.terminate()
        check(self.wait_exit() == 0, "SIGTERM must end the app with status 0")
        check(self.stderr() == "", "standard error must stay empty, got:\n" + self.stderr())

    def screenshot(self, wid, path):
        """Writes the window's pixels as an RGB PNG."""
        from Xlib import X, display
        d = display.Display(self.screen.display)
        try:
            w = d.create_resource_object("window", wid)
            g = w.get_geometry()
            image = w.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF)
            bgrx = image.data
        finally:
            d.close()
        rows = bytearray()
        for y in range(g.height):
            line = bgrx[y * g.width * 4:(y + 1) * g.width * 4]
            rgb = bytearray(g.width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
            rows += b"\0" + rgb

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", g.width, g.height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))
