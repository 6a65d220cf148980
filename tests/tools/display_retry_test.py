"""The display tests' retry rule: display_retry_test.py <path to tools/run-display-tests>.

First the rule on its own (a table of ctest reasons and test outputs), then
the script against a small CTest project whose tests fail on their first
start only, the way a crash one start in N or a slow machine fails."""
import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.abspath(sys.argv.pop(1))
loader = importlib.machinery.SourceFileLoader("run_display_tests", SCRIPT)
spec = importlib.util.spec_from_loader("run_display_tests", loader)
rule = importlib.util.module_from_spec(spec)
loader.exec_module(rule)


class Rule(unittest.TestCase):
    def test_which_failures_run_again(self):
        table = [
            # ctest's reason, the test's output, whether it may run again
            ("Failed", "FAIL: no report arrived within 20s\n", True),
            ("Timeout", "", True),
            ("Failed", "FAIL: text that mentions a runtime error: in passing\n", True),
            ("SEGFAULT", "", False),
            ("Subprocess aborted", "", False),
            ("Child aborted", "", False),
            ("Exception", "", False),
            ("ILLEGAL", "", False),
            ("Not Run", "", False),
            ("Failed", "FAIL: the app ended early\nBRINTLE-CRASH: the app (pid 7) died by signal SIGSEGV\n", False),
            ("Failed", "BRINTLE-CRASH: gtk_tests died by signal SIGABRT\n", False),
            ("Failed", "=================\n==4242==ERROR: AddressSanitizer: heap-use-after-free on 0x6020\n", False),
            ("Failed", "==17==ERROR: LeakSanitizer: detected memory leaks\n", False),
            ("Failed", "base/json.cpp:156:9: runtime error: signed integer overflow\n", False),
        ]
        for reason, output, retried in table:
            with self.subTest(reason=reason, output=output):
                self.assertEqual(rule.not_retried(reason, output) is None, retried)

    def test_verdicts(self):
        crash = [(3, "gtk_A", "SEGFAULT")]
        slow = [(4, "e2e_b", "Failed")]
        exit_slow = [(5, "e2e_c", "Failed")]
        labels = {"e2e_b": ("e2e",), "e2e_c": ("e2e", "exit-path")}
        # A crash fails at once, before any second run.
        ok, lines, _ = rule.verdict(crash + slow, {}, None, {}, labels)
        self.assertFalse(ok)
        self.assertIn("CRASH: gtk_A: ctest: SEGFAULT", lines)
        # A timing failure that passes the second time is flaky, and the run passes.
        self.assertEqual(rule.verdict(slow, {}, [], {}, labels), (True, [], ["e2e_b"]))
        # ... unless the test checks an exit path.
        ok, _, flaky = rule.verdict(exit_slow, {}, [], {}, labels)
        self.assertEqual((ok, flaky), (False, ["e2e_c"]))
        # Failing twice fails; so does a crash on the second run.
        self.assertFalse(rule.verdict(slow, {}, slow, {}, labels)[0])
        self.assertFalse(rule.verdict(slow, {}, [(4, "e2e_b", "Failed")],
                                      {"e2e_b": "BRINTLE-CRASH: the app died by signal SIGBUS"}, labels)[0])

    def test_reading_ctest(self):
        console = textwrap.dedent("""\
            50% tests passed, 2 tests failed out of 4

            The following tests FAILED:
            \t  2 - e2e_one (Failed)
            \t 11 - gtk_Two (Subprocess aborted)
            Errors while running CTest
            """)
        self.assertEqual(rule.failed_tests(console), [(2, "e2e_one", "Failed"), (11, "gtk_Two", "Subprocess aborted")])
        log = ("Start testing: x\n----\n1/2 Testing: e2e_one\n1/2 Test: e2e_one\nCommand: x\nOutput:\n----\n"
               "line one\nBRINTLE-CRASH: it\n<end of output>\nTest Failed.\n----\n\n"
               "2/2 Testing: e2e_two\n2/2 Test: e2e_two\nOutput:\n----\nfine\n<end of output>\n")
        outputs = rule.test_outputs(log)
        self.assertIn("BRINTLE-CRASH: it", outputs["e2e_one"])
        self.assertNotIn("BRINTLE-CRASH", outputs["e2e_two"])


