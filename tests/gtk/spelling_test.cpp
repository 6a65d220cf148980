// Spelling checked as the user types: the engine's own context menu offers
// corrections for a misspelled word in a text field, none for a correct one,
// and a locale without an installed dictionary checks nothing.
#include <algorithm>

#include "toolkit_fixture.h"

namespace brintle::test {
namespace {

constexpr const char* kField =
    "<textarea id=\"field\" style=\"position:absolute;left:0;top:0;width:900px;height:200px;"
    "font:40px monospace;margin:0;padding:10px;border:0\"></textarea>";

// The actions of the context menu the engine builds for a right click on the
// field's first word, after `text` was typed into the empty field.
std::vector<WebKitContextMenuAction> menu_after_typing(TestWindow& window, const std::string& text) {
    // The first keys after the window appears can be lost: typed again until the field has them.
    bool typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        window.eval("(document.getElementById('field').value = '', true)");
        click(window, 300, 150);
        xdotool({"type", "--delay", "20", text});
        typed = spin_until([&] { return window.eval("document.getElementById('field').value") == text; }, 5);
    }
    EXPECT_TRUE(typed) << "the field did not get " << text;
    // Checking runs once a word ends; its result comes back from the engine's other process.
    spin_for(0.5);

    std::vector<WebKitContextMenuAction> actions;
    bool shown = false;
    struct Out {
        std::vector<WebKitContextMenuAction>* actions;
        bool* shown;
    } out{&actions, &shown};
    // After the web view's own handler: what would be shown.
    gulong id = g_signal_connect_after(
        window.view(), "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer data) -> gboolean {
            auto* o = static_cast<Out*>(data);
            for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
                o->actions->push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)));
            *o->shown = true;
            return TRUE;
        }),
        &out);
    click(window, 50, 35, 3);
    EXPECT_TRUE(spin_until([&] { return shown; })) << "no context menu";
    g_signal_handler_disconnect(window.view(), id);
    return actions;
}

long guesses(const std::vector<WebKitContextMenuAction>& actions) {
    return std::ranges::count(actions, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS);
}

TEST(Spelling, MisspelledWordsGetSuggestionsCorrectOnesNone) {
    TestServer server;
    server.page("/type", page("report({kind: 'ready'});", kField));
    TestWindow window(test_config(server.url("/type")), {});
    ASSERT_TRUE(server.report_kind("ready"));

    auto actions = menu_after_typing(window, "Helo wrld ");
    EXPECT_GT(guesses(actions), 0) << "no suggestions for a misspelled word";
    EXPECT_NE(std::ranges::find(actions, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING), actions.end());

    actions = menu_after_typing(window, "Hello world ");
    EXPECT_FALSE(actions.empty());
    EXPECT_EQ(guesses(actions), 0) << "suggestions for a correct word";
    EXPECT_EQ(std::ranges::find(actions, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING), actions.end());
}

TEST(Spelling, ALocaleWithoutADictionaryChecksNothing) {
    // Cornish: Debian has no dictionary for it that enchant reads.
    g_setenv("LANGUAGE", "kw_GB", TRUE);
    TestServer server;
    server.page("/type", page("report({kind: 'ready'});", kField));
    TestWindow window(test_config(server.url("/type")), {});
    g_unsetenv("LANGUAGE");
    ASSERT_TRUE(server.report_kind("ready"));
    EXPECT_EQ(webkit_web_context_get_spell_checking_languages(webkit_web_context_get_default()), nullptr)
        << "a dictionary was loaded";
    EXPECT_EQ(guesses(menu_after_typing(window, "Helo wrld ")), 0);
}

}  // namespace
}  // namespace brintle::test
