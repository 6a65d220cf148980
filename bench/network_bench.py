"""Start-up over a network with a set round-trip time, the app beside the bare engine.

  bench/network_bench.py --app build/release/tests/e2e/brintle-e2e-https \
      --bare build/release/bench/bare_engine [--rtt 20,80,200] [--rounds 5]

--app may be given more than once as LABEL=PATH (builds of the app to compare
in one run); each is measured against the same bare engine runs.

The web app is the built files of a few large front-end packages, fetched
from the npm registry into a temporary directory at start (nothing is kept):
an HTML page that loads about 4 MB of CSS, JavaScript and web fonts as
eleven files. It is served over TLS as app.brintle.test, with a
certificate from a CA made for the run, the way a real deployment serves a
built front end: the page revalidated on each start (no-cache and an ETag)
and sets a session cookie, the files under content-hashed names cached for a
year.

Everything runs in a private mount and network namespace (as the https
end-to-end configuration does). Between the engine and the server sit:
  - a DNS server on 127.0.0.1:53 that answers for the host after one RTT
    (the host is not in /etc/hosts; /etc/resolv.conf points there);
  - a TCP relay on 127.0.0.1:443 that delays each direction by RTT/2, and
    the first bytes of a connection by one more RTT, which stands for the
    TCP handshake the loopback connection to the relay does not pay.
The relay models latency, not bandwidth or congestion: a large file arrives
one RTT/2 after it was sent, where a real link would add slow start.

For each RTT and round, each program starts twice with its own new data
directory: cold (empty) and warm (the same directory, so the HTTP cache and
the cookie are there). The programs take turns going first. Marks, as wall
times from exec: the window mapped (X MapNotify), the page's first contentful
paint and its load event (both read in the page from the performance timeline
and reported with the page's clock, so the report's own trip does not count).
Each figure is given as app/bare per round: median [quartiles]. Beside them,
where the time goes: the first name query the DNS server saw, the first
connection the relay accepted and the first request for the page the server
saw, each from exec; and "cpu", the processor time the program's process
tree had used when the load was reported, which the machine's load disturbs
less than the wall times. Last, the memory (PSS) of the process tree and of
the UI process 3 s after the load, with a web app of a real one's size.
"""
import argparse
import asyncio
import hashlib
import json
import os
import shutil
import socket
import ssl
import statistics
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import http.server
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import cpu_seconds, descendants  # noqa: E402
from https_run import BUNDLE, HOST, make_certificates, prepare_namespace  # noqa: E402
from startup_bench import pss_kib  # noqa: E402

STAGE = "BRINTLE_NETBENCH_STAGE"
BACKEND_PORT = 8443

# (package, file in the package, name served under /app/assets/, kind).
# Pinned, so that runs on different days load the same bytes.
ASSETS = [
    ("bootstrap@5.3.9", "dist/css/bootstrap.min.css", "bootstrap.min.css", "css"),
    ("element-plus@2.14.9", "dist/index.css", "element-plus.css", "css"),
    ("@fortawesome/fontawesome-free@6.7.2", "css/all.min.css", "fa/css/all.min.css", "css"),
    ("@fortawesome/fontawesome-free@6.7.2", "webfonts/fa-solid-900.woff2", "fa/webfonts/fa-solid-900.woff2", "font"),
    ("@fortawesome/fontawesome-free@6.7.2", "webfonts/fa-regular-400.woff2", "fa/webfonts/fa-regular-400.woff2", "font"),
    ("vue@3.5.47", "dist/vue.global.prod.js", "vue.global.prod.js", "js"),
    ("element-plus@2.14.9", "dist/index.full.min.js", "element-plus.full.min.js", "js"),
    ("echarts@6.0.0", "dist/echarts.min.js", "echarts.min.js", "js"),
    ("bootstrap@5.3.9", "dist/js/bootstrap.bundle.min.js", "bootstrap.bundle.min.js", "js"),
    ("three@0.170.0", "build/three.module.min.js", "three.module.min.js", "module"),
]

MAIN_JS = """
const app = Vue.createApp({data: () => ({n: 0}),
  template: '<el-button type="primary" @click="n++">Clicked {{ n }}</el-button>'});
app.use(ElementPlus).mount('#app');
echarts.init(document.getElementById('chart')).setOption({
  xAxis: {type: 'category', data: ['a', 'b', 'c', 'd', 'e']}, yAxis: {type: 'value'},
  series: [{type: 'bar', data: [5, 20, 36, 10, 10]}]});
"""

