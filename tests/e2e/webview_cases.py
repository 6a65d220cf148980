"""End-to-end cases for the web view: website data, new windows, downloads,
script dialogs, a crashed content process and the back/forward mouse buttons."""
import os
import signal
import time

from harness import Failure, case, check, click, descendants, files_under, gets, page, quit_quietly, serve_app


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def kill_web_processes(s):
    web = [p for p in descendants(s.proc.pid) if comm(p).startswith("WebKitWebProces")]
    check(web, "no web content process found under the app")
    for pid in web:
        os.kill(pid, signal.SIGKILL)


@case
def site_data_persists(s):
    serve_app(s, page("""
        const before = {kind: 'data', cookie: document.cookie, stored: localStorage.getItem('brintle-test')};
        document.cookie = 'brintle=kept; max-age=86400; path=/';
        localStorage.setItem('brintle-test', 'kept');
        report(before);"""))
    s.start()
    first = s.report(where=lambda r: r.get("kind") == "data")
    check(first["cookie"] == "" and first["stored"] is None, "a fresh HOME must start empty: %r" % first)
    quit_quietly(s)

    s.start()
    second = s.report(where=lambda r: r.get("kind") == "data")
    check("brintle=kept" in second["cookie"], "the cookie must survive a restart: %r" % second)
    check(second["stored"] == "kept", "localStorage must survive a restart: %r" % second)
    quit_quietly(s)


@case
def new_windows_dropped(s):
    serve_app(s, page("""
        document.getElementById('open').onclick = () => {
          const w = window.open('/app/opened', 'other', 'width=300,height=300');
          report({kind: 'open', isNull: w === null});
        };
        document.getElementById('blank').addEventListener('click', () => report({kind: 'clicked'}));
        addEventListener('keydown', e => report({kind: 'key', key: e.key}));
        report({kind: 'ready'});""",
        '<button id="open" style="position:absolute;left:0;top:0;width:200px;height:100px">open</button>'
        '<a id="blank" href="/app/opened" target="_blank" '
        'style="position:absolute;left:0;top:200px;width:200px;height:100px;display:block">blank</a>'))
    s.server.page("/app/opened", page("report({kind: 'opened'});"))
    s.start()
    s.report(where=lambda r: r.get("kind") == "ready")
    wid = s.window()
    click(s, wid, 100, 50)
    r = s.report(where=lambda r: r.get("kind") in ("open", "opened"))
    check(r == {"kind": "open", "isNull": True}, "window.open must give null: %r" % r)
    click(s, wid, 100, 250)
    s.report(where=lambda r: r.get("kind") == "clicked")
    # A key after the click reaches the page once the click's own handling is done.
    s.screen.key("k")
    s.report(where=lambda r: r.get("kind") == "key" and r.get("key") == "k")
    time.sleep(1.5)
    check(not gets(s, "/app/opened"), "nothing may load the new window's page")
    check(len(s.app_windows()) == 1, "one window only, got %s" % s.app_windows())
    check(s.server.reports.empty(), "the page must stay: %r" % (s.server.reports.queue,))
    quit_quietly(s)


@case
def downloads_dropped(s):
    serve_app(s, page("report({kind: 'ready'});",
                           '<a id="dl" href="/app/saved.txt" download="saved.txt" '
                           'style="position:absolute;left:0;top:0;width:200px;height:100px;display:block">dl</a>'
                           '<a id="att" href="/app/attachment" '
                           'style="position:absolute;left:0;top:200px;width:200px;height:100px;display:block">att</a>'))
    s.server.page("/app/saved.txt", "not to be saved", {"Content-Type": "text/plain"})
    s.server.page("/app/attachment", page("report({kind: 'attachment'}); location.href = '/app/unknown';"),
                  {"Content-Disposition": 'attachment; filename="shown.html"'})
    s.server.page("/app/unknown", "\x00\x01 opaque", {"Content-Type": "application/x-brintle-opaque",
                                                    "Content-Disposition": 'attachment; filename="opaque.bin"'})
    s.start()
    s.report(where=lambda r: r.get("kind") == "ready")
    wid = s.window()
    click(s, wid, 100, 50)
    time.sleep(1.5)
    check(s.server.reports.empty(), "the download link must leave the page as it is")
    click(s, wid, 100, 250)
    s.report(where=lambda r: r.get("kind") == "attachment")
    deadline = time.monotonic() + 10
    while not gets(s, "/app/unknown") and time.monotonic() < deadline:
        time.sleep(0.1)
    check(gets(s, "/app/unknown"), "the page must go on to the undisplayable response")
    time.sleep(1.5)
    saved = [p for p in files_under(s.home)
             if os.path.basename(p) in ("saved.txt", "shown.html", "opaque.bin", "attachment", "unknown")
             or p.endswith((".wkdownload", ".part"))]
    check(not saved, "nothing may be saved: %r" % saved)
    quit_quietly(s)


@case
def script_dialogs(s):
    serve_app(s, page("""
        const t0 = performance.now();
        alert('hello');
        const confirmed = confirm('sure?');
        const answer = prompt('name?', 'default');
        report({kind: 'dialogs', confirmed, answer, ms: performance.now() - t0});"""))
    s.start()
    # Nobody answers: the page goes on only if the app answers for the user,
    # and no window may open while it waits.
    deadline = time.monotonic() + 20
    r = None
    while r is None:
        s.check_alive()
        check(len(s.app_windows()) <= 1, "no dialog window may open: %r" % s.app_windows())
        check(time.monotonic() < deadline, "the dialogs did not return within 20s")
        try:
            r = s.report(timeout=0.2, where=lambda r: r.get("kind") == "dialogs")
        except Failure:
            pass
    check(r["confirmed"] is False, "confirm must answer false: %r" % r)
    check(r["answer"] is None, "prompt must answer null: %r" % r)
    s.window()  # on a loaded machine the page can be done before the window shows
    check(len(s.app_windows()) == 1, "no dialog window may open: %r" % s.app_windows())
    quit_quietly(s)