# Each test of the project counts its starts in a file; `first` says how it
# behaves on the first start, and it passes on every later one.
PROJECT = """cmake_minimum_required(VERSION 3.20)
project(retry_fixture NONE)
enable_testing()
function(fixture name first labels)
  add_test(NAME ${name} COMMAND sh -c "n=$(cat ${name}.count 2>/dev/null || echo 0); echo $((n + 1)) > ${name}.count;
           [ $n -gt 0 ] && { echo passes; exit 0; }; ${first}")
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
endfunction()
fixture(segfault_once "kill -SEGV $$" display)
fixture(abort_once "kill -ABRT $$" display)
fixture(app_crash_once "echo 'BRINTLE-CRASH: the app (pid 1) died by signal SIGSEGV'; exit 1" display)
fixture(sanitizer_once "echo '==1==ERROR: AddressSanitizer: SEGV on unknown address'; exit 1" display)
fixture(slow_once "echo 'FAIL: no report arrived within 20s'; exit 1" display)
fixture(slow_exit_path_once "echo 'FAIL: the app did not end within 15s'; exit 1" "display;exit-path")
fixture(slow_always "echo 0 > slow_always.count; exit 1" display)
"""


class Script(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="brintle-retry-")
        with open(os.path.join(cls.root, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)
        cls.build = os.path.join(cls.root, "build")
        subprocess.run(["cmake", "-S", cls.root, "-B", cls.build], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def run_script(self, test):
        for name in os.listdir(self.build):
            if name.endswith(".count") or name == "Testing":
                path = os.path.join(self.build, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        out = subprocess.run([sys.executable, SCRIPT, self.build, "display", "-R", "^%s$" % test],
                             capture_output=True, text=True)
        with open(os.path.join(self.build, test + ".count")) as f:
            starts = int(f.read())
        flaky = os.path.join(self.build, "Testing", "Temporary", "Flaky.txt")
        listed = []
        if os.path.exists(flaky):
            with open(flaky) as f:
                listed = f.read().split()
        return out.returncode, starts, listed, out.stdout + out.stderr

    def test_a_crash_fails_the_run_and_is_not_run_again(self):
        for test in ("segfault_once", "abort_once", "app_crash_once", "sanitizer_once"):
            with self.subTest(test=test):
                status, starts, flaky, output = self.run_script(test)
                self.assertNotEqual(status, 0, output)
                self.assertEqual((starts, flaky), (1, []), output)
                self.assertIn("CRASH: " + test, output)

    def test_a_timing_failure_runs_again_and_is_reported_flaky(self):
        status, starts, flaky, output = self.run_script("slow_once")
        self.assertEqual((status, starts, flaky), (0, 2, ["slow_once"]), output)
        self.assertIn("FLAKY", output)
        self.assertIn("FAIL: no report arrived within 20s", output)  # the first run's log is shown
        with open(os.path.join(self.build, "Testing", "Temporary", "FlakyFirstRun.log")) as f:
            kept = f.read()
        self.assertIn("slow_once", kept)
        self.assertIn("FAIL: no report arrived within 20s", kept)

    def test_a_flaky_exit_path_fails_the_run(self):
        status, starts, flaky, output = self.run_script("slow_exit_path_once")
        self.assertEqual((starts, flaky), (2, ["slow_exit_path_once"]), output)
        self.assertNotEqual(status, 0, output)
        self.assertIn("exit path", output)

    def test_failing_twice_fails(self):
        status, _, flaky, output = self.run_script("slow_always")
        self.assertNotEqual(status, 0, output)
        self.assertEqual(flaky, [], output)


if __name__ == "__main__":
    unittest.main()