# Reports the first contentful paint and the load event as wall times in
# milliseconds, once both are known (the paint entry may come after load).
MARKS_JS = """
(function () {
  var marks = {};
  function send() {
    if (!('load' in marks) || !('fcp' in marks) || marks.sent) return;
    marks.sent = true;
    fetch('/report', {method: 'POST', body: JSON.stringify(marks)});
  }
  new PerformanceObserver(function (list) {
    list.getEntries().forEach(function (e) {
      if (e.name === 'first-contentful-paint') { marks.fcp = performance.timeOrigin + e.startTime; send(); }
    });
  }).observe({type: 'paint', buffered: true});
  addEventListener('load', function () {
    marks.load = performance.timeOrigin + performance.now();
    send();
    // An engine that reports no paint still gives its load.
    setTimeout(function () { if (!('fcp' in marks)) { marks.fcp = null; send(); } }, 5000);
  });
})();
"""


def fetch_assets(d):
    """Packs the pinned packages into d and writes the served files under d/app/assets."""
    packages = sorted({pkg for pkg, _f, _n, _k in ASSETS})
    subprocess.run(["npm", "pack", "--silent", *packages], cwd=d, check=True, stdout=subprocess.DEVNULL)
    tarballs = {}
    for pkg in packages:
        name, version = pkg.rsplit("@", 1)
        tarballs[pkg] = os.path.join(d, "%s-%s.tgz" % (name.lstrip("@").replace("/", "-"), version))
    for pkg, member, served, _kind in ASSETS:
        with tarfile.open(tarballs[pkg]) as t:
            data = t.extractfile("package/" + member).read()
        out = os.path.join(d, "app", "assets", served)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out, "wb") as f:
            f.write(data)
    with open(os.path.join(d, "app", "assets", "main.js"), "w") as f:
        f.write(MAIN_JS)
    for tgz in tarballs.values():
        os.unlink(tgz)


def build_site(d):
    """path -> (headers, body) for the page and its files. The files get
    content-hashed names, as a front-end build gives them."""
    routes = {}
    hashed = {}
    root = os.path.join(d, "app", "assets")
    for base, _dirs, files in os.walk(root):
        for name in files:
            path = os.path.join(base, name)
            rel = os.path.relpath(path, root)
            with open(path, "rb") as f:
                body = f.read()
            digest = hashlib.sha256(body).hexdigest()[:10]
            # Fonts keep their names: the CSS that names them is not rewritten.
            url = "/app/assets/" + (rel if rel.endswith(".woff2") else "%s.%s%s" % (
                os.path.splitext(rel)[0], digest, os.path.splitext(rel)[1]))
            hashed[rel] = url
            kind = {".css": "text/css", ".js": "text/javascript", ".woff2": "font/woff2"}[os.path.splitext(rel)[1]]
            routes[url] = ({"Content-Type": kind, "Cache-Control": "public, max-age=31536000, immutable",
                            "ETag": '"%s"' % digest}, body)
    head = []
    for _pkg, _member, served, kind in ASSETS:
        url = hashed[served]
        if kind == "css":
            head.append('<link rel="stylesheet" href="%s">' % url)
        elif kind == "js":
            head.append('<script defer src="%s"></script>' % url)
        elif kind == "module":
            head.append('<script type="module" src="%s"></script>' % url)
    head.append('<script defer src="%s"></script>' % hashed["main.js"])
    html = ("<!doctype html><html><head><meta charset=\"utf-8\"><title>Brintle network bench</title>"
            "<script>%s</script>%s</head><body class=\"container\"><h1><i class=\"fa-solid fa-house\"></i> Dashboard</h1>"
            "<p class=\"lead\">A built front end of a few megabytes, served over TLS.</p>"
            "<div id=\"app\"></div><div id=\"chart\" style=\"width:600px;height:300px\"></div></body></html>"
            % (MARKS_JS, "".join(head))).encode()
    routes["/app/"] = ({"Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-cache",
                        "ETag": '"%s"' % hashlib.sha256(html).hexdigest()[:10]}, html)
    return routes


class Site(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, routes, tls_dir):
        super().__init__(("127.0.0.1", BACKEND_PORT), SiteHandler)
        self.routes = routes
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(os.path.join(tls_dir, "server.crt"), os.path.join(tls_dir, "server.key"))
        self.lock = threading.Lock()
        self.reports = []
        self.log = []  # (path, status, had cookie) of each request
        self.connections = 0

    def finish_request(self, request, client_address):
        request.settimeout(60)
        try:
            conn = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        with self.lock:
            self.connections += 1
        with conn:
            super().finish_request(conn, client_address)

    def take(self):
        with self.lock:
            out = (self.log, self.connections)
            self.log, self.connections = [], 0
            return out


class SiteHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # connections are kept and reused, as real servers do

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        route = self.server.routes.get(path)
        cookie = "sid=" in self.headers.get("Cookie", "")
        if route is None:
            status, headers, body = 404, {}, b""
        elif self.headers.get("If-None-Match") == route[0]["ETag"]:
            status, headers, body = 304, {k: v for k, v in route[0].items() if k != "Content-Type"}, b""
        else:
            status, (headers, body) = 200, route
        with self.server.lock:
            self.server.log.append((path, status, cookie, time.time()))
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        if path == "/app/" and not cookie:
            self.send_header("Set-Cookie", "sid=%s; Path=/; Max-Age=86400; Secure; HttpOnly; SameSite=Lax"
                             % os.urandom(8).hex())
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status != 304:
            self.wfile.write(body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path.startswith("/report"):
            with self.server.lock:
                self.server.reports.append(json.loads(body or b"{}"))
        self.send_response(204)
        self.send_header("Content-Length", "0")
        self.end_headers()


class Network:
    """The DNS server and the delaying relay, on an event loop of their own."""

    def __init__(self):
        self.rtt = 0.0
        self.events = []  # (wall time, "dns" or "connect"), for where a start spends its time
        self.loop = asyncio.new_event_loop()
        ready = threading.Event()
        threading.Thread(target=self._run, args=(ready,), daemon=True).start()
        ready.wait()

    def _run(self, ready):
        asyncio.set_event_loop(self.loop)
        self.loop.run_until_complete(self._start())
        ready.set()
        self.loop.run_forever()

    async def _start(self):
        await asyncio.start_server(self._relay, "127.0.0.1", 443, reuse_address=True)
        await self.loop.create_datagram_endpoint(lambda: Dns(self), local_addr=("127.0.0.1", 53))

    async def _relay(self, client_r, client_w):
        accepted = self.loop.time()
        self.events.append((time.time(), "connect"))
        try:
            server_r, server_w = await asyncio.open_connection("127.0.0.1", BACKEND_PORT)
        except OSError:
            client_w.close()
            return
        rtt = self.rtt
        # The client's first bytes wait out the TCP handshake the relay skipped.
        up = self._pipe(client_r, server_w, rtt / 2, accepted + rtt)
        down = self._pipe(server_r, client_w, rtt / 2, 0)
        await asyncio.gather(up, down, return_exceptions=True)
        for w in (client_w, server_w):
            w.close()

    async def _pipe(self, reader, writer, delay, not_before):
        queue = asyncio.Queue()

        async def send():
            while True:
                due, data = await queue.get()
                wait = due - self.loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if data is None:
                    break
                writer.write(data)
                await writer.drain()
            try:
                writer.write_eof()
            except OSError:
                pass

        sender = asyncio.ensure_future(send())
        try:
            while True:
                data = await reader.read(65536)
                queue.put_nowait((max(self.loop.time(), not_before) + delay, data or None))
                if not data:
                    break
        except OSError:
            queue.put_nowait((0, None))
        try:
            await sender
        except OSError:
            pass


class Dns(asyncio.DatagramProtocol):
    """Answers A queries for the app's host with 127.0.0.1 after one RTT,
    AAAA with no address, and any other name with NXDOMAIN."""

    def __init__(self, network):
        self.network = network

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, addr):
        if len(data) < 17:
            return
        labels, i = [], 12
        while i < len(data) and data[i]:
            labels.append(data[i + 1:i + 1 + data[i]].decode(errors="replace"))
            i += 1 + data[i]
        question_end = i + 5
        qtype = int.from_bytes(data[i + 1:i + 3], "big")
        name = ".".join(labels).lower()
        self.network.events.append((time.time(), "dns"))
        known = name == HOST
        flags = 0x8180 | (0 if known else 3)
        answers = b""
        if known and qtype == 1:
            answers = b"\xc0\x0c" + (1).to_bytes(2, "big") + (1).to_bytes(2, "big") + (60).to_bytes(4, "big") \
                + (4).to_bytes(2, "big") + socket.inet_aton("127.0.0.1")
        reply = data[:2] + flags.to_bytes(2, "big") + (1).to_bytes(2, "big") \
            + (1 if answers else 0).to_bytes(2, "big") + bytes(4) + data[12:question_end] + answers
        self.network.loop.call_later(self.network.rtt, self.transport.sendto, reply, addr)


