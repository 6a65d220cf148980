/*
 * Checks the reading of a window configuration from JSON, the built-in main window, and the rules
 * for window labels. Accepted and refused records are tables run through both entry points, the
 * text parser and the one taking a parsed object, which must agree wherever an object can show the
 * same thing. A refusal gives an error message and no partial configuration, and most messages are
 * compared word for word. The label tests cover the character rule, the uniqueness check that
 * follows it, and the error texts for failed creation and setup.
 */
#include "config/window_config.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/window_label.h"

namespace brintle::config {
namespace {

using nlohmann::json;

TEST(WindowConfigParse, EmptyRecordTakesEveryDefault) {
    const auto parsed = parse_window_config_text("{}");
    ASSERT_TRUE(parsed) << parsed.error().message;
    const WindowConfig& c = *parsed;
    EXPECT_EQ(c.label, "main");
    EXPECT_EQ(c.url, WebviewUrl(AppPath{"index.html"}));
    EXPECT_EQ(c.width, 800);
    EXPECT_EQ(c.height, 600);
    EXPECT_EQ(c.title, "Brintle");
    // These are optionals, so the check is that no value was set. For `devtools` that differs from
    // an explicit false.
    EXPECT_FALSE(c.min_width || c.min_height || c.max_width || c.max_height || c.x || c.y);
    EXPECT_FALSE(c.prevent_overflow || c.theme || c.background_color || c.devtools || c.proxy_url);
    EXPECT_EQ(c.title_bar_style, TitleBarStyle::Visible);
    EXPECT_EQ(c.scroll_bar_style, ScrollBarStyle::Default);

    // The member pointer lets one loop read and compare every boolean field by its JSON key.
    struct Flag {
        const char* key;
        bool WindowConfig::* member;
        bool expected;
    };
    const Flag flags[] = {
        {"create", &WindowConfig::create, true},
        {"dragDropEnabled", &WindowConfig::drag_drop_enabled, true},
        {"center", &WindowConfig::center, false},
        {"resizable", &WindowConfig::resizable, true},
        {"maximizable", &WindowConfig::maximizable, true},
        {"minimizable", &WindowConfig::minimizable, true},
        {"closable", &WindowConfig::closable, true},
        {"fullscreen", &WindowConfig::fullscreen, false},
        {"focus", &WindowConfig::focus, true},
        {"focusable", &WindowConfig::focusable, true},
        {"transparent", &WindowConfig::transparent, false},
        {"maximized", &WindowConfig::maximized, false},
        {"visible", &WindowConfig::visible, true},
        {"decorations", &WindowConfig::decorations, true},
        {"alwaysOnBottom", &WindowConfig::always_on_bottom, false},
        {"alwaysOnTop", &WindowConfig::always_on_top, false},
        {"visibleOnAllWorkspaces", &WindowConfig::visible_on_all_workspaces, false},
        {"contentProtected", &WindowConfig::content_protected, false},
        {"skipTaskbar", &WindowConfig::skip_taskbar, false},
        {"noRedirectionBitmap", &WindowConfig::no_redirection_bitmap, false},
        {"hiddenTitle", &WindowConfig::hidden_title, false},
        {"acceptFirstMouse", &WindowConfig::accept_first_mouse, false},
        {"shadow", &WindowConfig::shadow, true},
        {"incognito", &WindowConfig::incognito, false},
        {"zoomHotkeysEnabled", &WindowConfig::zoom_hotkeys_enabled, false},
        {"browserExtensionsEnabled", &WindowConfig::browser_extensions_enabled, false},
        {"useHttpsScheme", &WindowConfig::use_https_scheme, false},
        {"javascriptDisabled", &WindowConfig::javascript_disabled, false},
        {"allowLinkPreview", &WindowConfig::allow_link_preview, true},
        {"disableInputAccessoryView", &WindowConfig::disable_input_accessory_view, false},
        {"limitNavigationsToAppBoundDomains", &WindowConfig::limit_navigations_to_app_bound_domains, false},
        {"generalAutofillEnabled", &WindowConfig::general_autofill_enabled, true},
    };
    for (const Flag& f : flags) {
        EXPECT_EQ(c.*f.member, f.expected) << f.key;
        // The key reaches the field it names: writing the opposite flips it.
        const auto flipped = parse_window_config(json{{f.key, !f.expected}});
        ASSERT_TRUE(flipped) << f.key << ": " << flipped.error().message;
        // A key wired to the wrong field would leave this one at its default.
        EXPECT_EQ((*flipped).*f.member, !f.expected) << f.key;
    }
}

// After the six expected differences are undone, the whole records must be equal, so a change to
// any further field of the main window fails here.
TEST(WindowConfigParse, MainWindowDiffersFromDefaultsInSixFields) {
    WindowConfig main = main_window_config("https://app.example/app/");
    EXPECT_EQ(main.title, "Brintle");
    EXPECT_EQ(main.url, WebviewUrl(ExternalUrl{"https://app.example/app/"}));
    EXPECT_EQ(main.width, 1200);
    EXPECT_EQ(main.height, 800);
    EXPECT_EQ(main.min_width, 900);
    EXPECT_EQ(main.min_height, 600);
    EXPECT_EQ(main.label, "main");

    const WindowConfig defaults;
    main.title = defaults.title;
    main.url = defaults.url;
    main.width = defaults.width;
    main.height = defaults.height;
    main.min_width.reset();
    main.min_height.reset();
    EXPECT_EQ(main, defaults);
}

// One record that must parse, with a function that inspects the fields it cares about.
struct Accepted {
    const char* text;
    std::function<void(const WindowConfig&)> check;
};

TEST(WindowConfigParse, AcceptsEverySpellingAndValueForm) {
    // Ends in 255 to cover the top of the byte range. The first case captures it by reference, so
    // it has to outlive the table.
    const std::array<std::uint8_t, 16> id{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
    // Short colours double each digit: `#f0a8` gives ff, 00, aa and 88, that is 255, 0, 170 and
    // 136. A missing alpha means 255 in every form. The Kelvin sign row shows that ignoring case
    // covers Unicode, since that sign lowercases to an ordinary k. For `preventOverflow`, true
    // means a margin of zero, while false and null both leave it unset.
    const Accepted cases[] = {
        // Kebab spellings reach the same fields as the camel ones.
        {R"({"min-width": 900, "user-agent": "UA", "drag-drop-enabled": false, "always-on-top": true,
             "title-bar-style": "overlay", "proxy-url": "http://127.0.0.1:8080",
             "data-store-identifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255]})",
         [&](const WindowConfig& c) {
             EXPECT_EQ(c.min_width, 900);
             EXPECT_EQ(c.user_agent, "UA");
             EXPECT_FALSE(c.drag_drop_enabled);
             EXPECT_TRUE(c.always_on_top);
             EXPECT_EQ(c.title_bar_style, TitleBarStyle::Overlay);
             EXPECT_EQ(c.proxy_url, "http://127.0.0.1:8080");
             EXPECT_EQ(c.data_store_identifier, id);
         }},
        {R"({"disableInputAccessoryView": true})",
         [](const WindowConfig& c) { EXPECT_TRUE(c.disable_input_accessory_view); }},
        {R"({"disable-input-accessory-view": true})",
         [](const WindowConfig& c) { EXPECT_TRUE(c.disable_input_accessory_view); }},
        {R"({"disable_input_accessory_view": true})",
         [](const WindowConfig& c) { EXPECT_TRUE(c.disable_input_accessory_view); }},
        {R"({"windowClassname": "brintle"})", [](const WindowConfig& c) { EXPECT_EQ(c.window_classname, "brintle"); }},

        // url: external, custom scheme or app path, by whether it is an absolute URL.
        {R"({"url": "https://h.example/app/"})",
         [](const WindowConfig& c) { EXPECT_EQ(c.url, WebviewUrl(ExternalUrl{"https://h.example/app/"})); }},
        {R"({"url": "HTTP://h.example/"})",
         [](const WindowConfig& c) { EXPECT_EQ(c.url, WebviewUrl(ExternalUrl{"HTTP://h.example/"})); }},
        {R"({"url": "brintle-app://localhost/x"})",
         [](const WindowConfig& c) { EXPECT_EQ(c.url, WebviewUrl(CustomSchemeUrl{"brintle-app://localhost/x"})); }},
        {R"({"url": "httpss://h/"})",
         [](const WindowConfig& c) { EXPECT_EQ(c.url, WebviewUrl(CustomSchemeUrl{"httpss://h/"})); }},
        {R"({"url": "pages/start.html"})",
         [](const WindowConfig& c) { EXPECT_EQ(c.url, WebviewUrl(AppPath{"pages/start.html"})); }},
        {R"({"url": "/a:b"})", [](const WindowConfig& c) { EXPECT_EQ(c.url, WebviewUrl(AppPath{"/a:b"})); }},
        {R"({"url": "1x:y"})", [](const WindowConfig& c) { EXPECT_EQ(c.url, WebviewUrl(AppPath{"1x:y"})); }},

        // theme and titleBarStyle ignore letter case; unknown words fall back.
        {R"({"theme": "DARK"})", [](const WindowConfig& c) { EXPECT_EQ(c.theme, Theme::Dark); }},
        {R"({"theme": "blue"})", [](const WindowConfig& c) { EXPECT_EQ(c.theme, Theme::Light); }},
        {R"({"theme": "darker"})", [](const WindowConfig& c) { EXPECT_EQ(c.theme, Theme::Light); }},
        {R"({"theme": "DAR\u212A"})", [](const WindowConfig& c) { EXPECT_EQ(c.theme, Theme::Dark); }},  // Kelvin sign
        {R"({"theme": null})", [](const WindowConfig& c) { EXPECT_EQ(c.theme, std::nullopt); }},
        {R"({"titleBarStyle": "OVERLAY"})",
         [](const WindowConfig& c) { EXPECT_EQ(c.title_bar_style, TitleBarStyle::Overlay); }},
        {R"({"titleBarStyle": "Transparent"})",
         [](const WindowConfig& c) { EXPECT_EQ(c.title_bar_style, TitleBarStyle::Transparent); }},
        {R"({"titleBarStyle": "x"})",
         [](const WindowConfig& c) { EXPECT_EQ(c.title_bar_style, TitleBarStyle::Visible); }},

        {R"({"preventOverflow": false})", [](const WindowConfig& c) { EXPECT_EQ(c.prevent_overflow, std::nullopt); }},
        {R"({"preventOverflow": null})", [](const WindowConfig& c) { EXPECT_EQ(c.prevent_overflow, std::nullopt); }},
        {R"({"preventOverflow": true})", [](const WindowConfig& c) { EXPECT_EQ(c.prevent_overflow, Margin{}); }},
        {R"({"prevent-overflow": {"width": 10, "height": 20}})",
         [](const WindowConfig& c) { EXPECT_EQ(c.prevent_overflow, (Margin{10, 20})); }},

        {R"({"backgroundColor": "#f0a"})",
         [](const WindowConfig& c) { EXPECT_EQ(c.background_color, (Color{255, 0, 170, 255})); }},
        {R"({"backgroundColor": "#f0a8"})",
         [](const WindowConfig& c) { EXPECT_EQ(c.background_color, (Color{255, 0, 170, 136})); }},
        {R"({"backgroundColor": "#FF8001"})",
         [](const WindowConfig& c) { EXPECT_EQ(c.background_color, (Color{255, 128, 1, 255})); }},
        {R"({"backgroundColor": "#ff800180"})",
         [](const WindowConfig& c) { EXPECT_EQ(c.background_color, (Color{255, 128, 1, 128})); }},
        {R"({"backgroundColor": [1, 2, 3]})",
         [](const WindowConfig& c) { EXPECT_EQ(c.background_color, (Color{1, 2, 3, 255})); }},
        {R"({"backgroundColor": [1, 2, 3, 0]})",
         [](const WindowConfig& c) { EXPECT_EQ(c.background_color, (Color{1, 2, 3, 0})); }},
        {R"({"backgroundColor": {"red": 1, "green": 2, "blue": 3}})",
         [](const WindowConfig& c) { EXPECT_EQ(c.background_color, (Color{1, 2, 3, 255})); }},
        {R"({"backgroundColor": {"red": 1, "green": 2, "blue": 3, "alpha": 4}})",
         [](const WindowConfig& c) { EXPECT_EQ(c.background_color, (Color{1, 2, 3, 4})); }},

        {R"({"x": null, "y": 2.5, "devtools": false, "trafficLightPosition": {"x": 1, "y": 2.5}})",
         [](const WindowConfig& c) {
             // Null leaves an optional number unset, and fractions are kept.
             EXPECT_EQ(c.x, std::nullopt);
             EXPECT_EQ(c.y, 2.5);
             // An explicit false counts as a value; an unset optional would not compare equal to
             // it.
             EXPECT_EQ(c.devtools, false);
             EXPECT_EQ(c.traffic_light_position, (LogicalPosition{1, 2.5}));
         }},
        {R"({"backgroundThrottling": "suspend", "scrollBarStyle": "fluentOverlay", "windowEffects": {"effects": ["blur"]}})",
         [](const WindowConfig& c) {
             EXPECT_EQ(c.background_throttling, BackgroundThrottling::Suspend);
             EXPECT_EQ(c.scroll_bar_style, ScrollBarStyle::FluentOverlay);
             // The effects are kept as the JSON that was given, not turned into a type of their
             // own.
             EXPECT_EQ(c.window_effects, json::parse(R"({"effects": ["blur"]})"));
         }},
    };
    for (const Accepted& t : cases) {
        SCOPED_TRACE(t.text);
        const auto from_text = parse_window_config_text(t.text);
        ASSERT_TRUE(from_text) << from_text.error().message;
        t.check(*from_text);
        // The same record again through the object entry point, which must give an equal
        // configuration in every field and not only in those `check` looks at.
        const auto from_object = parse_window_config(json::parse(t.text));
        ASSERT_TRUE(from_object) << from_object.error().message;
        EXPECT_EQ(*from_object, *from_text);
    }
}

// One record that must be refused, with the exact message.
struct Refused {
    const char* text;
    const char* message;
    // Faults a parsed object cannot show (a key repeated verbatim), or whose
    // report depends on the document order of several keys.
    bool text_only = false;
};

// Keys are case-sensitive, and not each one has every spelling: `window-classname` and `min_width`
// are unknown although similar forms of other keys work. Two spellings of one key count as a
// duplicate, reported under the camel name. Null is refused for a plain boolean such as `center`,
// while optional fields such as `theme` take it. `backgroundThrottling` compares its words with
// case, unlike `theme`.
TEST(WindowConfigParse, RefusesTheWholeRecord) {
    const Refused cases[] = {
        {R"({"window-classname": "x"})", "unknown field `window-classname`"},
        {R"({"title": "ok", "foo": 1})", "unknown field `foo`"},
        {R"({"Width": 1})", "unknown field `Width`"},
        {R"({"min_width": 1})", "unknown field `min_width`"},
        {R"({"minWidth": 1, "minWidth": 1})", "duplicate field `minWidth`", true},
        {R"({"minWidth": 1, "min-width": 2})", "duplicate field `minWidth`"},
        {R"({"disable_input_accessory_view": true, "disable-input-accessory-view": true})",
         "duplicate field `disableInputAccessoryView`"},
        // The first occurrence is read before the repeat is noticed.
        {R"({"width": 3, "width": "x"})", "duplicate field `width`", true},
        {R"({"width": "x", "width": 3})", "invalid type for `width`: expected a number", true},
        {R"({"width": "800"})", "invalid type for `width`: expected a number"},
        {R"({"url": 5})", "invalid type for `url`: expected a string"},
        {R"({"center": null})", "invalid type for `center`: expected a boolean"},
        {R"({"theme": 1})", "invalid type for `theme`: expected a string"},
        {R"({"preventOverflow": {"width": 1.5, "height": 2}})",
         "invalid value for `preventOverflow`: expected a boolean or an object with whole numbers `width` and "
         "`height`"},
        {R"({"preventOverflow": {"width": 1}})",
         "invalid value for `preventOverflow`: expected a boolean or an object with whole numbers `width` and "
         "`height`"},
        {R"({"backgroundThrottling": "Suspend"})",
         "invalid value for `backgroundThrottling`: expected \"disabled\", \"suspend\" or \"throttle\""},
        {R"({"dataStoreIdentifier": [1, 2, 3]})",
         "invalid value for `dataStoreIdentifier`: expected an array of 16 numbers 0-255"},
        {R"({"proxyUrl": "//proxy.example:8080"})", "invalid value for `proxyUrl`: expected an absolute URL"},
        {"[]", "invalid type: expected a window configuration object"},
        {"null", "invalid type: expected a window configuration object"},
    };
    for (const Refused& t : cases) {
        SCOPED_TRACE(t.text);
        const auto from_text = parse_window_config_text(t.text);
        ASSERT_FALSE(from_text);
        EXPECT_EQ(from_text.error().message, t.message);
        // json::parse keeps one value per key, the last one, so `{"width": "x", "width": 3}` would
        // arrive here as a valid width of 3. Two different spellings remain two keys, which is why
        // those duplicates are checked both ways.
        if (!t.text_only) {
            const auto from_object = parse_window_config(json::parse(t.text));
            ASSERT_FALSE(from_object);
            EXPECT_EQ(from_object.error().message, t.message);
        }
    }
}

// Covers wrong digit counts, non-hex digits, a missing `#`, channels outside 0 to 255, too few
// channels, an unknown key and a bare number. `3.0` is refused too: a channel must be written as
// an integer, not merely have a whole value.
TEST(WindowConfigParse, RefusesMalformedColours) {
    for (const char* colour :
         {R"("#12")", R"("#ggg")", R"("123")", R"("#12345")", R"("")", "[1, 2, 256]", "[1, 2]", "[1, 2, 3, -1]",
          "[1, 2, 3.0]", R"({"red": 1, "green": 2})", R"({"red": 1, "green": 2, "blue": 3, "a": 4})", "5"}) {
        SCOPED_TRACE(colour);
        // Each entry is already JSON, quotes included, so it is pasted in without further quoting.
        const auto parsed = parse_window_config_text(std::string(R"({"backgroundColor": )") + colour + "}");
        ASSERT_FALSE(parsed);
        // The prefix fits both the wrong-type and the wrong-value message, so either may be
        // reported as long as the field is named.
        EXPECT_TRUE(parsed.error().message.starts_with("invalid ")) << parsed.error().message;
        EXPECT_NE(parsed.error().message.find("`backgroundColor`"), std::string::npos);
    }
}

// Syntax faults must be reported as such even when the part already read has another fault: `{"a":
// 1} x` holds an unknown field, yet the trailing text decides the message. A string that is not
// valid UTF-8 counts as malformed JSON as well.
TEST(WindowConfigParse, ReportsMalformedText) {
    for (const char* text : {"", "{", R"({"width": })", R"({"a": 1} x)", "{\"title\": \"\xff\"}"}) {
        const auto parsed = parse_window_config_text(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_TRUE(parsed.error().message.starts_with("invalid JSON: ")) << parsed.error().message;
    }
}

TEST(WindowLabel, RuleAcceptsUnicodeLettersAndNumbers) {
    // The label is a std::string rather than a C string so that a row can hold a zero byte in the
    // middle.
    struct Case {
        std::string label;
        bool valid;
    };
    // The bytes `c0 af` would decode to the permitted `/` in a lax decoder, so the rule needs
    // strict UTF-8. The accent row is refused because its U+0301 is a separate mark; a precomposed
    // accented letter is a single letter and passes. An empty label satisfies the rule.
    const Case cases[] = {
        {"main", true},
        {"Main2", true},
        {"a-b/c:d_e", true},
        {"fenêtre", true},
        {"окно", true},
        {"窓", true},
        {"\u0663", true},  // Arabic-Indic digit three
        {"\u216B", true},  // Roman numeral twelve, a letter-like number
        {"\u00BD", true},  // vulgar fraction one half, another number
        {"", true},
        {"a b", false},
        {"a.b", false},
        {"\U0001F600", false},  // emoji
        {"e\u0301", false},     // a combining accent is neither letter nor number
        {"\xff", false},
        {"ab\xc3", false},    // cut-off sequence
        {"\xc0\xaf", false},  // overlong '/'
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_label(c.label), c.valid) << '"' << c.label << '"';
}

// The first two labels pass both checks. The empty one is treated like any other, valid as long as
// no open window has it.
TEST(WindowLabel, NewWindowChecksRuleThenUniqueness) {
    // The transparent comparison lets `contains` take a string_view without building a string.
    const std::set<std::string, std::less<>> open{"main"};
    const auto taken = [&](std::string_view label) { return open.contains(label); };

    EXPECT_TRUE(check_new_window("second", taken));
    EXPECT_TRUE(check_new_window("", taken));

    const auto duplicate = check_new_window("main", taken);
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message, "a window with label `main` already exists");

    // This callback claims every label is taken, so the character rule's message can only appear
    // if that rule is checked first.
    const auto invalid = check_new_window("my window", [](std::string_view) { return true; });
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message,
              "runtime error: Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
}

// The setup message puts its own prefix before the error's text unchanged. The label-taken error
// carries no `runtime error:` part, unlike the two creation errors, so a prefix added in common
// code would show up here.
TEST(WindowLabel, ErrorTextsAreExact) {
    EXPECT_EQ(window_creation_error().message, "runtime error: failed to create window");
    EXPECT_EQ(webview_creation_error("no GL").message, "runtime error: failed to create webview: no GL");
    EXPECT_EQ(setup_failure_message(window_creation_error()),
              "Failed to setup app: runtime error: failed to create window");
    EXPECT_EQ(setup_failure_message(label_taken_error("main")),
              "Failed to setup app: a window with label `main` already exists");
}

}  // namespace
}  // namespace brintle::config
