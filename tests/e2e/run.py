"""Runs one end-to-end case by name: run.py <case> --app <path to the e2e build>.

run.py --list prints every case; run.py --check-listed checks that cases.txt
and https_cases.txt (what CTest registers) name only cases that exist, and
every case at least once.
"""
import argparse
import glob
import importlib
import os
import re
import sys

from harness import CASES, Failure, Session
from screens import ScreenError

HERE = os.path.dirname(os.path.abspath(__file__))
CASES_TXT = os.path.join(HERE, "cases.txt")
HTTPS_CASES_TXT = os.path.join(HERE, "https_cases.txt")  # run by https_run.py
# What tests/e2e/CMakeLists.txt reads from the two lists; other lines are comments.
NAME = re.compile(r"^[a-z][a-z0-9_]*$")

for path in sorted(glob.glob(os.path.join(HERE, "*_cases.py"))):
    importlib.import_module(os.path.splitext(os.path.basename(path))[0])


def listed_in(path, problems):
    """The case names a list file holds; its other lines must be comments."""
    with open(path) as f:
        lines = [line.strip() for line in f]
    listed = [line for line in lines if NAME.match(line)]
    name = os.path.relpath(path, os.path.join(HERE, "..", ".."))
    for line in lines:
        if line and not line.startswith("#") and not NAME.match(line):
            problems.append("%s has the line %r, which is neither a case name (lower case, digits, _) "
                            "nor a # comment: CTest skips it" % (name, line))
    for case in listed:
        if case not in CASES:
            problems.append("%s lists %s, but no *_cases.py module defines an @case function "
                            "of that name: define it or remove the line" % (name, case))
    for case in sorted({n for n in listed if listed.count(n) > 1}):
        problems.append("%s lists %s more than once" % (name, case))
    return listed


def listing_problems():
    """What is wrong between the list files and the @case functions, as advice."""
    problems = []
    listed = listed_in(CASES_TXT, problems) + listed_in(HTTPS_CASES_TXT, problems)
    for name, fn in sorted(CASES.items()):
        where = os.path.basename(fn.__code__.co_filename)
        if not NAME.match(name):
            problems.append("the case %s in %s cannot be registered: rename it to lower case, digits and _"
                            % (name, where))
        elif name not in listed:
            problems.append("the case %s (defined in %s) is not listed: add the line '%s' to "
                            "tests/e2e/cases.txt, so that CTest runs it as e2e_%s (or, for a case of the "
                            "https configuration only, to tests/e2e/https_cases.txt)" % (name, where, name, name))
    return problems


def main():
    p = argparse.ArgumentParser()
    p.add_argument("case", nargs="?", choices=sorted(CASES))
    p.add_argument("--app")
    p.add_argument("--list", action="store_true")
    p.add_argument("--check-listed", action="store_true")
    a = p.parse_args()
    if a.list:
        print("\n".join(sorted(CASES)))
        return 0
    if a.check_listed:
        problems = listing_problems()
        for problem in problems:
            print("FAIL:", problem, file=sys.stderr)
        if not problems:
            print("ok: %d cases, all listed" % len(CASES))
        return 1 if problems else 0
    if not a.case or not a.app:
        p.error("a case and --app are needed")
    try:
        with Session(a.app) as s:
            CASES[a.case](s)
    except (Failure, ScreenError) as e:
        print("FAIL:", e, file=sys.stderr)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