@case
def crash_reloads_once(s):
    serve_app(s, page("report({kind: 'load'});"))
    s.start()
    s.report(where=lambda r: r.get("kind") == "load")
    kill_web_processes(s)
    s.report(where=lambda r: r.get("kind") == "load")
    time.sleep(3)
    check(len(gets(s, "/app/")) == 2, "one load and exactly one reload, got %d" % len(gets(s, "/app/")))
    check(s.proc.poll() is None, "the app must keep running")
    quit_quietly(s)


@case
def crash_loop_stops_reloading(s):
    # A page whose every load ends its content process: the first two crashes
    # are reloaded, the third (within seconds) is left as the engine shows it.
    serve_app(s, page("report({kind: 'load'});"))
    s.start()
    for _ in range(3):
        s.report(where=lambda r: r.get("kind") == "load")
        time.sleep(1)  # the app has seen the page commit: this is a crash of a loaded page
        kill_web_processes(s)
    time.sleep(5)
    check(len(gets(s, "/app/")) == 3, "one load and two reloads, got %d loads" % len(gets(s, "/app/")))
    check(s.proc.poll() is None, "the app must keep running")
    quit_quietly(s)


@case
def mouse_back_forward(s):
    serve_app(s, page("""
        addEventListener('pageshow', (e) => {
          report({kind: 'show', page: 'a'});
          // Once the page is completely loaded, so that it stays in history.
          if (!sessionStorage.getItem('went')) {
            sessionStorage.setItem('went', '1');
            setTimeout(() => { location.href = '/app/b'; }, 50);
          }
        });"""))
    s.server.page("/app/b", page("""
        let cancelNext = true;
        let seq = 0;
        for (const type of ['mousedown', 'mouseup']) {
          addEventListener(type, (e) => {
            // Each beacon is a request of its own, and they may reach the server in
            // either order: seq gives the order of the events, height the layout then.
            const r = {kind: type, seq: ++seq, height: innerHeight,
                       target: e.target.id, button: e.button, buttons: e.buttons, detail: e.detail,
                       bubbles: e.bubbles, cancelable: e.cancelable, composed: e.composed,
                       clientX: e.clientX, clientY: e.clientY, screenX: e.screenX - window.screenX,
                       trusted: e.isTrusted, cancelled: false};
            if (type === 'mouseup' && cancelNext) { e.preventDefault(); cancelNext = false; r.cancelled = true; }
            // A beacon still goes out when the page is left right after.
            navigator.sendBeacon('/report', JSON.stringify(r));
          });
        }
        addEventListener('pageshow', () => report({kind: 'show', page: 'b', height: innerHeight}));""",
        '<div id="target" style="position:absolute;left:0;top:0;width:600px;height:400px"></div>'))
    s.start()
    s.report(where=lambda r: r.get("page") == "b")
    wid = s.window()
    # Anything above the web view (a menu bar) shifts the page's coordinates.
    window_height = s.screen.geometry(wid)[3]

    click(s, wid, 200, 150, button=8)
    down, up = sorted((s.report(where=lambda r: r.get("kind") != "show") for _ in range(2)), key=lambda r: r["seq"])
    check(down["kind"] == "mousedown" and up["kind"] == "mouseup", "mousedown then mouseup: %r %r" % (down, up))
    for r in (down, up):
        top = window_height - r["height"]
        check(r["button"] == 3 and r["target"] == "target" and r["detail"] == 1, "event fields: %r" % r)
        check(r["bubbles"] and r["cancelable"] and r["composed"], "bubbles, cancelable, composed: %r" % r)
        check(abs(r["clientX"] - 200) <= 1 and abs(r["clientY"] - (150 - top)) <= 1, "pointer position: %r" % r)
        check(r["screenX"] == r["clientX"], "screenX from the window position: %r" % r)
    check(down["buttons"] & 8 and not up["buttons"] & 8, "buttons held: %r %r" % (down, up))
    check(up["cancelled"], "the first mouseup is cancelled by the page")
    time.sleep(1.5)
    # Nothing else either: the engine must not pass the button on as one of its own.
    check(s.server.reports.empty(), "a cancelled mouseup must leave history alone: %r" % (s.server.reports.queue,))

    # The second press reaches the page too, and its release goes back to page a.
    click(s, wid, 200, 150, button=8)
    seen = []
    while not ({"mousedown", "mouseup", "a"} <= {r.get("kind") for r in seen} | {r.get("page") for r in seen}):
        seen.append(s.report())

    click(s, wid, 200, 150, button=9)
    s.report(where=lambda r: r.get("page") == "b")
    quit_quietly(s)


@case
def spelling_without_dictionary(s):
    # A locale whose language has no installed dictionary: the app starts,
    # takes typing into a text field and prints nothing.
    serve_app(s, page("""
        const t = document.getElementById('t');
        t.addEventListener('input', () => report({kind: 'typed', value: t.value}));
        addEventListener('load', () => { t.focus(); report({kind: 'load'}); });""",
        '<textarea id="t" style="width:400px;height:200px"></textarea>'))
    s.start(env={"LANGUAGE": "kw_GB"})
    s.report(where=lambda r: r.get("kind") == "load")
    s.window()
    s.screen.type("Helo wrld ")
    s.report(where=lambda r: r.get("kind") == "typed" and r["value"] == "Helo wrld ")
    quit_quietly(s)
