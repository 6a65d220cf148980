#!/usr/bin/env python3
"""Starts the demo server and the app pointed at it; closing the app stops both.

    python3 demo/run.py --app build/demo/brintle [--port N]
    python3 demo/run.py --check-port [--port N]

The app's URL is compiled in, so the port must be the one its build was
configured with (tools/run takes care of that).
"""
import argparse
import ctypes
import signal
import subprocess
import sys
import threading

from server import DEFAULT_PORT, DemoServer, PortInUse

PR_SET_PDEATHSIG = 1


def die_with_parent():
    # Runs in the child between fork and exec: if this launcher is killed,
    # the app goes too instead of running on without its server.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app")
    parser.add_argument("--port", type=int, default=DEFAULT_PORT)
    parser.add_argument("--check-port", action="store_true", help="only check that the port is free")
    args = parser.parse_args()
    try:
        server = DemoServer(args.port)
    except PortInUse as e:
        sys.exit("demo: %s; is another demo running? Stop it, or pick another port:\n"
                 "    BRINTLE_DEMO_PORT=%d tools/run" % (e, args.port + 1))
    if args.check_port:
        server.server_close()
        return 0
    if not args.app:
        parser.error("--app is required")

    # The socket already listens: requests queue until the loop below runs,
    # and the app is forked before any thread exists.
    app = subprocess.Popen([args.app], preexec_fn=die_with_parent)

    def forward(signum, _frame):
        app.send_signal(signal.SIGTERM)
    signal.signal(signal.SIGINT, forward)
    signal.signal(signal.SIGTERM, forward)
    signal.signal(signal.SIGHUP, forward)

    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("demo: serving %s; closing the Brintle window stops it" % server.url, file=sys.stderr)
    status = app.wait()
    server.shutdown()
    server.server_close()
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