def wait_gone(proc):
    helpers = descendants(proc.pid)
    proc.terminate()
    try:
        proc.wait(15)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    deadline = time.monotonic() + 15
    while any(os.path.exists("/proc/%d" % pid) for pid in helpers) and time.monotonic() < deadline:
        time.sleep(0.01)


def one_start(site, network, watcher, argv, env):
    """Marks of one start, in seconds from exec, and what it asked the server."""
    with site.lock:
        site.reports.clear()
    site.take()
    network.events.clear()
    watcher.arm()
    start = time.time()
    mono = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 90
    report = None
    while report is None:
        if time.monotonic() > deadline:
            wait_gone(proc)
            raise RuntimeError("%s reported no load within 90 s" % argv[0])
        with site.lock:
            report = site.reports[0] if site.reports else None
        time.sleep(0.01)
    cpu = cpu_seconds([proc.pid, *descendants(proc.pid)])
    mapped = watcher.wait(10) - mono
    # The engine writes its cache and cookies shortly after the load; a
    # user does not quit within a second either. Memory is read once the
    # page has settled.
    time.sleep(3)
    tree = [proc.pid, *descendants(proc.pid)]
    pss = pss_kib(tree) / 1024, pss_kib([proc.pid]) / 1024
    wait_gone(proc)
    log, connections = site.take()
    events = list(network.events)

    def first(kind):
        return min((t for t, k in events if k == kind), default=float("nan")) - start
    result = {"map": mapped, "load": report["load"] / 1000 - start,
              "fcp": report["fcp"] / 1000 - start if report.get("fcp") else float("nan"),
              "cpu": cpu, "pss": pss[0], "pss_ui": pss[1], "dns": first("dns"), "connect": first("connect"),
              "queries": sum(1 for _t, k in events if k == "dns"),
              "page": min((t for p, _s, _c, t in log if p == "/app/"), default=float("nan")) - start,
              "requests": len(log), "fresh": sum(1 for _p, s, _c, _t in log if s == 200),
              "other": sorted({"%s %d" % (p, s) for p, s, _c, _t in log if s != 200}),
              "cookie": any(c for p, _s, c, _t in log if p == "/app/"), "connections": connections}
    return result


def quartiles(values):
    values = [v for v in values if v == v]
    if not values:
        return float("nan"), float("nan"), float("nan")
    if len(values) == 1:
        return values[0], values[0], values[0]
    q = statistics.quantiles(values, n=4)
    return q[0], statistics.median(values), q[2]


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def measure(a, tls_dir, assets_dir):
    from screens import X11
    from startup_bench import MapWatcher

    site = Site(build_site(assets_dir), tls_dir)
    threading.Thread(target=site.serve_forever, daemon=True).start()
    network = Network()
    apps = [tuple(x.split("=", 1)) if "=" in x else ("app", x) for x in a.app]
    url = "https://%s/app/" % HOST
    work = tempfile.mkdtemp(prefix="brintle-netbench-")
    screen = X11(work)
    watcher = MapWatcher(screen.display)
    base_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", **screen.env()}
    for k in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
        if k in os.environ:
            base_env[k] = os.environ[k]

    def program(label, home):
        env = dict(base_env, HOME=home)
        if label == "bare":
            return [a.bare, url, os.path.join(home, ".local/share/bare"), os.path.join(home, ".cache/bare")], env
        return [dict(apps)[label]], env

    labels = [label for label, _path in apps] + ["bare"]
    print("web app: %d files, %.1f MB; %d rounds per RTT, cold then warm start each, programs taking turns"
          % (len(site.routes), sum(len(b) for _h, b in site.routes.values()) / 1e6, a.rounds))
    try:
        for rtt_ms in a.rtt:
            network.rtt = rtt_ms / 1000
            load_before = load_average()
            rows = {label: [] for label in labels}
            for i in range(a.rounds):
                order = labels if i % 2 == 0 else list(reversed(labels))
                for label in order:
                    home = tempfile.mkdtemp(dir=work)
                    argv, env = program(label, home)
                    cold = one_start(site, network, watcher, argv, env)
                    warm = one_start(site, network, watcher, argv, env)
                    rows[label].append({"cold": cold, "warm": warm})
                    shutil.rmtree(home, ignore_errors=True)
            report(rtt_ms, rows, labels, load_before, load_average())
    finally:
        screen.close()
        shutil.rmtree(work, ignore_errors=True)


