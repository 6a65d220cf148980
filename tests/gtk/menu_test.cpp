// The default menu as the menubar shows it on this platform: items that would
// do nothing here are left out, no empty section remains, and every item and
// shortcut runs its action on the real application and window.
#include "shell/gtk/menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/menu.h"
#include "shell/platform.h"
#include "shell/website_data.h"
#include "src/context_builder.h"
#include "toolkit_fixture.h"
#include "tests/unit/test_app_url.h"

// Last: Xlib's macros (None, True, Status) would break the headers above.
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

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

// Records the menu actions the application reports, and runs the window
// ones as the shell does.
class MenuHandler final : public shell::PlatformHandler {
public:
    shell::Platform* platform = nullptr;
    shell::AboutDetails about;
    std::vector<shell::StandardItemKind> actions;

    void on_menu_action(shell::StandardItemKind kind) override {
        actions.push_back(kind);
        using K = shell::StandardItemKind;
        if (kind == K::Minimize || kind == K::Zoom || kind == K::Hide)
            shell::perform_standard_action(kind, *platform, about, [](shell::WindowId) { return std::nullopt; });
    }
    void on_launched() override {}
    void on_window_notice(shell::WindowNotice) override {}
    bool on_reopen(bool) override { return false; }
    void on_urls_opened(std::vector<std::string>) override {}
    void on_terminate() override {}
    void on_iteration_end() override {}
    void on_scheme_request(shell::SchemeRequest, std::unique_ptr<shell::SchemeResponder>) override {}
    void on_script_message(const std::string&, std::string, std::string) override {}
    void on_extra_button(const std::string&, shell::ExtraButtonEvent) override {}
};

struct Item {
    std::string label, action, accel;
};

void collect_items(GMenuModel* model, std::vector<Item>& out) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        for (const char* link : {G_MENU_LINK_SUBMENU, G_MENU_LINK_SECTION})
            if (GMenuModel* inner = g_menu_model_get_item_link(model, i, link)) {
                collect_items(inner, out);
                g_object_unref(inner);
            }
        gchar* action = nullptr;
        if (!g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action)) continue;
        gchar* accel = nullptr;
        g_menu_model_get_item_attribute(model, i, "accel", "s", &accel);
        out.push_back({label_of(model, i), action, accel ? accel : ""});
        g_free(action);
        g_free(accel);
    }
}

// The requests clients send the window manager (the root window's client
// messages), read on a connection of our own: there is no window manager on
// the test display, so a request is all there is to see.
class WmRequests {
public:
    WmRequests() : m_display(XOpenDisplay(nullptr)) {
        if (!m_display) return;
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
    }
    ~WmRequests() {
        if (m_display) XCloseDisplay(m_display);
    }
    bool open() const { return m_display != nullptr; }

    // Waits for a request of `type` about `window` whose first datum is `first`
    // and that names `state` (an atom) if given; earlier ones are skipped.
    bool wait(::Window window, const char* type, long first, const char* state = nullptr) {
        const Atom type_atom = XInternAtom(m_display, type, False);
        const Atom state_atom = state ? XInternAtom(m_display, state, False) : None;
        return spin_until([&] {
            while (XPending(m_display)) {
                XEvent e;
                XNextEvent(m_display, &e);
                const XClientMessageEvent& m = e.xclient;
                if (e.type == ClientMessage && m.window == window && m.message_type == type_atom &&
                    m.data.l[0] == first &&
                    (!state || static_cast<Atom>(m.data.l[1]) == state_atom ||
                     static_cast<Atom>(m.data.l[2]) == state_atom))
                    return true;
            }
            return false;
        });
    }

private:
    Display* m_display;
};

