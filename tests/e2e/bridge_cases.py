"""End-to-end cases for the page bridge: every command refused from the
app's own origin and a foreign one, on both transports; the ipc scheme's own
answers; the channel fetch; the app-asset scheme; print and drag regions."""
import json
import os
import time

from harness import case, check, click, page, quit_quietly, serve_app

HERE = os.path.dirname(os.path.abspath(__file__))
COMMANDS = os.path.join(HERE, "..", "data", "bridge_commands.json")
BRIDGE = "window.__BRINTLE__"
CHANNEL_FETCH = "plugin:__BRINTLE_CHANNEL__|fetch"


def all_commands():
    """The 165 plugin commands, from the lists kept apart from the code (a
    unit test checks the compiled-in manifests against the same lists)."""
    with open(COMMANDS) as f:
        listed = json.load(f)
    return ["plugin:%s|%s" % (plugin, c) for plugin, commands in listed.items() for c in commands]


# Runs every command and reports which answers differ from the expected text.
REFUSALS = """
const commands = %s;
async function answer(cmd, payload) {
  try { await %s.invoke(cmd, payload); return {ok: true}; }
  catch (e) { return {error: e}; }
}
(async () => {
  const wrong = [];
  for (const cmd of commands) {
    const a = await answer(cmd, cmd === 'plugin:window|set_title' ? {title: 'Changed By Page'} : {});
    if (a.error !== 'Command ' + cmd + ' not allowed by ACL') wrong.push([cmd, a]);
  }
  const extra = {
    'greet': 'Command greet not found',
    'plugin:nosuch|thing': 'Command plugin:nosuch|thing not allowed by ACL',
    'plugin:Window|set_title': 'Command plugin:Window|set_title not allowed by ACL',
  };
  for (const [cmd, text] of Object.entries(extra)) {
    const a = await answer(cmd, {});
    if (a.error !== text) wrong.push([cmd, a]);
  }
  let scheme = 'open';
  try { await fetch('ipc://localhost/probe', {method: 'OPTIONS'}); } catch (e) { scheme = 'blocked'; }
  navigator.sendBeacon('/report', JSON.stringify({kind: 'refusals', origin: location.origin, scheme,
                                                 count: commands.length, wrong}));
  const next = %s;
  if (next) location.href = next;
})();
"""


def refusal_page(next_url):
    return page(REFUSALS % (json.dumps(all_commands()), BRIDGE, json.dumps(next_url)))


def check_refusals(s, origin, scheme):
    r = s.report(timeout=60, where=lambda r: r.get("kind") == "refusals" and r["origin"] == origin)
    check(r["count"] == 165, "the vocabulary has %s commands, want 165" % r["count"])
    check(r["scheme"] == scheme, "from %s the ipc scheme is %s, want %s" % (origin, r["scheme"], scheme))
    check(not r["wrong"], "answers that differ from %s: %s" % (origin, json.dumps(r["wrong"][:5])))


@case
def bridge_refuses_every_command(s):
    own, foreign = s.server.origin(), s.server.origin("localhost")
    # The scheme transport from the app's own origin, then from a foreign one
    # (the same server under another host name); then the message handler,
    # forced by a policy that keeps pages from fetching the scheme.
    csp = {"Content-Security-Policy": "connect-src 'self'"}
    serve_app(s, refusal_page(foreign + "/app/foreign"))
    s.server.page("/app/foreign", refusal_page(own + "/app/csp"))
    s.server.page("/app/csp", refusal_page(foreign + "/app/foreign-csp"), csp)
    s.server.page("/app/foreign-csp", refusal_page(""), csp)
    s.start()
    check_refusals(s, own, "open")
    check_refusals(s, foreign, "open")
    check_refusals(s, own, "blocked")
    check_refusals(s, foreign, "blocked")
    check(s.window_name(s.window()) == "Brintle", "set_title must leave the title alone")
    quit_quietly(s)


