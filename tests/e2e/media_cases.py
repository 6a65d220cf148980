"""End-to-end cases for media in the web view: sound that starts without a
click, and element full screen."""
import io
import math
import os
import struct
import subprocess
import time
import wave

from harness import Failure, case, check, page, quit_quietly, serve_app
from menu_cases import OBJECT, gdbus


def serve_file(s, path, data, content_type):
    s.server.routes[path] = (200, {"Content-Type": content_type}, data)


def tone_wav(seconds=10, rate=22050):
    """A mono 440 Hz tone, written here so that no binary file is kept."""
    frames = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / rate)))
                      for i in range(seconds * rate))
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)
    return out.getvalue()


def clip_with_sound(s):
    """Ten seconds of VP8 video with a Vorbis tone in WebM, formats the
    engine's media framework decodes with the plugins the engine depends on.
    Not Theora: its decoder fails the stream when the player's first seek
    comes while it still reads the stream's headers (one start in a few)."""
    path = os.path.join(s.home, "clip.webm")
    out = subprocess.run(
        ["gst-launch-1.0", "-q",
         "audiotestsrc", "num-buffers=430", "!", "audio/x-raw,rate=44100", "!", "audioconvert", "!", "vorbisenc",
         "!", "queue", "!", "webmmux", "name=mux", "!", "filesink", "location=" + path,
         "videotestsrc", "num-buffers=100", "!", "video/x-raw,width=160,height=120,framerate=10/1", "!",
         "vp8enc", "deadline=1", "!", "queue", "!", "mux."],
        capture_output=True, text=True, timeout=60)
    check(out.returncode == 0, "gst-launch-1.0 could not make the test clip: %s" % out.stderr)
    with open(path, "rb") as f:
        return f.read()


class NullSink:
    """A private sound server whose one sink plays in real time into nothing.
    The test machines have no sound card and no sound server; without one the
    engine's audio output would depend on what its media framework falls back
    to. The app is pointed at this server by PULSE_SERVER in this case only."""

    def __init__(self, s):
        self.dir = os.path.join(s.home, "pulse")
        os.makedirs(self.dir, mode=0o700)
        socket = os.path.join(self.dir, "native")
        self.address = "unix:" + socket
        self.env = {"PATH": os.environ["PATH"], "HOME": self.dir, "XDG_RUNTIME_DIR": self.dir,
                    "PULSE_SERVER": self.address}
        self.log_path = os.path.join(s.home, "pulseaudio.log")
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
             "--log-target=stderr", "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % socket,
             "-L", "module-null-sink sink_name=brintle_null"],
            env=self.env, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 20
        while self.pactl("info").returncode != 0:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.close()
                with open(self.log_path, errors="replace") as f:
                    raise Failure("the private sound server did not start:\n" + f.read()[-2000:])
            time.sleep(0.1)

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True, timeout=20)

    def streams(self):
        """The streams playing into the sink now."""
        return [line for line in self.pactl("list", "short", "sink-inputs").stdout.splitlines() if line.strip()]

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.log.close()


@case
def media_plays_without_click(s):
    serve_file(s, "/app/tone.wav", tone_wav(), "audio/wav")
    serve_file(s, "/app/clip.webm", clip_with_sound(s), "video/webm")
    serve_app(s, page("""
        // Started at load, with nobody touching the window.
        function watch(name, media) {
          media.loop = true;
          media.play().then(() => {
            const start = media.currentTime, t0 = performance.now();
            const tick = () => {
              if (media.currentTime >= start + 0.5)
                report({kind: 'media', name, state: 'played', muted: media.muted, volume: media.volume});
              else if (performance.now() - t0 > 15000)
                report({kind: 'media', name, state: 'stalled', at: media.currentTime, ready: media.readyState});
              else setTimeout(tick, 50);
            };
            tick();
          }, (e) => report({kind: 'media', name, state: 'refused', error: String(e),
                             detail: media.error && media.error.code + ' ' + media.error.message}));
        }
        watch('audio', new Audio('/app/tone.wav'));
        watch('video', document.getElementById('v'));
        const P = HTMLVideoElement.prototype;
        report({kind: 'pip', standard: 'requestPictureInPicture' in P || 'pictureInPictureEnabled' in document,
                prefixed: 'webkitSetPresentationMode' in P || 'webkitSupportsPresentationMode' in P});""",
        '<video id="v" src="/app/clip.webm" width="160" height="120"></video>'))
    sink = NullSink(s)
    try:
        s.start(env={"PULSE_SERVER": sink.address})
        results = {}
        while len(results) < 3:
            r = s.report(timeout=30, where=lambda r: r.get("kind") in ("media", "pip"))
            results[r.get("name", "pip")] = r
        for name in ("audio", "video"):
            r = results[name]
            check(r["state"] == "played", "the %s element with sound must start at load and play: %r" % (name, r))
            check(r["muted"] is False and r["volume"] == 1, "the %s element must play with its sound: %r" % (name, r))
        # Both play into the sink, not into a stand-in of the media framework.
        deadline = time.monotonic() + 10
        while len(sink.streams()) < 2 and time.monotonic() < deadline:
            time.sleep(0.2)
        check(len(sink.streams()) == 2, "two streams must play into the sound server: %r" % sink.streams())

        # This engine build offers pages no picture-in-picture, under either
        # name: if that changes, the settings should allow it and a case test it.
        pip = results["pip"]
        check(not pip["standard"] and not pip["prefixed"],
              "the engine now has a picture-in-picture API (%r): allow it and test it" % pip)
        quit_quietly(s)
    finally:
        sink.close()


