/*
 * Checks the default application menu as plain data, then what its standard items do when chosen.
 * The menu tests build a menu through one helper and compare labels, keys, identifiers and About
 * details with literal tables, so no native toolkit is involved. Labels exist in two forms, a
 * stored one with "&" markers and a shown one without, and the tests check both. The action tests
 * pass a recording platform to the dispatcher and compare its log. One test builds a menu on a
 * second thread to confirm that this stops with a fatal report.
 */
#include "shell/menu.h"

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/fatal.h"
#include "base/semver.h"
#include "tests/unit/shell/fake_platform.h"

namespace brintle::shell {
namespace {

using K = StandardItemKind;

PackageInfo brintle_package() {
    return {.name = "Brintle",
            .version = *base::parse_semver("1.0.0"),
            .authors = "",
            .description = "Brintle agent desktop app",
            .package_name = "brintle-desktop"};
}

// Passes the calling thread as the main thread, so the thread check in the builder is met
// whichever thread runs the test. An explicit std::nullopt means that the system gave no app name,
// while omitting the argument gives "Brintle".
Menu build(std::optional<std::string> app_name = "Brintle", const config::BundleSettings& bundle = {}) {
    return build_default_menu(brintle_package(), bundle, std::move(app_name), std::this_thread::get_id());
}

// The reference points into the given menu, so it must not outlive it. An empty menu or a first
// item of another type throws instead of reading a wrong element.
const StandardItem& first_item(const Menu& menu) { return std::get<StandardItem>(menu.submenus.at(0).items.at(0)); }

// A single "&" is dropped and a pair becomes one literal "&", read from left to right. In "&&&x"
// the first two give "&" and the third is dropped before "x", leaving "&x". A lone "&" at the end
// vanishes.
TEST(MenuLabels, StripMnemonics) {
    const std::map<std::string, std::string> cases = {
        {"", ""},       {"Plain", "Plain"}, {"C&lose Window", "Close Window"}, {"&Copy", "Copy"}, {"R&&D", "R&D"},
        {"&&&x", "&x"}, {"&&&&", "&&"},     {"Trailing&", "Trailing"},         {"&", ""},         {"&&", "&"},
    };
    for (const auto& [stored, shown] : cases) EXPECT_EQ(strip_mnemonics(stored), shown) << stored;
}

// The name is trimmed and its ampersands doubled before it joins the label, so that removing the
// markers gives the name back: "R&D Tools" is stored as "R&&D Tools" and shown as "R&D Tools".
// White space inside the name stays. A missing, empty or blank name leaves the bare verb with no
// trailing space.
TEST(MenuLabels, AppNameLabelSurvivesMarkerRemoval) {
    struct Case {
        std::optional<std::string_view> name;
        std::string stored;
        std::string shown;
    };
    const Case cases[] = {
        {"Brintle", "About Brintle", "About Brintle"},
        {"R&D Tools", "About R&&D Tools", "About R&D Tools"},
        {"&&", "About &&&&", "About &&"},
        {"  \tBrintle  \n", "About Brintle", "About Brintle"},
        {"\u00a0Brintle\u2003", "About Brintle", "About Brintle"},  // non-ASCII white space
        {"Two  Words", "About Two  Words", "About Two  Words"},
        {"  ", "About", "About"},
        {"", "About", "About"},
        {std::nullopt, "About", "About"},
    };
    for (const Case& c : cases) {
        const std::string stored = app_name_label("About", c.name);
        EXPECT_EQ(stored, c.stored) << c.name.value_or("<none>");
        EXPECT_EQ(strip_mnemonics(stored), c.shown) << c.name.value_or("<none>");
    }
}

// One expected menu item. For a separator only the empty kind is looked at, and the other fields
// are ignored.
struct Row {
    std::optional<K> kind;  // none: a separator
    std::string stored;
    std::string shown;
    std::optional<KeyEquivalent> key;
};
// Shared by two rows, because the close item appears in both the File and the Window submenu with
// the same key.
const KeyEquivalent kCmdW{.key = 'w', .command = true};

KeyEquivalent cmd(char k) { return {.key = k, .command = true}; }

TEST(DefaultMenu, MatchesTheMenuTable) {
    const Row sep{};
    const std::vector<std::pair<std::string, std::vector<Row>>> expected = {
        {"Brintle",
         {{K::About, "About Brintle", "About Brintle", std::nullopt},
          sep,
          {K::Services, "Services", "Services", std::nullopt},
          sep,
          {K::Hide, "Hide Brintle", "Hide Brintle", cmd('h')},
          {K::HideOthers, "Hide Others", "Hide Others", KeyEquivalent{.key = 'h', .command = true, .option = true}},
          sep,
          {K::Quit, "Quit Brintle", "Quit Brintle", cmd('q')}}},
        {"File", {{K::CloseWindow, "C&lose Window", "Close Window", kCmdW}}},
        {"Edit",
         {{K::Undo, "Undo", "Undo", cmd('z')},
          {K::Redo, "Redo", "Redo", KeyEquivalent{.key = 'z', .command = true, .shift = true}},
          sep,
          {K::Cut, "Cu&t", "Cut", cmd('x')},
          {K::Copy, "&Copy", "Copy", cmd('c')},
          {K::Paste, "&Paste", "Paste", cmd('v')},
          {K::SelectAll, "Select &All", "Select All", cmd('a')}}},
        {"View",
         {{K::ToggleFullScreen, "Toggle Full Screen", "Toggle Full Screen",
           KeyEquivalent{.key = 'f', .command = true, .control = true}}}},
        {"Window",
         {{K::Minimize, "&Minimize", "Minimize", cmd('m')},
          {K::Zoom, "Zoom", "Zoom", std::nullopt},
          sep,
          {K::CloseWindow, "C&lose Window", "Close Window", kCmdW}}},
        {"Help", {}},
    };

    const Menu menu = build();
    // The size checks here and on the items are fatal because the loops index the menu by the
    // expected sizes, and a shorter menu would be read out of bounds.
    ASSERT_EQ(menu.submenus.size(), expected.size());
    for (std::size_t s = 0; s < expected.size(); ++s) {
        const Submenu& submenu = menu.submenus[s];
        const auto& [title, rows] = expected[s];
        SCOPED_TRACE(title);
        EXPECT_EQ(shown_title(submenu), title);
        EXPECT_TRUE(submenu.enabled);
        ASSERT_EQ(submenu.items.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            const Row& row = rows[i];
            if (!row.kind) {
                EXPECT_TRUE(std::holds_alternative<Separator>(submenu.items[i]));
                continue;
            }
            ASSERT_TRUE(std::holds_alternative<StandardItem>(submenu.items[i]));
            const auto& item = std::get<StandardItem>(submenu.items[i]);
            EXPECT_EQ(item.kind, *row.kind);
            EXPECT_EQ(item.label, row.stored);
            EXPECT_EQ(shown_label(item), row.shown);
            EXPECT_EQ(item.key, row.key);
            EXPECT_TRUE(item.enabled);
            // Only the About item may carry details, so their presence on another kind fails as
            // well as their absence here.
            EXPECT_EQ(item.about.has_value(), item.kind == K::About);
        }
    }
}

TEST(DefaultMenu, AppNameItemsFollowTheSystemName) {
    // Picks out the three items whose labels contain the app name, in menu order. The strings are
    // copied, so passing a temporary menu is fine.
    const auto labels = [](const Menu& menu) {
        std::vector<std::string> out;
        for (const MenuItem& item : menu.submenus.at(0).items)
            if (const auto* standard = std::get_if<StandardItem>(&item))
                if (standard->kind == K::About || standard->kind == K::Hide || standard->kind == K::Quit)
                    out.push_back(standard->label);
        return out;
    };
    const Menu ampersand = build("R&D Tools");
    EXPECT_EQ(labels(ampersand), (std::vector<std::string>{"About R&&D Tools", "Hide R&&D Tools", "Quit R&&D Tools"}));
    EXPECT_EQ(shown_label(first_item(ampersand)), "About R&D Tools");
    // The submenu title is the package name, whatever the system calls the app.
    EXPECT_EQ(shown_title(ampersand.submenus.at(0)), "Brintle");

    EXPECT_EQ(labels(build(std::nullopt)), (std::vector<std::string>{"About", "Hide", "Quit"}));
    EXPECT_EQ(labels(build(" ")), (std::vector<std::string>{"About", "Hide", "Quit"}));
}

// Gathers identifiers depth first, a submenu's own before those of its items. Separators count
// too, so every alternative of MenuItem needs an id member for this visitor to compile.
void collect_ids(const std::vector<MenuItem>& items, std::vector<std::string>& ids) {
    for (const MenuItem& item : items) {
        std::visit(
            [&](const auto& element) {
                ids.push_back(element.id);
                if constexpr (std::is_same_v<std::decay_t<decltype(element)>, Submenu>) collect_ids(element.items, ids);
            },
            item);
    }
}

TEST(DefaultMenu, IdentifiersAreUniqueAndTheFixedOnesAreFound) {
    // Filled across both rounds, so an identifier repeated between two separately built menus is
    // caught as well as one repeated inside a single menu.
    std::vector<std::string> generated;
    for (int round = 0; round < 2; ++round) {
        const Menu menu = build();
        const Submenu* window = find_submenu(menu, kWindowSubmenuId);
        const Submenu* help = find_submenu(menu, kHelpSubmenuId);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(window->title, "Window");
        EXPECT_EQ(help->title, "Help");
        EXPECT_TRUE(help->items.empty());
        EXPECT_EQ(find_submenu(menu, "brintle-menu-unknown"), nullptr);

        for (const Submenu& submenu : menu.submenus) {
            // The Window and Help submenus have the same identifiers in each menu and would show
            // up as duplicates in the second round. They are skipped by address, but their items
            // are still collected.
            if (&submenu != window && &submenu != help) generated.push_back(submenu.id);
            collect_ids(submenu.items, generated);
        }
    }
    EXPECT_NE(kWindowSubmenuId, kHelpSubmenuId);
    // The set collapses duplicates, so equal sizes mean that there were none.
    const std::set<std::string> unique(generated.begin(), generated.end());
    EXPECT_EQ(unique.size(), generated.size());
    // Per menu: six submenus less the two fixed ones, then the items of the app, File, Edit, View
    // and Window submenus, separators included. That is 4 + 21 = 25, or 50 over two rounds; Help
    // adds nothing.
    EXPECT_EQ(generated.size(), 2u * (6 - 2 + 8 + 1 + 7 + 1 + 4));
    EXPECT_FALSE(unique.contains(std::string(kWindowSubmenuId)));
    EXPECT_FALSE(unique.contains(std::string(kHelpSubmenuId)));
}

TEST(DefaultMenu, AboutDetailsCarryOnlyWhatIsSet) {
    // Copies the details out while the temporary menu is still alive; a reference would dangle
    // after this statement.
    const AboutDetails bare = *first_item(build()).about;
    EXPECT_EQ(bare.name, "Brintle");
    EXPECT_EQ(bare.version, "1.0.0");
    EXPECT_FALSE(bare.build_version || bare.authors || bare.comments || bare.license || bare.website ||
                 bare.website_label || bare.copyright || bare.credits || bare.icon);

    config::BundleSettings bundle;
    bundle.publisher = "Brintle Labs";
    bundle.copyright = "Copyright 2024 Brintle Labs";
    // The publisher is expected to come out as the single author, since the package's own authors
    // string is empty.
    const AboutDetails full = *first_item(build("Brintle", bundle)).about;
    EXPECT_EQ(full.authors, (std::vector<std::string>{"Brintle Labs"}));
    EXPECT_EQ(full.copyright, "Copyright 2024 Brintle Labs");
    EXPECT_EQ(full.name, "Brintle");
    EXPECT_FALSE(full.comments || full.website || full.credits);
}

TEST(DefaultMenu, BuildingOffTheMainThreadIsAFatalStop) {
    const std::thread::id main_thread = std::this_thread::get_id();
    bool stopped = false;
    bool returned = false;
    testing::internal::CaptureStderr();
    // The exception has to be caught inside the thread function, because one that escapes it would
    // end the whole process through std::terminate.
    std::thread other([&] {
        try {
            (void)build_default_menu(brintle_package(), {}, "Brintle", main_thread);
            returned = true;
        } catch (const base::FatalStop&) {
            stopped = true;
        }
    });
    // Joining first makes the two flags safe to read and ensures that the report has been written
    // before the capture ends.
    other.join();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(returned);
    EXPECT_NE(report.find("menu elements can only be created on the main thread"), std::string::npos) << report;
}

TEST(StandardActions, EachKindActsOnTheAppOrTheFocusedWindowAndItsWebView) {
    // A null entry means that the action must make no platform call at all. Window actions show
    // "#1" because the fake never created a window and so has no label for it, whereas edit
    // commands get "main" from label_of.
    struct Case {
        K kind;
        const char* focused;    // what happens with window 1 ("main") focused
        const char* unfocused;  // and with no window
    } rows[] = {
        {K::About, "show_about", "show_about"},
        {K::Services, nullptr, nullptr},
        {K::Hide, "hide_app", "hide_app"},
        {K::HideOthers, nullptr, nullptr},
        {K::Quit, "quit", "quit"},
        {K::CloseWindow, "request_close #1", nullptr},
        {K::Undo, "edit_command main undo", nullptr},
        {K::Redo, "edit_command main redo", nullptr},
        {K::Cut, "edit_command main cut", nullptr},
        {K::Copy, "edit_command main copy", nullptr},
        {K::Paste, "edit_command main paste", nullptr},
        {K::SelectAll, "edit_command main select_all", nullptr},
        {K::ToggleFullScreen, "toggle_fullscreen #1", nullptr},
        {K::Minimize, "minimize #1", nullptr},
        {K::Zoom, "toggle_maximize #1", nullptr},
    };
    auto label_of = [](WindowId id) { return id == 1 ? std::optional<std::string>("main") : std::nullopt; };
    for (const Case& row : rows) {
        for (bool focused : {true, false}) {
            // A fresh fake for each run keeps the log to this one action. It has no handler, which
            // is enough here: window 1 is not open in it, so request_close() only logs and sends
            // no notice.
            FakePlatform fake;
            if (focused) fake.focused = WindowId{1};
            perform_standard_action(row.kind, fake, AboutDetails{}, label_of);
            const char* expected = focused ? row.focused : row.unfocused;
            // The whole log is compared, so an extra call fails the test just as a missing one
            // does.
            EXPECT_EQ(fake.log, expected ? std::vector<std::string>{expected} : std::vector<std::string>{})
                << static_cast<int>(row.kind) << (focused ? " focused" : " unfocused");
        }
    }
}

TEST(StandardActions, AboutShowsTheDetailsOfTheMenusAboutItem) {
    Menu menu = build();
    std::optional<AboutDetails> about = about_details(menu);
    ASSERT_TRUE(about);
    EXPECT_EQ(about->name, "Brintle");
    // A menu without an About item yields no details rather than empty ones.
    EXPECT_FALSE(about_details(Menu{}));
}

}  // namespace
}  // namespace brintle::shell
