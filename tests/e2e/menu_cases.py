"""End-to-end cases for the application menu: its model as installed, the
Quit and Close Window keys, and the About dialog."""
import subprocess
import time

from harness import Failure, case, check, descendants, page, quit_quietly, serve_app, start_loaded
from webview_cases import comm

BUS_NAME = "com.brintle.desktop"
OBJECT = "/com/brintle/desktop"


def gdbus(s, *args):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", BUS_NAME, *args], env=s.env(),
                         capture_output=True, text=True, timeout=20)
    check(out.returncode == 0, "gdbus %s: %s" % (args, out.stderr))
    return out.stdout


@case
def menubar_model(s):
    start_loaded(s)
    out = gdbus(s, "--object-path", OBJECT + "/menus/menubar", "--method", "org.gtk.Menus.Start", "[0]")
    labels = [part.split("'")[0] for part in out.split("'label': <'")[1:]]
    check(labels[:6] == ["Brintle", "File", "Edit", "View", "Window", "Help"], "menubar submenus: %r" % labels)
    s.terminate()
    check(s.wait_exit() == 0, "status")


def key_ends_app(s, key):
    s.screen.key(key)
    check(s.wait_exit() == 0, "%s must end the app with status 0" % key)
    check(s.stderr() == "", "standard error: " + s.stderr())


@case
def ctrl_q_quits(s):
    start_loaded(s)
    key_ends_app(s, "ctrl+q")


@case
def ctrl_w_closes(s):
    start_loaded(s)
    key_ends_app(s, "ctrl+w")


