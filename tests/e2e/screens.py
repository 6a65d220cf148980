"""The displays an end-to-end case runs on: an Xvfb server, or a headless
Wayland compositor (sway). Both offer the same operations on the app's
windows and real input, so that a case reads the same on either; a window is
an X window id on X11 and a container id on Wayland."""
import json
import os
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def wait_for_clipboard(screen, text, timeout=10):
    """Until the desktop's clipboard holds text: the tool that sets it may
    return before the display server has taken the new selection, and input
    sent after this must find it there."""
    deadline = time.monotonic() + timeout
    while screen.clipboard() != text:
        if time.monotonic() > deadline:
            raise ScreenError("the clipboard did not take %r within %ss" % (text, timeout))
        time.sleep(0.05)


class ScreenError(Exception):
    pass


def unused_x_display():
    """A display name no X server answers at (other tests' servers come and go)."""
    n = 90
    while os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
        n += 1
    return ":%d" % n


class X11:
    name = "x11"

    def __init__(self, home):
        r, w = os.pipe()
        self.log = tempfile.TemporaryFile()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=self.log)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            self.xvfb.wait()
            self.log.seek(0)
            raise ScreenError("Xvfb did not start (status %s):\n%s"
                              % (self.xvfb.returncode, self.log.read().decode(errors="replace")[-2000:]))
        self.display = ":" + number
        self._cover = None

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait()
        self.log.close()

    def env(self):
        return {"DISPLAY": self.display}

    def xdotool(self, *args, check_status=True):
        out = subprocess.run(["xdotool", *map(str, args)], env={"DISPLAY": self.display, "PATH": os.environ["PATH"]},
                             capture_output=True, text=True, timeout=30)
        # xdotool skips a key name it does not know and still exits with 0.
        if check_status and (out.returncode != 0 or "No such key name" in out.stderr):
            raise ScreenError("xdotool %s failed: %s" % (" ".join(map(str, args)), out.stderr))
        return out.stdout.strip()

    def main_window(self):
        # xdotool matches names without regard to case, and GTK's hidden
        # leader window is named after the program: check each candidate.
        for wid in self.windows_titled("Brintle"):
            if "Geometry: 1x1" not in self.xdotool("getwindowgeometry", wid, check_status=False):
                return wid
        return None

    def windows_titled(self, title):
        ids = self.xdotool("search", "--onlyvisible", "--name", "^%s$" % title, check_status=False).split()
        return [int(w) for w in ids if self.title(w) == title]

    def windows_of(self, pid):
        return self.xdotool("search", "--onlyvisible", "--pid", pid, check_status=False).split()

    def describe(self):
        lines = []
        visible = set(self.xdotool("search", "--onlyvisible", "--name", "", check_status=False).split())
        for wid in self.xdotool("search", "--name", "", check_status=False).split():
            name = self.title(wid)
            geometry = self.xdotool("getwindowgeometry", wid, check_status=False).replace("\n", ";")
            lines.append("  %s %r %s%s" % (wid, name, geometry, " (visible)" if wid in visible else ""))
        return "\n".join(lines) or "  (nothing)"

    def title(self, wid):
        return self.xdotool("getwindowname", wid, check_status=False)

    def geometry(self, wid):
        """x, y, width, height of the window's surface."""
        shell = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell", wid).splitlines())
        return tuple(int(shell[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def resize(self, wid, width, height):
        # Without a window manager the X server applies any size at once.
        self.xdotool("windowsize", wid, width, height)

    def focus(self, wid):
        self.xdotool("windowactivate", "--sync", wid, check_status=False)
        self.xdotool("windowfocus", "--sync", wid, check_status=False)

    def pointer_to(self, wid, x, y):
        self.xdotool("mousemove", "--sync", "--window", wid, x, y)

    def click(self, button=1):
        self.xdotool("click", button)

    def press(self, button=1):
        self.xdotool("mousedown", button)

    def release(self, button=1):
        self.xdotool("mouseup", button)

    def key(self, combo):
        self.xdotool("key", "--clearmodifiers", combo)

    def type(self, text):
        self.xdotool("type", text)

    def close_request(self, wid):
        """What a window manager sends for the close button: WM_DELETE_WINDOW."""
        from Xlib import X, display, protocol
        d = display.Display(self.display)
        w = d.create_resource_object("window", int(wid))
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        ev = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(ev, event_mask=X.NoEventMask)
        d.sync()
        d.close()

    def send_to_back(self):
        """Maps a plain window over the whole screen and gives it the focus, as
        another application coming to the front would."""
        from Xlib import X, display
        d = display.Display(self.display)
        screen = d.screen()
        w = screen.root.create_window(0, 0, screen.width_in_pixels, screen.height_in_pixels, 0, screen.root_depth,
                                      X.InputOutput, background_pixel=screen.white_pixel)
        w.set_wm_name("cover")
        w.map()
        d.sync()
        deadline = time.monotonic() + 5
        while w.get_attributes().map_state != X.IsViewable and time.monotonic() < deadline:
            time.sleep(0.05)
        w.raise_window()
        w.set_input_focus(X.RevertToParent, X.CurrentTime)
        d.sync()
        self._cover = d  # the window lives as long as its connection
        return w.id

    def launch_env(self):
        # Without a window manager nothing stands in the way of a window that asks for the focus.
        return {}

    def in_front(self, wid):
        """Whether the window is on top and holds the keyboard focus."""
        return self._focused_toplevel() == int(wid) and self._stacking()[-1] == int(wid)

    def _focused_toplevel(self):
        from Xlib import display
        d = display.Display(self.display)
        try:
            w = d.get_input_focus().focus
            root = d.screen().root
            if isinstance(w, int) or w == root:
                return None
            while True:
                parent = w.query_tree().parent
                if parent == root:
                    return w.id
                w = parent
        finally:
            d.close()

    def _stacking(self):
        from Xlib import X, display
        d = display.Display(self.display)
        try:
            children = d.screen().root.query_tree().children
            return [w.id for w in children if w.get_attributes().map_state == X.IsViewable]
        finally:
            d.close()

    def icon_sizes(self, wid, timeout=10):
        """The (width, height) of each image in the window's _NET_WM_ICON,
        once it has one: the icon follows the window's first frame."""
        from Xlib import Xatom, display
        d = display.Display(self.display)
        deadline = time.monotonic() + timeout
        try:
            w = d.create_resource_object("window", int(wid))
            while True:
                prop = w.get_full_property(d.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
                data = list(prop.value) if prop else []
                if data or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
        finally:
            d.close()
        sizes = []
        while len(data) >= 2:
            width, height = data[0], data[1]
            sizes.append((width, height))
            data = data[2 + width * height:]
        return sizes

    def clipboard(self):
        out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env(), capture_output=True,
                             text=True, timeout=10)
        return out.stdout

    def set_clipboard(self, text):
        # xclip stays behind to serve the text: it must not hold our pipes.
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], env=self.env(), input=text.encode(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10, check=True)
        wait_for_clipboard(self, text)

    def no_display_envs(self):
        """Environments in which no display can be opened."""
        return [{"DISPLAY": None}, {"DISPLAY": unused_x_display()}]


class Wayland:
    """sway, headless, rendering in software. It refuses to run as root, so
    it runs as nobody, in a runtime directory of its own that root reaches.
    Floating windows keep the size they ask for, and a window that asks to
    be activated gets the focus, as on a desktop that honours the request."""
    name = "wayland"
    CONFIG = """
for_window [title=".*"] floating enable
focus_on_window_activation focus
output HEADLESS-1 resolution 1920x1080 position 0 0
"""
    SIZE = (1920, 1080)

    def __init__(self, home):
        self.runtime = tempfile.mkdtemp(prefix="brintle-wayland-")
        os.chmod(self.runtime, 0o700)
        config = os.path.join(self.runtime, "sway.conf")
        with open(config, "w") as f:
            f.write(self.CONFIG)
        self.log_path = os.path.join(home, "sway.log")
        env = {"PATH": os.environ["PATH"], "XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless",
               "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        command = ["sway", "-d", "-c", config] if os.environ.get("BRINTLE_SWAY_DEBUG") else ["sway", "-c", config]
        if os.getuid() == 0:
            os.chown(self.runtime, 65534, 65534)
            os.chmod(config, 0o644)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *command]
        with open(self.log_path, "wb") as log:
            self.sway = subprocess.Popen(command, env=env, stdout=log, stderr=log)
        deadline = time.monotonic() + 20
        self.display = self.ipc = None
        while time.monotonic() < deadline and not (self.display and self.ipc):
            if self.sway.poll() is not None:
                raise ScreenError("sway ended at start:\n" + self._log())
            for entry in os.listdir(self.runtime):
                if entry.startswith("wayland-") and not entry.endswith(".lock"):
                    self.display = entry
                elif entry.startswith("sway-ipc."):
                    self.ipc = os.path.join(self.runtime, entry)
            time.sleep(0.05)
        if not (self.display and self.ipc):
            raise ScreenError("sway did not open its sockets:\n" + self._log())
        # The IPC socket answers once the compositor is ready.
        while self.swaymsg_status("-t", "get_version") != 0:
            if time.monotonic() > deadline:
                raise ScreenError("sway does not answer:\n" + self._log())
            time.sleep(0.05)
        # A seat without devices gives clients no pointer and no keyboard, and
        # a device that comes and goes with each key sent would lose keys to
        # the client's re-binding: both are held for the whole session.
        env = {"PATH": os.environ["PATH"], **self.env()}
        self.devices = [
            subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "wayland_client.py"), "pointer"], env=env,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True),
            subprocess.Popen(["wtype", "-s", str(24 * 3600 * 1000)], env=env),
        ]
        if self.devices[0].stdout.readline().strip() != "ready":
            raise ScreenError("no virtual pointer")
        while self._seat_capabilities() != 3:  # pointer and keyboard
            if time.monotonic() > deadline:
                raise ScreenError("the seat did not get its devices: %s" % self.swaymsg("-t", "get_seats"))
            time.sleep(0.05)

    def _seat_capabilities(self):
        return json.loads(self.swaymsg("-t", "get_seats"))[0]["capabilities"]

    def _log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()[-3000:]

    def close(self):
        for device in getattr(self, "devices", []):
            device.kill()
            device.wait()
        self.sway.terminate()
        try:
            self.sway.wait(10)
        except subprocess.TimeoutExpired:
            self.sway.kill()
            self.sway.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def env(self):
        return {"WAYLAND_DISPLAY": self.display, "XDG_RUNTIME_DIR": self.runtime}

    def _run(self, argv):
        env = {"PATH": os.environ["PATH"], "SWAYSOCK": self.ipc, **self.env()}
        return subprocess.run(argv, env=env, capture_output=True, text=True, timeout=30)

    def swaymsg_status(self, *args):
        return self._run(["swaymsg", *args]).returncode

    def swaymsg(self, *args):
        out = self._run(["swaymsg", *args])
        if out.returncode != 0:
            raise ScreenError("swaymsg %s failed: %s%s" % (" ".join(args), out.stdout, out.stderr))
        return out.stdout

    def command(self, text):
        """A sway command; its reply must say it succeeded."""
        replies = json.loads(self.swaymsg(text))
        if not all(r.get("success") for r in replies):
            raise ScreenError("sway command %r: %r" % (text, replies))

    def xdotool(self, *args, check_status=True):
        raise ScreenError("xdotool needs an X display, and this is Wayland without one")

    def views(self):
        """Every window the compositor shows, as its tree nodes."""
        out = []

        def walk(node):
            if node.get("pid"):
                out.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.swaymsg("-t", "get_tree")))
        return out

    def view(self, cid):
        for v in self.views():
            if v["id"] == int(cid):
                return v
        raise ScreenError("no window %s; the compositor has:\n%s" % (cid, self.describe()))

    def main_window(self):
        for v in self.views():
            if v["name"] == "Brintle" and v.get("visible"):
                return v["id"]
        return None

    def windows_titled(self, title):
        return [v["id"] for v in self.views() if v["name"] == title and v.get("visible")]

    def windows_of(self, pid):
        return [v["id"] for v in self.views() if v["pid"] == pid and v.get("visible")]

    def describe(self):
        lines = ["  %s app_id=%r %r %r focused=%s visible=%s" % (v["id"], v.get("app_id"), v["name"], v["rect"],
                                                             v["focused"], v.get("visible")) for v in self.views()]
        return "\n".join(lines) or "  (nothing)"

    def title(self, cid):
        return self.view(cid)["name"]

    def app_id(self, cid):
        return self.view(cid).get("app_id")

    def geometry(self, cid):
        """x, y, width, height of the window's surface, without the frame
        the compositor draws around it."""
        v = self.view(cid)
        outer, inner = v["rect"], v["window_rect"]
        return outer["x"] + inner["x"], outer["y"] + inner["y"], inner["width"], inner["height"]

    def resize(self, cid, width, height):
        # The size set is the frame's: add what the frame takes around the surface.
        v = self.view(cid)
        dw = v["rect"]["width"] - v["window_rect"]["width"]
        dh = v["rect"]["height"] - v["window_rect"]["height"]
        self.command("[con_id=%s] resize set width %d px height %d px" % (cid, width + dw, height + dh))

    def focus(self, cid):
        self.command("[con_id=%s] focus" % cid)

    def _pointer(self, line):
        pointer = self.devices[0]
        pointer.stdin.write(line + "\n")
        pointer.stdin.flush()
        if pointer.stdout.readline().strip() != "ok":
            raise ScreenError("the virtual pointer stopped")

    def pointer_to(self, cid, x, y):
        left, top, _, _ = self.geometry(cid)
        self._pointer("to %d %d %d %d" % (left + x, top + y, *self.SIZE))

    def click(self, button=1):
        self.press(button)
        self.release(button)

    def press(self, button=1):
        self._pointer("press %d" % button)

    def release(self, button=1):
        self._pointer("release %d" % button)

    def _wtype(self, *args):
        out = self._run(["wtype", *args])
        if out.returncode != 0:
            raise ScreenError("wtype %s failed: %s" % (" ".join(args), out.stderr))

    def key(self, combo):
        """A key with modifiers in xdotool's spelling (ctrl+w, F10, Escape)."""
        *mods, key = combo.split("+")
        args = []
        for m in mods:
            args += ["-M", {"ctrl": "ctrl", "shift": "shift", "alt": "alt", "super": "logo"}[m]]
        args += ["-k", key]
        for m in reversed(mods):
            args += ["-m", {"ctrl": "ctrl", "shift": "shift", "alt": "alt", "super": "logo"}[m]]
        self._wtype(*args)

    def type(self, text):
        self._wtype(text)

    def close_request(self, cid):
        """What the close button sends: the toplevel's close event."""
        self.command("[con_id=%s] kill" % cid)

    def send_to_back(self):
        """Another workspace comes to the front, as when the user switches
        away: the app's window is neither shown nor focused there."""
        self.command("workspace back-workspace")

    def launch_env(self):
        """What a desktop's launcher hands a program it starts: a token that
        lets it bring a window to the front."""
        out = self._run(["/usr/bin/python3", os.path.join(HERE, "wayland_client.py"), "activation-token"])
        if out.returncode != 0 or not out.stdout.strip():
            raise ScreenError("no activation token: " + out.stderr)
        # Launchers pass it under both names; this toolkit's version reads the older one.
        token = out.stdout.strip()
        return {"XDG_ACTIVATION_TOKEN": token, "DESKTOP_STARTUP_ID": token}

    def in_front(self, cid):
        v = self.view(cid)
        return bool(v["focused"] and v.get("visible"))

    def icon_sizes(self, cid, timeout=10):
        raise ScreenError("a Wayland window carries no icon of its own: the compositor finds it by app_id")

    def clipboard(self):
        out = self._run(["wl-paste", "--no-newline"])
        return out.stdout

    def set_clipboard(self, text):
        # wl-copy stays behind to serve the text: it must not hold our pipes.
        env = {"PATH": os.environ["PATH"], **self.env()}
        subprocess.run(["wl-copy", text], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10,
                       check=True)
        wait_for_clipboard(self, text)

    def no_display_envs(self):
        """Environments in which no display can be opened: no compositor at
        the named socket, or none at all (a client then tries wayland-0 in
        the runtime directory, so that is an empty one). An X client fails
        too: no X server runs beside this compositor."""
        empty = tempfile.mkdtemp(prefix="brintle-no-display-")
        return [{"WAYLAND_DISPLAY": None, "XDG_RUNTIME_DIR": empty},
                {"WAYLAND_DISPLAY": "wayland-nowhere"},
                {"GDK_BACKEND": "x11", "DISPLAY": unused_x_display()}]
