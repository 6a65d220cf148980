"""End-to-end cases for the application menu: its model as installed, the
Quit and Close Window keys, and the About dialog."""
import subprocess
import time

from harness import Failure, case, check, descendants, page, quit_quietly, start_loaded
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
    # Chosen again, the open one comes back instead of a second.
    gdbus(s, "--object-path", OBJECT, "--method", "org.gtk.Actions.Activate", "about", "[]", "{}")
    time.sleep(1)
    check(len(about_windows(s)) == 1, "one About window at a time, got %s" % about_windows(s))
    check(s.proc.poll() is None, "the app must keep running")
    s.terminate()
    check(s.wait_exit() == 0, "status")


@case
def page_takes_keys_first(s):
    # A page that handles Ctrl+W keeps the window; a key it lets through reaches the menu.
    start_loaded(s, "<!doctype html><script src='/app/report.js'></script><body><script>"
                    "addEventListener('load', () => report({kind: 'load'}));"
                    "addEventListener('keydown', e => { if (e.ctrlKey && e.key == 'w') {"
                    " e.preventDefault(); report({kind: 'kept'}); } });</script>")
    s.screen.key("ctrl+w")
    s.report(where=lambda r: r.get("kind") == "kept")
    time.sleep(1)
    check(s.proc.poll() is None, "Ctrl+W taken by the page must not close the window")
    key_ends_app(s, "ctrl+q")


def key_report(s, key):
    return s.report(timeout=5, where=lambda r: r.get("kind") == "key" and r.get("key") == key)


@case
def keys_reach_page_without_click(s):
    start_loaded(s, page("addEventListener('keydown', e => report({kind: 'key', key: e.key}));"
                         "addEventListener('load', () => report({kind: 'load'}));"), click_page=False)
    # Right after start, with no click: the web view has the keyboard.
    s.screen.key("a")
    key_report(s, "a")
    # The menubar takes the keyboard with F10 and gives it back on Escape.
    s.screen.key("F10")
    time.sleep(0.5)
    s.screen.key("Escape")
    time.sleep(0.5)
    s.screen.key("b")
    try:
        key_report(s, "b")
    except Failure:
        raise Failure("after F10 and Escape, keys must reach the page again")
    quit_quietly(s)


def choose_edit_item(s, *keys):
    """Opens the Edit menu from the keyboard, moves with keys and chooses."""
    for key in ("F10", "Right", "Right", *keys, "Return"):
        s.screen.key(key)
        time.sleep(0.2)


@case
def edit_menu_items(s):
    start_loaded(s, page("""
        const t = document.getElementById('t');
        const state = () => report({kind: 'state', value: t.value, start: t.selectionStart, end: t.selectionEnd});
        t.addEventListener('input', state);
        document.addEventListener('selectionchange', state);
        addEventListener('load', () => { t.focus(); t.setSelectionRange(5, 5); report({kind: 'load'}); });""",
        '<textarea id="t" style="width:400px;height:200px">hello world</textarea>'), click_page=False)

    def state(what, value, selection=None):
        def matches(r):
            return r.get("kind") == "state" and r["value"] == value and (
                selection is None or (r["start"], r["end"]) == selection)
        try:
            s.report(timeout=5, where=matches)
        except Failure:
            raise Failure("after %s the text must be %r%s" % (what, value, " selected %r" % (selection,)
                                                               if selection else ""))

    text = "hello world"
    # Up from the bottom of Edit: Select All, Paste, Copy, Cut, Redo, Undo.
    select_all, paste, copy, cut, redo, undo = (["Up"] * n for n in range(1, 7))
    choose_edit_item(s, *select_all)
    state("Select All", text, (0, len(text)))
    choose_edit_item(s, *copy)
    check(s.screen.clipboard() == text, "Copy must reach the desktop's clipboard: %r" % s.screen.clipboard())
    s.screen.key("End")
    state("End", text, (len(text), len(text)))
    choose_edit_item(s, *paste)
    state("Copy and Paste", text * 2)
    choose_edit_item(s, *select_all)
    state("Select All", text * 2, (0, 2 * len(text)))
    choose_edit_item(s, *cut)
    state("Cut", "")
    choose_edit_item(s, *paste)
    state("Cut and Paste", text * 2)
    choose_edit_item(s, *undo)
    state("Undo", "")
    choose_edit_item(s, *redo)
    state("Redo", text * 2)
    s.screen.type("!")
    state("typing after a chosen item", text * 2 + "!")
    s.screen.set_clipboard("from the desktop")
    choose_edit_item(s, *select_all)
    choose_edit_item(s, *paste)
    state("Paste of the desktop's clipboard", "from the desktop")
    quit_quietly(s)