def state(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return ""


def key_ends_hung_page(s, key):
    # A page stuck in a script never hands a key back. The engine finds it
    # unresponsive a few seconds after the first key it could not deliver;
    # from then on the window takes the menu's keys before the page. The key
    # is pressed again, as a user would, until the app ends.
    start_loaded(s, page("report({kind: 'load'}).then(() => setTimeout(() => { for (;;) {} }, 300));"))
    time.sleep(1)
    web = [p for p in descendants(s.proc.pid) if comm(p).startswith("WebKitWebProces")]
    check(web, "no web content process found under the app")
    deadline = time.monotonic() + 30
    presses = 0
    while s.proc.poll() is None and time.monotonic() < deadline:
        s.screen.key(key)
        presses += 1
        try:
            s.proc.wait(2)
        except subprocess.TimeoutExpired:
            pass
    check(s.proc.poll() is not None, "%s pressed %d times over 30 s did not end the app" % (key, presses))
    check(s.wait_exit() == 0, "%s must end the app with status 0" % key)
    check(s.stderr() == "", "standard error: " + s.stderr())
    # The stuck content process does not outlive the app.
    left = lambda: [p for p in web if comm(p).startswith("WebKitWebProces") and state(p) != "Z"]
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and left():
        time.sleep(0.2)
    check(not left(), "web content processes left behind: %r" % left())
    print("ended after %d presses of %s; the content process was gone %.1f s later"
          % (presses, key, time.monotonic() - deadline + 5))


@case
def ctrl_q_quits_hung_page(s):
    key_ends_hung_page(s, "ctrl+q")


@case
def ctrl_w_closes_hung_page(s):
    key_ends_hung_page(s, "ctrl+w")


def about_windows(s):
    return s.screen.windows_titled("About Brintle")


@case
def about_dialog(s):
    start_loaded(s)
    gdbus(s, "--object-path", OBJECT, "--method", "org.gtk.Actions.Activate", "about", "[]", "{}")
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and not about_windows(s):
        time.sleep(0.1)
    check(about_windows(s), "no About dialog appeared")
    if s.wayland:
        print("skipped on Wayland: the About window's own icon images (_NET_WM_ICON) exist only on X11")
    else:
        check(s.screen.icon_sizes(about_windows(s)[0]), "the About window must carry the app icon")
    # Chosen again, the open one comes back instead of a second. The call
    # returns once the action ran; a second window would be on its way then.
    gdbus(s, "--object-path", OBJECT, "--method", "org.gtk.Actions.Activate", "about", "[]", "{}")
    app_round_trip(s)
    deadline = time.monotonic() + 1
    while time.monotonic() < deadline and len(about_windows(s)) == 1:
        time.sleep(0.1)
    check(len(about_windows(s)) == 1, "one About window at a time, got %s" % about_windows(s))
    check(s.proc.poll() is None, "the app must keep running")
    s.terminate()
    check(s.wait_exit() == 0, "status")


# Reports each key the page sees, with all it saw so far, and when the
# page loses the keyboard to the menu (blur) and gets it back (focus).
KEY_LOG = ("const keys = [];"
           "addEventListener('keydown', e => { keys.push(e.key); report({kind: 'key', key: e.key, keys}); });"
           "addEventListener('blur', () => report({kind: 'blur'}));"
           "addEventListener('focus', () => report({kind: 'focus'}));")


def key_report(s, key):
    return s.report(timeout=10, where=lambda r: r.get("kind") == "key" and r.get("key") == key)


class Reports:
    """The page's reports as they come, kept until a wait takes them, so
    that a wait for one kind does not lose another that came first."""

    def __init__(self, s):
        self.s = s
        self.kept = []

    def wait(self, where, timeout=10, failure=None):
        for r in self.kept:
            if where(r):
                self.kept.remove(r)
                return r
        deadline = time.monotonic() + timeout
        while True:
            try:
                r = self.s.report(timeout=max(deadline - time.monotonic(), 0.01))
            except Failure:
                if failure:
                    raise Failure(failure)
                raise
            if where(r):
                return r
            self.kept.append(r)

    def kind(self, kind, timeout=10, failure=None):
        return self.wait(lambda r: r.get("kind") == kind, timeout, failure)

    def page_has_keyboard(self):
        """Waits until a Shift press reaches the page (a key that changes
        nothing, and that an open or closing menu ignores)."""
        deadline = time.monotonic() + 10
        while True:
            # Only a Shift sent now counts (typing "!" reported one too).
            self.kept = [r for r in self.kept if r.get("kind") != "key"]
            self.s.screen.key("Shift_L")
            try:
                return self.wait(lambda r: r.get("kind") == "key" and r.get("key") == "Shift", timeout=1)
            except Failure:
                if time.monotonic() > deadline:
                    raise Failure("the page never got the keyboard")

    def open_menu(self):
        """F10, then the page's blur: the menubar has taken the keyboard."""
        self.s.screen.key("F10")
        self.kind("blur", failure="F10 must open the menubar and take the keyboard from the page")


@case
def page_takes_keys_first(s):
    # A page that handles Ctrl+W keeps the window; a key it lets through reaches the menu.
    start_loaded(s, page(KEY_LOG + "addEventListener('load', () => report({kind: 'load'}));"
                         "addEventListener('keydown', e => { if (e.ctrlKey && e.key == 'w') {"
                         " e.preventDefault(); report({kind: 'kept'}); } });"))
    s.screen.key("ctrl+w")
    s.report(where=lambda r: r.get("kind") == "kept")
    # The engine hands a key to the page only once the window has dealt with
    # the one before: when "a" arrives, Ctrl+W has had all its effect.
    s.screen.key("a")
    key_report(s, "a")
    # A close put off by a timer would come after any key: the window is
    # watched a while too.
    deadline = time.monotonic() + 0.5
    while True:
        check(s.proc.poll() is None and s.screen.main_window() is not None,
              "Ctrl+W taken by the page must not close the window")
        if time.monotonic() > deadline:
            break
        time.sleep(0.1)
    key_ends_app(s, "ctrl+q")


@case
def keys_reach_page_without_click(s):
    start_loaded(s, page(KEY_LOG + "addEventListener('load', () => report({kind: 'load'}));"), click_page=False)
    # Right after start, with no click: the web view has the keyboard.
    s.screen.key("a")
    key_report(s, "a")
    # The menubar takes the keyboard with F10, holds it (a key then does not
    # reach the page) and gives it back on Escape.
    reports = Reports(s)
    reports.open_menu()
    s.screen.key("5")
    s.screen.key("Escape")
    reports.kind("focus", failure="after F10 and Escape, the page must get the keyboard back")
    s.screen.key("b")
    r = reports.wait(lambda r: r.get("kind") == "key" and r.get("key") == "b",
                     failure="after F10 and Escape, keys must reach the page again")
    check(r["keys"] == ["a", "b"], "while the menu was open, keys reached the page: %r" % r["keys"])
    quit_quietly(s)


def app_round_trip(s):
    """Returns once the app's main loop has answered a D-Bus call, which it
    does in turn with the input that was already waiting for it."""
    gdbus(s, "--object-path", OBJECT, "--method", "org.gtk.Actions.List")


def choose_edit_item(reports, *keys):
    """Opens the Edit menu from the keyboard, moves with keys, chooses, and
    waits until the page has the keyboard back."""
    s = reports.s
    reports.open_menu()
    # Inside the menu nothing outside the app can see which item is selected:
    # each key waits for the app's main loop and a moment for a popover to
    # show (the one fixed pause left).
    for key in ("Right", "Right", *keys):
        s.screen.key(key)
        app_round_trip(s)
        time.sleep(0.2)
    s.screen.key("Return")
    reports.page_has_keyboard()


@case
def edit_menu_items(s):
    serve_app(s, page("""
        const t = document.getElementById('t');
        const state = () => report({kind: 'state', value: t.value, start: t.selectionStart, end: t.selectionEnd});
        t.addEventListener('input', state);
        document.addEventListener('selectionchange', state);
        addEventListener('keydown', e => report({kind: 'key', key: e.key}));
        addEventListener('blur', () => report({kind: 'blur'}));
        addEventListener('focus', () => report({kind: 'focus'}));
        addEventListener('load', () => {
          t.focus(); t.setSelectionRange(5, 5); report({kind: 'load', focused: document.hasFocus()}); });""",
        '<textarea id="t" style="width:400px;height:200px">hello world</textarea>'))
    s.start()
    reports = Reports(s)
    # The menu takes the keyboard from the page (blur) only once the page has had it.
    if not reports.kind("load", timeout=20)["focused"]:
        reports.kind("focus", failure="the page never got the focus")
    s.window()
    reports.page_has_keyboard()

    def state(what, value, selection=None):
        def matches(r):
            return r.get("kind") == "state" and r["value"] == value and (
                selection is None or (r["start"], r["end"]) == selection)
        reports.wait(matches, failure="after %s the text must be %r%s" % (
            what, value, " selected %r" % (selection,) if selection else ""))
        # Older states are of no more use.
        reports.kept = [r for r in reports.kept if r.get("kind") != "state"]

    text = "hello world"
    # Up from the bottom of Edit: Select All, Paste, Copy, Cut, Redo, Undo.
    select_all, paste, copy, cut, redo, undo = (["Up"] * n for n in range(1, 7))
    choose_edit_item(reports, *select_all)
    state("Select All", text, (0, len(text)))
    choose_edit_item(reports, *copy)
    deadline = time.monotonic() + 10
    while s.screen.clipboard() != text and time.monotonic() < deadline:
        time.sleep(0.1)
    check(s.screen.clipboard() == text, "Copy must reach the desktop's clipboard: %r" % s.screen.clipboard())
    s.screen.key("End")
    state("End", text, (len(text), len(text)))
    choose_edit_item(reports, *paste)
    state("Copy and Paste", text * 2)
    choose_edit_item(reports, *select_all)
    state("Select All", text * 2, (0, 2 * len(text)))
    choose_edit_item(reports, *cut)
    state("Cut", "")
    choose_edit_item(reports, *paste)
    state("Cut and Paste", text * 2)
    choose_edit_item(reports, *undo)
    state("Undo", "")
    choose_edit_item(reports, *redo)
    state("Redo", text * 2)
    s.screen.type("!")
    state("typing after a chosen item", text * 2 + "!")
    s.screen.set_clipboard("from the desktop")
    choose_edit_item(reports, *select_all)
    choose_edit_item(reports, *paste)
    state("Paste of the desktop's clipboard", "from the desktop")
    quit_quietly(s)
