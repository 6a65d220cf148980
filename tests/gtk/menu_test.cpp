// The default menu as the menubar shows it on this platform: items that would
// do nothing here are left out, and no empty section remains.
#include "shell/gtk/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "src/context_builder.h"
#include "tests/unit/test_app_url.h"

namespace brintle::test {
namespace {

// Gives an item's label, or an empty string when it has none, since the out pointer then stays
// null. Asking for format "s" hands over an allocated copy, so it is freed once out has its own.
std::string label_of(GMenuModel* model, int index) {
    gchar* label = nullptr;
    g_menu_model_get_item_attribute(model, index, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    std::string out = label ? label : "";
    g_free(label);
    return out;
}

// Each section of a submenu as its item labels.
std::vector<std::vector<std::string>> sections_of(GMenuModel* submenu) {
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < g_menu_model_get_n_items(submenu); ++i) {
        GMenuModel* section = g_menu_model_get_item_link(submenu, i, G_MENU_LINK_SECTION);
        EXPECT_NE(section, nullptr) << "item " << i << " of a submenu is not a section";
        // The EXPECT above has already failed the test. Skipping the item avoids reading a null
        // model and still lists the other sections.
        if (!section) continue;
        auto& labels = out.emplace_back();
        for (int j = 0; j < g_menu_model_get_n_items(section); ++j) labels.push_back(label_of(section, j));
        // The link getter returns a new reference, dropped here once the labels are copied out.
        g_object_unref(section);
    }
    return out;
}

TEST(MenuGtk, LeavesOutItemsWithNoLinuxMeaning) {
    const shell::AppContext ctx = build_context({}, test::kTestAppUrl);
    const auto menu =
        shell::build_default_menu(ctx.package_info, ctx.config.bundle, "Brintle", std::this_thread::get_id());
    auto bar = shell::gtk::to_gmenu(menu);
    GMenuModel* model = G_MENU_MODEL(bar.get());
    // Fatal on a wrong count, as the lookups below use the fixed positions 0 and 2.
    ASSERT_EQ(g_menu_model_get_n_items(model), 6);
    EXPECT_EQ(label_of(model, 0), "Brintle");

    using Sections = std::vector<std::vector<std::string>>;
    GMenuModel* app = g_menu_model_get_item_link(model, 0, G_MENU_LINK_SUBMENU);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(sections_of(app), (Sections{{"About Brintle"}, {"Hide Brintle"}, {"Quit Brintle"}}));
    g_object_unref(app);

    GMenuModel* edit = g_menu_model_get_item_link(model, 2, G_MENU_LINK_SUBMENU);
    ASSERT_NE(edit, nullptr);
    // The sections compare as nested lists, so a stray item, a changed order or an empty section
    // would each fail here.
    EXPECT_EQ(sections_of(edit), (Sections{{"Undo", "Redo"}, {"Cut", "Copy", "Paste", "Select All"}}));
    g_object_unref(edit);
}

}  // namespace
}  // namespace brintle::test
