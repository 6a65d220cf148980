"""The toolkit suites' leak rule: leak_verdict_test.py <path to tests/gtk/run_with_display.py>.

Reports as LeakSanitizer writes them for the sanitize build, one made when
GLib left a block of its own, one when our code leaked a block GLib gave it."""
import contextlib
import importlib.util
import io
import sys
import unittest

spec = importlib.util.spec_from_file_location("run_with_display", sys.argv.pop(1))
runner = importlib.util.module_from_spec(spec)
spec.loader.exec_module(runner)

PASSED = "[==========] 5 tests from 1 test suite ran. (342 ms total)\n[  PASSED  ] 5 tests.\n"
FAILED = PASSED + "[  FAILED  ] 1 test, listed below:\n"
HEADER = "\n=================================================================\n==6953==ERROR: LeakSanitizer: detected memory leaks\n\n"
GLIB_OWN = ("Direct leak of 16384 byte(s) in 1 object(s) allocated from:\n"
            "    #0 0x7f74458b89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69\n"
            "    #1 0x7f743cf41658 in g_malloc (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5a658)\n\n")
OURS = ("Direct leak of 777 byte(s) in 1 object(s) allocated from:\n"
        "    #0 0x7ffa948b89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69\n"
        "    #1 0x7ffa8bf41658 in g_malloc (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5a658)\n"
        "    #2 0x55a02b71aa58 in brintle::shell::gtk::make_window() /work/main/shell/gtk/window.cpp:8\n\n")
UNLOADED = ("Direct leak of 128 byte(s) in 1 object(s) allocated from:\n"
            "    #0 0x7f9efdcb78d5 in __interceptor_realloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:85\n"
            "    #1 0x7f9ee92bfed5  (<unknown module>)\n\n")
SUMMARY = "SUMMARY: AddressSanitizer: 16640 byte(s) leaked in 3 allocation(s).\n"
ASAN_ERROR = "==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020\n"


class LeakRule(unittest.TestCase):
    def test_only_glibs_own_blocks_pass(self):
        table = [
            ("GLib's own block, tests passed", PASSED + HEADER + GLIB_OWN + SUMMARY, 0),
            ("GLib's own blocks twice", PASSED + HEADER + GLIB_OWN + GLIB_OWN + SUMMARY, 0),
            ("a block our code leaked", PASSED + HEADER + GLIB_OWN + OURS + SUMMARY, 1),
            ("a block from code since unloaded", PASSED + HEADER + UNLOADED + SUMMARY, 0),
            ("an unloaded library's block, then ours", PASSED + HEADER + UNLOADED + OURS + SUMMARY, 1),
            ("GLib's own block, a test failed", FAILED + HEADER + GLIB_OWN + SUMMARY, 1),
            ("GLib's own block after another report", ASAN_ERROR + PASSED + HEADER + GLIB_OWN + SUMMARY, 1),
            ("the sanitizer's status without a leak", PASSED, 1),
            ("the leak check itself failed", PASSED + "Tracer caught signal 11: addr=0x49a8\n"
             "==3959==LeakSanitizer has encountered a fatal error.\n", 1),
        ]
        for what, output, status in table:
            with self.subTest(what), contextlib.redirect_stdout(io.StringIO()), \
                    contextlib.redirect_stderr(io.StringIO()):
                self.assertEqual(runner.leak_verdict(output), status)


if __name__ == "__main__":
    unittest.main()
