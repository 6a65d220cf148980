// The toolkit tests need GTK up before any test creates a window; listing the
// tests (which the build does to register each suite) needs no display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#ifdef BRINTLE_LSAN_SUPPRESSIONS
// Read by LeakSanitizer before the tests start, so that every way of running
// them (CTest's display runner, or the binary by hand) leaves out the same
// leaks. A report ends the suite with 23, which the display runner looks for
// (run_with_display.py tells GLib's own blocks from ours).
extern "C" const char* __lsan_default_options() { return "suppressions=" BRINTLE_LSAN_SUPPRESSIONS ":exitcode=23"; }
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) gtk_init();
    return RUN_ALL_TESTS();
}
