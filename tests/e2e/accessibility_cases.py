"""End-to-end case for screen readers: the app as the desktop's accessibility
bus (AT-SPI) shows it, read with the same library a screen reader uses."""
import os
import subprocess
import time

from harness import Failure, case, check, page, quit_quietly, start_loaded

# The menu bar's menus and what each one holds, as the toolkit labels them.
MENUS = {
    "Brintle": ["About Brintle", "Hide Brintle", "Quit Brintle"],
    "File": ["Close Window"],
    "Edit": ["Undo", "Redo", "Cut", "Copy", "Paste", "Select All"],
    "View": ["Toggle Full Screen"],
    "Window": ["Minimize", "Zoom", "Close Window"],
    "Help": [],
}
# The toolkit hands a web view's page to the window's tree through its AT-SPI
# socket, which it has from this version on.
SOCKET_GTK = (4, 14)


def wait_for(what, find, timeout=20):
    deadline = time.monotonic() + timeout
    while True:
        found = find()
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure("AT-SPI: no %s within %ss" % (what, timeout))
        time.sleep(0.2)


def start_bus(s):
    """The accessibility bus of the session, as a desktop session starts it
    (the test's session bus activates nothing by itself)."""
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=s.env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def up():
        out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                              "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                              "org.a11y.Bus"], env=s.env(), capture_output=True, text=True, timeout=20)
        return "true" in out.stdout
    wait_for("accessibility bus", up)
    return launcher


def children(node, role=None):
    out = []
    for child in node or []:
        if child is not None and (role is None or child.getRole() == role):
            out.append(child)
    return out


def descendants(node, role, depth=20):
    """Every node of role below node, depth first."""
    if node is None or depth == 0:
        return []
    out = []
    for child in children(node):
        if child.getRole() == role:
            out.append(child)
        out += descendants(child, role, depth - 1)
    return out


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return {}
    return {action.getName(i): i for i in range(action.nActions)}


def do_action(node, name):
    index = actions(node).get(name)
    check(index is not None, "AT-SPI: %s %r has no action %r (it has %s)"
          % (node.getRoleName(), node.name, name, sorted(actions(node))))
    check(node.queryAction().doAction(index), "AT-SPI: %r refused %r" % (node.name, name))


def gtk_version():
    text = os.environ.get("BRINTLE_E2E_GTK_VERSION", "")
    return tuple(int(part) for part in text.split(".")[:2]) if text else None


@case
def screen_reader(s):
    launcher = start_bus(s)
    try:
        import pyatspi
        from gi.repository import GLib
        start_loaded(s, page("addEventListener('load', () => report({kind: 'load'}));",
                             "<h1>Brintle test page</h1><label for='prompt'>Prompt</label>"
                             "<input id='prompt'><button>Send</button>"), click_page=False)

        def app():
            for a in children(pyatspi.Registry.getDesktop(0)):
                if a.get_process_id() == s.proc.pid:
                    return a
        application = wait_for("application of the app's process", app)
        frames = wait_for("frame titled 'Brintle'",
                          lambda: [f for f in children(application, pyatspi.ROLE_FRAME) if f.name == "Brintle"])
        check(len(frames) == 1, "AT-SPI: %d frames titled Brintle" % len(frames))
        frame = frames[0]

        bars = wait_for("menu bar", lambda: descendants(frame, pyatspi.ROLE_MENU_BAR))
        menus = children(bars[0], pyatspi.ROLE_MENU_ITEM)
        check([m.name for m in menus] == list(MENUS), "AT-SPI: the menu bar holds %r, not %r"
              % ([m.name for m in menus], list(MENUS)))

        # A screen reader user opens the menu bar with F10 and walks it with
        # the arrow keys; an open menu shows its items.
        def items(menu):
            popovers = children(menu, pyatspi.ROLE_MENU)
            return [i for p in popovers for i in descendants(p, pyatspi.ROLE_MENU_ITEM)]

        def open_menu(index):
            name, labels = list(MENUS.items())[index]
            s.screen.key("Right" if index else "F10")
            if not labels:
                return []
            found = wait_for("items of the menu %s" % name, lambda: items(menus[index]), timeout=10)
            check([i.name for i in found] == labels, "AT-SPI: the menu %s holds %r, not %r"
                  % (name, [i.name for i in found], labels))
            return found

        about = [i for i in open_menu(0) if i.name == "About Brintle"]
        do_action(about[0], "click")

        def about_window():
            return [w for w in children(application) if w.name == "About Brintle"
                    and w.getState().contains(pyatspi.STATE_VISIBLE)]
        dialog = wait_for("About Brintle window", about_window, timeout=10)[0]
        try:
            do_action(dialog, "window.close")
        except GLib.Error:
            pass  # the window may be gone before the answer comes: whether it went is checked below
        wait_for("About Brintle window to close", lambda: not about_window(), timeout=10)

        for index in range(len(MENUS)):
            open_menu(index)
        s.screen.key("Escape")

        version = gtk_version()
        if version is None or version < SOCKET_GTK:
            print("skipped: the page's heading, button and field: the web view hands its page to the "
                  "window's accessible tree through the toolkit's AT-SPI socket, which GTK has from %d.%d; "
                  "this build has GTK %s" % (*SOCKET_GTK, os.environ.get("BRINTLE_E2E_GTK_VERSION", "unknown")))
        else:
            for role, name in ((pyatspi.ROLE_HEADING, "Brintle test page"), (pyatspi.ROLE_PUSH_BUTTON, "Send"),
                               (pyatspi.ROLE_ENTRY, "Prompt")):
                wait_for("page %s %r" % (pyatspi.Role(role), name),
                         lambda: [n for n in descendants(frame, role, 40) if n.name == name])
        check(s.proc.poll() is None, "the app must keep running")
        quit_quietly(s)
    finally:
        launcher.terminate()
        launcher.wait()