TEST(MenuGtk, EveryItemAndShortcutRunsItsActionOnTheApplicationAndWindow) {
    const shell::AppContext ctx = build_context({}, test::kTestAppUrl);
    const auto menu =
        shell::build_default_menu(ctx.package_info, ctx.config.bundle, "Brintle", std::this_thread::get_id());
    MenuHandler handler;
    auto platform = shell::make_platform();
    handler.platform = platform.get();
    handler.about = *shell::about_details(menu);
    const std::string app_id = "com.brintle.menutest.p" + std::to_string(getpid());
    ASSERT_TRUE(platform->init(handler, app_id, "Brintle"));
    ASSERT_TRUE(platform->install_menu(menu));
    GApplication* app = g_application_get_default();
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(g_application_register(app, nullptr, nullptr));  // startup: the actions and the menubar

    GMenuModel* bar = gtk_application_get_menubar(GTK_APPLICATION(app));
    ASSERT_NE(bar, nullptr) << "the application shows no menubar";
    std::vector<Item> items;
    collect_items(bar, items);
    // The kind behind each action, as the shell will be told it.
    std::map<std::string, shell::StandardItemKind> kinds;
    for (const Item& item : items) {
        SCOPED_TRACE(item.label);
        ASSERT_TRUE(item.action.starts_with("app.")) << item.action;
        const std::string name = item.action.substr(4);
        ASSERT_TRUE(g_action_group_has_action(G_ACTION_GROUP(app), name.c_str())) << item.action;
        EXPECT_TRUE(g_action_group_get_action_enabled(G_ACTION_GROUP(app), name.c_str())) << item.action;
        if (!item.accel.empty()) {
            guint key = 0;
            GdkModifierType mods{};
            EXPECT_TRUE(gtk_accelerator_parse(item.accel.c_str(), &key, &mods)) << item.accel;
        }
        handler.actions.clear();
        g_action_group_activate_action(G_ACTION_GROUP(app), name.c_str(), nullptr);
        ASSERT_EQ(handler.actions.size(), 1u) << item.action;
        EXPECT_STREQ(shell::gtk::action_name(handler.actions[0]), item.action.c_str());
        kinds[item.action] = handler.actions[0];
    }
    using K = shell::StandardItemKind;
    std::map<std::string, K> every;
    for (K kind : {K::About, K::Hide, K::Quit, K::CloseWindow, K::Undo, K::Redo, K::Cut, K::Copy, K::Paste,
                   K::SelectAll, K::ToggleFullScreen, K::Minimize, K::Zoom})
        every[shell::gtk::action_name(kind)] = kind;
    EXPECT_EQ(kinds, every) << "each kind that acts here has one item";
    EXPECT_EQ(kinds.at("app.minimize"), K::Minimize);
    EXPECT_EQ(kinds.at("app.zoom"), K::Zoom);
    EXPECT_EQ(kinds.at("app.hide"), K::Hide);

    // Minimize, Zoom and Hide on a real window, through the actions and the
    // shortcuts, reach the toolkit's requests to the window manager.
    WmRequests wm;
    ASSERT_TRUE(wm.open());
    shell::WebviewSetup setup;
    setup.start_url = "about:blank";
    setup.website_data = shell::choose_website_data(test_config("about:blank"), "com.brintle.toolkit-test");
    auto id = platform->create_window(test_config("about:blank"), std::move(setup));
    ASSERT_TRUE(id) << id.error().message;
    GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(app));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    const ::Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
    xdotool({"windowfocus", "--sync", std::to_string(xid)});
    ASSERT_TRUE(spin_until([&] { return platform->focused_window() == *id && gtk_window_is_active(window); }))
        << "the window never got the focus";

    constexpr long kIconic = 3, kAdd = 1;
    g_action_group_activate_action(G_ACTION_GROUP(app), "zoom", nullptr);
    EXPECT_TRUE(wm.wait(xid, "_NET_WM_STATE", kAdd, "_NET_WM_STATE_MAXIMIZED_VERT")) << "Zoom asked for nothing";
    g_action_group_activate_action(G_ACTION_GROUP(app), "minimize", nullptr);
    EXPECT_TRUE(wm.wait(xid, "WM_CHANGE_STATE", kIconic)) << "Minimize asked for nothing";
    g_action_group_activate_action(G_ACTION_GROUP(app), "hide", nullptr);
    EXPECT_TRUE(wm.wait(xid, "WM_CHANGE_STATE", kIconic)) << "Hide asked for nothing";

    // The shortcuts of the two with keys, pressed on the window (the page
    // lets them through).
    for (auto [combo, kind] : {std::pair{"ctrl+m", K::Minimize}, std::pair{"ctrl+h", K::Hide}}) {
        SCOPED_TRACE(combo);
        handler.actions.clear();
        xdotool({"key", combo});
        ASSERT_TRUE(spin_until([&] { return !handler.actions.empty(); })) << "the key ran no action";
        EXPECT_EQ(handler.actions, std::vector<K>{kind});
        EXPECT_TRUE(wm.wait(xid, "WM_CHANGE_STATE", kIconic));
    }
    platform->destroy_window(*id);
}

}  // namespace
}  // namespace brintle::test