def report(rtt_ms, rows, labels, load_before, load_after):
    print("\nRTT %d ms (load average before %s, after %s)" % (rtt_ms, load_before, load_after))
    print("  %-5s %-6s %-10s %s" % ("start", "mark", "program", "seconds from exec: median [quartiles]"))
    for state in ("cold", "warm"):
        for mark in ("dns", "connect", "page", "map", "fcp", "load", "cpu"):
            for label in labels:
                q = quartiles([r[state][mark] for r in rows[label]])
                print("  %-5s %-6s %-10s %.3f [%.3f %.3f]" % (state, mark, label, q[1], q[0], q[2]))
    for state in ("cold", "warm"):
        for mark, what in (("pss", "tree"), ("pss_ui", "UI")):
            for label in labels:
                low, mid, high = quartiles([r[state][mark] for r in rows[label]])
                print("  %-5s %-6s %-10s %.1f [%.1f %.1f] MiB PSS, 3 s after load" % (state, what, label, mid, low, high))
    print("  per-round ratio to bare: median [quartiles]")
    for state in ("cold", "warm"):
        for mark in ("map", "fcp", "load", "cpu", "pss", "pss_ui"):
            for label in labels[:-1]:
                ratios = [x[state][mark] / y[state][mark] for x, y in zip(rows[label], rows["bare"])]
                q = quartiles(ratios)
                print("  %-5s %-6s %-10s %.3f [%.3f %.3f]" % (state, mark, label, q[1], q[0], q[2]))
    print("  requests per start (fresh 200s / all GETs; TLS connections; DNS queries; cookie sent with the page):")
    for label in labels:
        for state in ("cold", "warm"):
            r = rows[label]
            print("  %-10s %-5s %s" % (label, state, ", ".join(
                "%d/%d %dc %dq%s" % (x[state]["fresh"], x[state]["requests"], x[state]["connections"],
                                     x[state]["queries"],
                                 " +cookie" if x[state]["cookie"] else "") for x in r)))
            print("  %-10s %-5s not 200 in the first round: %s" % (label, state, ", ".join(r[0][state]["other"])))
    sys.stdout.flush()


def bind_file(path, text, d):
    copy = os.path.join(d, os.path.basename(path) + ".bench")
    with open(copy, "w") as f:
        f.write(text)
    subprocess.run(["mount", "--bind", copy, path], check=True)


def inside(argv):
    prepare_namespace()
    with tempfile.TemporaryDirectory(prefix="brintle-netbench-tls-") as d:
        make_certificates(d)
        with open(BUNDLE) as f, open(os.path.join(d, "ca.crt")) as ca:
            bind_file(BUNDLE, f.read() + "\n" + ca.read(), d)
        # Names come from our DNS server, which pays the RTT: not from /etc/hosts.
        bind_file("/etc/resolv.conf", "nameserver 127.0.0.1\n", d)
        env = dict(os.environ, **{STAGE: "measure", "BRINTLE_NETBENCH_TLS": d})
        return subprocess.run(["dbus-run-session", "--config-file=" + os.path.join(HERE, "..", "tests", "e2e",
                                                                                   "dbus-session.conf"), "--",
                               sys.executable, os.path.abspath(__file__), *argv], env=env).returncode


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--app", action="append", required=True, help="PATH or LABEL=PATH; may be repeated")
    p.add_argument("--bare", required=True)
    p.add_argument("--rtt", type=lambda s: [int(x) for x in s.split(",")], default=[20, 80, 200])
    p.add_argument("--rounds", type=int, default=5)
    a = p.parse_args()
    stage = os.environ.get(STAGE)
    if stage == "measure":
        measure(a, os.environ["BRINTLE_NETBENCH_TLS"], os.environ["BRINTLE_NETBENCH_ASSETS"])
        return 0
    if stage == "namespace":
        return inside(sys.argv[1:])
    # Outside: fetch the web app (the namespace has no network), then enter.
    a.app = [x if "=" not in x else x.split("=", 1)[0] + "=" + os.path.abspath(x.split("=", 1)[1]) for x in a.app]
    argv = [arg for x in a.app for arg in ("--app", x if "=" in x else os.path.abspath(x))]
    argv += ["--bare", os.path.abspath(a.bare), "--rtt", ",".join(map(str, a.rtt)), "--rounds", str(a.rounds)]
    with tempfile.TemporaryDirectory(prefix="brintle-netbench-app-") as d:
        fetch_assets(d)
        unshare = ["unshare", "--mount", "--net"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
        return subprocess.run([*unshare, "--", sys.executable, os.path.abspath(__file__), *argv],
                              env=dict(os.environ, **{STAGE: "namespace", "BRINTLE_NETBENCH_ASSETS": d})).returncode


if __name__ == "__main__":
    sys.exit(main())