SCHEME = """
const text = async (r) => [r.status, await r.text()];
const post = (path, headers) => fetch('ipc://localhost/' + path, {method: 'POST', headers, body: '{}'});
const pending = (p) => Promise.race([p.then(() => 'answered', () => 'failed'),
                                     new Promise((ok) => setTimeout(() => ok('pending'), 1500))]);
(async () => {
  const out = {kind: 'scheme'};
  out.get = await text(await fetch('ipc://localhost/x'));
  const options = await fetch('ipc://localhost/x', {method: 'OPTIONS'});
  out.options = options.status;
  out.no_key = await text(await post('x', {'Content-Type': 'application/json'}));
  out.bad_callback = await text(await post('x', {'Content-Type': 'application/json', 'Brintle-Invoke-Key': 'k',
                                                 'Brintle-Callback': 'x', 'Brintle-Error': '1'}));
  out.wrong_key = await pending(post('x', {'Content-Type': 'application/json', 'Brintle-Invoke-Key': 'wrong',
                                           'Brintle-Callback': '1', 'Brintle-Error': '2'}));
  const fail = async (cmd, payload, options) => {
    try { await %(bridge)s.invoke(cmd, payload, options); return 'resolved'; } catch (e) { return e; }
  };
  out.fetch_no_id = await fail('%(fetch)s');
  out.fetch_id = await fail('%(fetch)s', {}, {headers: {'Brintle-Channel-Id': '5'}});
  out.asset_root = await text(await fetch('brintle://localhost/'));
  out.asset_dir = await text(await fetch('brintle://localhost/docs/'));
  out.print = await (async () => { try { await window.print(); return 'resolved'; } catch (e) { return e; } })();
  navigator.sendBeacon('/report', JSON.stringify(out));
})();
"""


@case
def bridge_scheme_answers(s):
    serve_app(s, page(SCHEME % {"bridge": BRIDGE, "fetch": CHANNEL_FETCH}))
    s.start()
    r = s.report(timeout=30, where=lambda r: r.get("kind") == "scheme")
    want = {
        "get": [405, "only POST and OPTIONS are allowed"],
        "options": 200,
        "no_key": [500, "missing Brintle-Invoke-Key header"],
        "bad_callback": [500, "Brintle-Callback header value must be a numeric string"],
        "wrong_key": "pending",
        "fetch_no_id": "missing channel id header",
        "fetch_id": "data not found",
        "asset_root": [500, "asset not found: index.html"],
        "asset_dir": [500, "asset not found: docs"],
        "print": "Command plugin:webview|print not allowed by ACL",
    }
    for key, value in want.items():
        check(r.get(key) == value, "%s: got %r, want %r" % (key, r.get(key), value))
    check(len(s.app_windows()) == 1, "print must open nothing")
    s.terminate()
    check(s.wait_exit() == 0, "SIGTERM must end the app with status 0")
    lines = s.stderr().splitlines()
    check(lines == ["the invoke key of a bridge call did not match; the call was dropped"],
          "standard error must hold the one key line, got %r" % lines)


DRAG = """
let heard = 0;
window.addEventListener('mousedown', () => { heard += 1; });
document.addEventListener('mouseup', () => navigator.sendBeacon('/report', JSON.stringify({kind: 'drag', heard})));
navigator.sendBeacon('/report', JSON.stringify({kind: 'ready'}));
"""


@case
def bridge_drag_region_moves_nothing(s):
    serve_app(s, page(DRAG, '<div id="bar" data-brintle-drag-region style="height:200px;background:#ccc"></div>'))
    s.start()
    s.report(where=lambda r: r.get("kind") == "ready")
    wid = s.window()
    before = s.screen.geometry(wid)
    # A real drag: were the press handed to the compositor as a move, the
    # window would follow the pointer (the X server without a window manager
    # moves nothing either way; the Wayland compositor would).
    s.focus(wid)
    s.screen.pointer_to(wid, 300, 100)
    s.screen.press()
    for step in range(1, 6):
        time.sleep(0.05)
        s.screen.pointer_to(wid, 300 + 40 * step, 100 + 20 * step)
    s.screen.release()
    r = s.report(where=lambda r: r.get("kind") == "drag")
    check(r["heard"] == 0, "a press on a drag region must reach no window listener, got %s" % r["heard"])
    check(s.screen.geometry(wid) == before, "the window must not move: %r, then %r" % (before, s.screen.geometry(wid)))
    quit_quietly(s)
