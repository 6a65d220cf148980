// The About window as the menu's About item opens it, read back from the
// widgets the user sees.
#include "shell/gtk/about_dialog.h"
#include "shell/gtk/app_icon.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <variant>

#include "src/context_builder.h"
#include "tests/unit/test_app_url.h"
#include "tests/gtk/toolkit_fixture.h"

namespace brintle::test {
namespace {

void visible_labels(GtkWidget* widget, std::set<std::string>& out) {
    if (!gtk_widget_is_drawable(widget)) return;
    if (GTK_IS_LABEL(widget)) out.insert(gtk_label_get_text(GTK_LABEL(widget)));
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        visible_labels(child, out);
}

TEST(AboutDialog, ShowsTheAppNameAndVersionOnly) {
    const shell::AppContext ctx = build_context({}, test::kTestAppUrl);
    const auto menu =
        shell::build_default_menu(ctx.package_info, ctx.config.bundle, "Brintle", std::this_thread::get_id());
    const auto& about = std::get<shell::StandardItem>(menu.submenus.at(0).items.at(0));
    ASSERT_TRUE(about.about.has_value());

    GtkWindow* dialog = shell::gtk::make_about_dialog(*about.about, nullptr);
    gtk_window_present(dialog);
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));

    std::set<std::string> labels;
    visible_labels(GTK_WIDGET(dialog), labels);
    EXPECT_TRUE(labels.contains("Brintle"));
    EXPECT_TRUE(labels.contains("1.0.0"));
    // No credits page and no copyright line without packaging settings.
    EXPECT_FALSE(gtk_about_dialog_get_copyright(GTK_ABOUT_DIALOG(dialog)));
    EXPECT_FALSE(gtk_about_dialog_get_authors(GTK_ABOUT_DIALOG(dialog)));
    gtk_window_destroy(dialog);
}

TEST(AboutDialog, ShowsTheAppIconCarriedInTheProgram) {
    const shell::AppContext ctx = build_context({}, test::kTestAppUrl);
    shell::gtk::install_app_icon(ctx.config.identity.identifier);
    // The largest of the images the program carries (32, 128 and 256 pixels).
    GdkTexture* logo = shell::gtk::app_icon_logo();
    ASSERT_TRUE(logo);
    EXPECT_EQ(gdk_texture_get_width(logo), 256);

    GtkWindow* dialog = shell::gtk::make_about_dialog(shell::AboutDetails{}, nullptr);
    EXPECT_EQ(gtk_about_dialog_get_logo(GTK_ABOUT_DIALOG(dialog)), GDK_PAINTABLE(logo));
    // Its icon comes from the program, not from the icon theme.
    EXPECT_FALSE(gtk_window_get_icon_name(dialog));
    gtk_window_destroy(dialog);
}

}  // namespace
}  // namespace brintle::test
