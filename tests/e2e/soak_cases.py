"""The short bridge soak: a few thousand calls over both transports with a few
dozen reloads, some in the middle of calls (bench/soak_bench.py runs the long
one). Every promise settles and the native tables end as they started."""
from harness import case, check
import soak

CALLS = 3000
RELOADS = 30


@case
def bridge_soak_short(s):
    # A document takes well under a second: a stuck one fails here, with the
    # last documents printed, long before the test's own time runs out.
    start, end, done, docs = soak.run(s, CALLS, RELOADS, doc_timeout=30, on_doc=print)
    soak.check_soak(start, end, done, docs, CALLS, RELOADS)
    s.terminate()
    check(s.wait_exit() == 0, "SIGTERM must end the app with status 0")
    rest = soak.TABLES.sub("", s.stderr()).strip()
    check(rest == "", "standard error holds more than the table lines:\n" + rest)
