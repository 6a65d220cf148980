// The toolkit tests need GTK up before any test creates a window; listing the
// tests (which the build does to register each suite) needs no display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) gtk_init();
    return RUN_ALL_TESTS();
}
