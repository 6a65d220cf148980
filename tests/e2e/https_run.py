"""Runs one end-to-end case of the https configuration:
https_run.py <case> --app <path to the https e2e build>.

The app reaches its server by name, over TLS, with a certificate the engine
checks. The case runs inside a private mount and network namespace: lo with
a second address (with 127.0.0.1 as the only IPv4 address, the engine's
IPv4 lookups with AI_ADDRCONFIG fail before /etc/hosts is read), copies of
/etc/hosts and the system CA bundle that name the host and trust a CA made
for this run, bind-mounted over the originals, and the test server on
127.0.0.1:443. The display, the session bus and the app all run in there.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
HOST = "app.brintle.test"
BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
INSIDE = "BRINTLE_E2E_NAMESPACE"
X11_SOCKETS = "/tmp/.X11-unix"
XKM_DIR = "/var/lib/xkb"

# Signs the server certificates with chosen dates, which this openssl's x509 command cannot set.
CA_CONFIG = """
[ca]
default_ca = test
[test]
database = %(dir)s/index.txt
serial = %(dir)s/serial
new_certs_dir = %(dir)s
default_md = sha256
policy = anything
copy_extensions = none
unique_subject = no
[anything]
commonName = supplied
"""

LEAF_EXTENSIONS = """
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = %s
"""


def openssl(*args, cwd):
    out = subprocess.run(["openssl", *args], cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if out.returncode != 0:
        raise RuntimeError("openssl %s failed:\n%s" % (" ".join(args), out.stderr))


def make_certificates(d):
    """A CA and, signed by it, the server's certificate and two the engine
    must reject: one that has expired and one for another name. Each is
    <name>.crt and <name>.key in d."""
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=Brintle test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            cwd=d)
    with open(os.path.join(d, "ca.cnf"), "w") as f:
        f.write(CA_CONFIG % {"dir": d})
    open(os.path.join(d, "index.txt"), "w").close()
    with open(os.path.join(d, "serial"), "w") as f:
        f.write("1000\n")
    leaves = {
        # The foreign origin of the bridge cases is the same server as localhost.
        "server": ("DNS:%s,DNS:localhost" % HOST, ["-days", "2"]),
        "expired": ("DNS:%s" % HOST, ["-startdate", "20200101000000Z", "-enddate", "20200201000000Z"]),
        "other_name": ("DNS:other.brintle.test", ["-days", "2"]),
    }
    for name, (names, dates) in leaves.items():
        with open(os.path.join(d, name + ".ext"), "w") as f:
            f.write(LEAF_EXTENSIONS % names)
        openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + names.split(",")[0][4:], cwd=d)
        openssl("ca", "-batch", "-notext", "-config", "ca.cnf", "-cert", "ca.crt", "-keyfile", "ca.key",
                "-extfile", name + ".ext", "-in", name + ".csr", "-out", name + ".crt", *dates, cwd=d)


def bind_copy(path, extra, d):
    """Bind-mounts over path a copy of it with extra appended."""
    copy = os.path.join(d, os.path.basename(path))
    with open(path) as f:
        text = f.read()
    with open(copy, "w") as f:
        f.write(text + ("" if text.endswith("\n") or not text else "\n") + extra)
    subprocess.run(["mount", "--bind", copy, path], check=True)


def prepare_namespace():
    """Inside the private namespace: X sockets of its own, loopback up."""
    # X servers elsewhere on the machine share /tmp/.X11-unix but not this
    # namespace's abstract sockets, by which they tell a display number is
    # taken: one can take this display's number and remove or replace its
    # socket file, the sandboxed web processes' only way to the display. The
    # files get a directory of their own. The second loopback address is there
    # because the engine's lookups use AI_ADDRCONFIG, which with 127.0.0.1
    # alone finds no IPv4 address and never reads /etc/hosts.
    # For the same reason the X server's compiled keymap, which it writes to
    # a file named after its display number, gets a folder of its own: two
    # servers with one number wrote the same file, and one of them died.
    os.makedirs(X11_SOCKETS, mode=0o1777, exist_ok=True)
    os.makedirs(XKM_DIR, exist_ok=True)
    for cmd in (["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", X11_SOCKETS],
                ["mount", "-t", "tmpfs", "tmpfs", XKM_DIR],
                ["ip", "link", "set", "lo", "up"], ["ip", "addr", "add", "127.0.0.2/8", "dev", "lo"]):
        subprocess.run(cmd, check=True)


def inside(argv):
    prepare_namespace()
    with tempfile.TemporaryDirectory(prefix="brintle-e2e-tls-") as d:
        make_certificates(d)
        with open(os.path.join(d, "ca.crt")) as f:
            ca = f.read()
        bind_copy("/etc/hosts", "127.0.0.1 %s\n" % HOST, d)
        bind_copy(BUNDLE, ca, d)
        env = dict(os.environ, BRINTLE_E2E_PORT="443", BRINTLE_E2E_HOST=HOST, BRINTLE_E2E_TLS=d)
        env.pop(INSIDE)
        return subprocess.run(["dbus-run-session", "--config-file=" + os.path.join(HERE, "dbus-session.conf"), "--",
                               sys.executable, os.path.join(HERE, "run.py"), *argv], env=env).returncode


def main():
    argv = sys.argv[1:]
    if os.environ.get(INSIDE) == "1":
        return inside(argv)
    unshare = ["unshare", "--mount", "--net"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
    return subprocess.run([*unshare, "--", sys.executable, os.path.abspath(__file__), *argv],
                          env=dict(os.environ, **{INSIDE: "1"})).returncode


if __name__ == "__main__":
    sys.exit(main())