def wait_state(s, want, what, timeout=15):
    """The page's first state report that satisfies want; the last one seen
    goes into the failure."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            r = s.report(timeout=max(0.1, deadline - time.monotonic()),
                         where=lambda r: r.get("kind") in ("state", "refused"))
        except Failure:
            raise Failure("%s; the page's last state: %r" % (what, last))
        check(r["kind"] == "state", "the page's full-screen request was refused: %r" % r)
        last = r
        if want(r):
            return r


@case
def page_full_screen_hides_menubar(s):
    if not s.wayland:
        print("skipped on X11: Xvfb has no window manager, so nothing there honours full screen; "
              "the Wayland registration of this case runs it")
        return
    serve_app(s, page("""
        const stage = document.getElementById('stage'), go = document.getElementById('go');
        const state = (why) => {
          const box = stage.getBoundingClientRect();
          report({kind: 'state', why, full: document.fullscreenElement === stage, w: innerWidth, h: innerHeight,
                  stage: [box.width, box.height]});
        };
        go.addEventListener('click', () => stage.requestFullscreen().catch(
            (e) => report({kind: 'refused', error: String(e)})));
        addEventListener('keydown', (e) => { if (e.key === 'x') document.exitFullscreen(); });
        document.addEventListener('fullscreenchange', () => state('change'));
        addEventListener('resize', () => state('resize'));
        addEventListener('load', () => { go.focus(); state('load'); });""",
        '<div id="stage" style="width:300px;height:200px;background:#234"><button id="go">full screen</button></div>'))
    s.start()
    first = wait_state(s, lambda r: r["why"] == "load", "no load report")
    wid = s.window()
    screen_w, screen_h = s.screen.SIZE
    bar = s.screen.geometry(wid)[3] - first["h"]
    check(bar > 0, "the window must show its menu bar above the page: %r" % (s.screen.geometry(wid),))

    def filled(r):
        return r["full"] and (r["w"], r["h"]) == (screen_w, screen_h) and r["stage"] == [screen_w, screen_h]

    def back(r):
        return not r["full"] and (r["w"], r["h"]) == (first["w"], first["h"])

    # A key on the focused button is the user's gesture; Escape leaves, and
    # so does the page's own exitFullscreen().
    for leave in ("Escape", "x"):
        s.screen.key("Return")
        wait_state(s, filled, "in element full screen the element must fill the %dx%d screen, with no menu bar"
                   % (screen_w, screen_h))
        s.screen.key(leave)
        wait_state(s, back, "after %s the page must be back at %dx%d" % (leave, first["w"], first["h"]))
        deadline = time.monotonic() + 5
        while s.screen.geometry(wid)[3] != first["h"] + bar and time.monotonic() < deadline:
            time.sleep(0.1)
        height = s.screen.geometry(wid)[3]
        check(height == first["h"] + bar, "after %s the menu bar must be back: window height %d, page %d, bar %d"
              % (leave, height, first["h"], bar))

    # The window's own full screen (View, Toggle Full Screen) keeps the menu bar.
    gdbus(s, "--object-path", OBJECT, "--method", "org.gtk.Actions.Activate", "toggle-fullscreen", "[]", "{}")
    wait_state(s, lambda r: not r["full"] and (r["w"], r["h"]) == (screen_w, screen_h - bar),
               "in the window's own full screen the page must get the screen less the menu bar")
    gdbus(s, "--object-path", OBJECT, "--method", "org.gtk.Actions.Activate", "toggle-fullscreen", "[]", "{}")
    wait_state(s, back, "the window's own full screen must end as it began")
    quit_quietly(s)
