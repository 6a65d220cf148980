/*
 * Turns a JSON window record into a WindowConfig, or refuses it at the first error met. Both parse
 * functions reduce their input to a list of key and value entries and hand it to parse_entries.
 * That walk finds each key's row in kFields, marks the row as seen and calls its setter, which for
 * most fields forwards to the read overload for the member's type. Fields without an entry keep
 * their WindowConfig defaults. Errors about a known field quote its camel-case key, whichever
 * spelling the record used.
 */
#include "config/window_config.h"

#include "base/url.h"

#include <climits>
#include <cstddef>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace brintle::config {
namespace {

using base::Result;
using nlohmann::json;

constexpr base::ErrorKind kKind = base::ErrorKind::WindowConfig;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The scheme of text that parses as an absolute URL, else nothing.
std::optional<std::string> absolute_url_scheme(std::string_view text) {
    auto url = base::parse_url(text);
    if (!url) return std::nullopt;
    return url->scheme();
}

// Case-insensitive in the Unicode sense (simple case mapping per code point),
// against a word written in ASCII lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    // ICU's U8_NEXT works with signed 32-bit offsets, so longer text can't be walked and counts as
    // no match.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    std::size_t w = 0;
    while (i < length) {
        UChar32 c = 0;
        // U8_NEXT moves i past one code point and makes c negative on ill-formed UTF-8, which then
        // counts as a mismatch. The test of w against the word's size must stay ahead of the
        // indexing, or text longer than the word would read past its end. Mapping by code point
        // means the Kelvin sign U+212A lowers to k and matches the last letter of "dark".
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || w == lower_word.size() || u_tolower(c) != static_cast<UChar32>(lower_word[w])) {
            return false;
        }
        ++w;
    }
    // Text that stops early has matched so far but is still refused: "dar" leaves w at 3 while
    // "dark" has size 4.
    return w == lower_word.size();
}

std::string quoted(std::string_view key) { return "`" + std::string(key) + "`"; }

// Reports a value whose own JSON type is wrong. A value of an accepted type with bad contents,
// such as an object with a missing member, goes to invalid_value.
std::unexpected<base::Error> invalid_type(std::string_view key, std::string_view expected) {
    return base::fail(kKind, "invalid type for " + quoted(key) + ": expected " + std::string(expected));
}
std::unexpected<base::Error> invalid_value(std::string_view key, std::string_view expected) {
    return base::fail(kKind, "invalid value for " + quoted(key) + ": expected " + std::string(expected));
}

// A JSON integer (never a fraction, even 1.0) within [low, high].
std::optional<std::int64_t> whole_number(const json& v, std::int64_t low, std::int64_t high) {
    std::int64_t n = 0;
    // The unsigned case has to come first because is_number_integer is also true for unsigned
    // values. Read as signed, 2^63 would wrap to a negative number, so anything above INT64_MAX is
    // refused before the cast.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        n = static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
        n = v.get<std::int64_t>();
    } else {
        return std::nullopt;
    }
    if (n < low || n > high) return std::nullopt;
    return n;
}

// The range check makes the narrowing cast lossless: 256 and -1 give nothing instead of wrapping
// to 0 and 255.
std::optional<std::uint8_t> byte_value(const json& v) {
    const auto n = whole_number(v, 0, 255);
    if (!n) return std::nullopt;
    return static_cast<std::uint8_t>(*n);
}

// Whether every member of `object` is one of `names`: nested records refuse
// stray keys as the record itself does.
bool has_only(const json& object, std::initializer_list<std::string_view> names) {
    // An empty object passes, so callers must check for required members themselves.
    for (const auto& [name, value] : object.items()) {
        bool known = false;
        for (auto n : names) known = known || name == n;
        if (!known) return false;
    }
    return true;
}

// --- readers, one per value form ------------------------------------------

Result<void> read(const json& v, std::string_view key, bool& out) {
    // Nothing is converted: 1 and "true" are refused, and out keeps its value.
    if (!v.is_boolean()) return invalid_type(key, "a boolean");
    out = v.get<bool>();
    return {};
}

// Takes integers and fractions alike and checks no range, so the sign and size of a number are
// left to whoever uses the field.
Result<void> read(const json& v, std::string_view key, double& out) {
    if (!v.is_number()) return invalid_type(key, "a number");
    out = v.get<double>();
    return {};
}

Result<void> read(const json& v, std::string_view key, std::string& out) {
    if (!v.is_string()) return invalid_type(key, "a string");
    out = v.get<std::string>();
    return {};
}

// The text becomes the path as it stands; the disk is not consulted.
Result<void> read(const json& v, std::string_view key, std::filesystem::path& out) {
    if (!v.is_string()) return invalid_type(key, "a path string");
    out = v.get<std::string>();
    return {};
}

// No string is refused here, since text that is not an absolute URL is classified as an AppPath.
Result<void> read(const json& v, std::string_view key, WebviewUrl& out) {
    if (!v.is_string()) return invalid_type(key, "a string");
    out = classify_webview_url(v.get_ref<const std::string&>());
    return {};
}

Result<void> read(const json& v, std::string_view key, Theme& out) {
    if (!v.is_string()) return invalid_type(key, "a string");
    // Every word other than "dark" in some letter case gives Light, so a misspelling is not an
    // error.
    out = equals_ignoring_case(v.get_ref<const std::string&>(), "dark") ? Theme::Dark : Theme::Light;
    return {};
}

Result<void> read(const json& v, std::string_view key, TitleBarStyle& out) {
    if (!v.is_string()) return invalid_type(key, "a string");
    const auto& text = v.get_ref<const std::string&>();
    // An unknown word falls back to Visible without an error, unlike the throttling and scroll bar
    // readers below.
    out = equals_ignoring_case(text, "transparent") ? TitleBarStyle::Transparent
          : equals_ignoring_case(text, "overlay")   ? TitleBarStyle::Overlay
                                                    : TitleBarStyle::Visible;
    return {};
}

Result<void> read(const json& v, std::string_view key, BackgroundThrottling& out) {
    if (!v.is_string()) return invalid_type(key, "a string");
    const auto& text = v.get_ref<const std::string&>();
    // These words are compared exactly, so "Suspend" with a capital is refused.
    if (text == "disabled") {
        out = BackgroundThrottling::Disabled;
    } else if (text == "suspend") {
        out = BackgroundThrottling::Suspend;
    } else if (text == "throttle") {
        out = BackgroundThrottling::Throttle;
    } else {
        return invalid_value(key, "\"disabled\", \"suspend\" or \"throttle\"");
    }
    return {};
}

Result<void> read(const json& v, std::string_view key, ScrollBarStyle& out) {
    if (!v.is_string()) return invalid_type(key, "a string");
    const auto& text = v.get_ref<const std::string&>();
    // Letter case counts here too: "fluentoverlay" is refused.
    if (text == "default") {
        out = ScrollBarStyle::Default;
    } else if (text == "fluentOverlay") {
        out = ScrollBarStyle::FluentOverlay;
    } else {
        return invalid_value(key, "\"default\" or \"fluentOverlay\"");
    }
    return {};
}

Result<void> read(const json& v, std::string_view key, LogicalPosition& out) {
    constexpr std::string_view kExpected = "an object with numbers `x` and `y`";
    if (!v.is_object()) return invalid_type(key, kExpected);
    const auto x = v.find("x");
    const auto y = v.find("y");
    // Both iterators are compared with end() before they are dereferenced, so the order of these
    // tests matters. A stray member, a missing coordinate and a non-number all end in the same
    // error.
    if (!has_only(v, {"x", "y"}) || x == v.end() || y == v.end() || !x->is_number() || !y->is_number()) {
        return invalid_value(key, kExpected);
    }
    out = {x->get<double>(), y->get<double>()};
    return {};
}

// Accepted colour spellings: "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" (hex
// digits of either case); [r, g, b] and [r, g, b, a]; {"red", "green",
// "blue", "alpha"} with alpha optional. Components are whole numbers 0-255 and
// a missing alpha is opaque.
Result<void> read(const json& v, std::string_view key, Color& out) {
    constexpr std::string_view kExpected =
        "a colour: \"#rgb\", \"#rgba\", \"#rrggbb\", \"#rrggbbaa\", [r, g, b, a?] or "
        "{red, green, blue, alpha?} with components 0-255";
    if (v.is_string()) {
        const auto& text = v.get_ref<const std::string&>();
        if (text.empty() || text[0] != '#') return invalid_value(key, kExpected);
        const std::size_t digits = text.size() - 1;
        if (digits != 3 && digits != 4 && digits != 6 && digits != 8) return invalid_value(key, kExpected);
        // The fourth slot starts at 255 and is overwritten only when the text brings a fourth
        // component.
        std::array<std::uint8_t, 4> parts{0, 0, 0, 255};
        // Three or four digits mean one digit per component, six or eight mean two. Either way
        // digits / width is 3 or 4, which keeps part within the array.
        const std::size_t width = digits <= 4 ? 1 : 2;
        for (std::size_t part = 0; part < digits / width; ++part) {
            unsigned value = 0;
            for (std::size_t d = 0; d < width; ++d) {
                // The leading 1 skips the '#'. In "#1e90ff", part 1 with width 2 reads text[3] and
                // text[4], '9' and '0', which make 9 * 16 + 0 = 144.
                const char c = ascii_lower(text[1 + part * width + d]);
                const int nibble = is_ascii_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
                if (nibble < 0) return invalid_value(key, kExpected);
                value = value * 16 + static_cast<unsigned>(nibble);
            }
            // A single digit stands for the byte with both halves equal (f is ff).
            parts[part] = static_cast<std::uint8_t>(width == 1 ? value * 17 : value);
        }
        out = {parts[0], parts[1], parts[2], parts[3]};
        return {};
    }
    if (v.is_array()) {
        // The length is settled before the loop, which indexes parts by the array's own size.
        if (v.size() != 3 && v.size() != 4) return invalid_value(key, kExpected);
        std::array<std::uint8_t, 4> parts{0, 0, 0, 255};
        for (std::size_t i = 0; i < v.size(); ++i) {
            const auto b = byte_value(v[i]);
            if (!b) return invalid_value(key, kExpected);
            parts[i] = *b;
        }
        out = {parts[0], parts[1], parts[2], parts[3]};
        return {};
    }
    if (v.is_object()) {
        if (!has_only(v, {"red", "green", "blue", "alpha"})) return invalid_value(key, kExpected);
        std::array<std::uint8_t, 4> parts{0, 0, 0, 255};
        // The names stand in the order of the slots in parts, so index i serves for both.
        constexpr std::array<const char*, 4> kNames{"red", "green", "blue", "alpha"};
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            const auto it = v.find(kNames[i]);
            if (it == v.end()) {
                // Only alpha, at index 3, may be absent. Leaving the loop here keeps the preset
                // 255, while a missing red, green or blue refuses the colour.
                if (i == 3) break;
                return invalid_value(key, kExpected);
            }
            const auto b = byte_value(*it);
            if (!b) return invalid_value(key, kExpected);
            parts[i] = *b;
        }
        out = {parts[0], parts[1], parts[2], parts[3]};
        return {};
    }
    return invalid_type(key, kExpected);
}

// Bytes are written as they are checked, so a bad element leaves the earlier ones in out. The
// optional overload below reads into a temporary, which keeps such a partial result away from the
// configuration.
Result<void> read(const json& v, std::string_view key, std::array<std::uint8_t, 16>& out) {
    constexpr std::string_view kExpected = "an array of 16 numbers 0-255";
    if (!v.is_array()) return invalid_type(key, kExpected);
    if (v.size() != out.size()) return invalid_value(key, kExpected);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = byte_value(v[i]);
        if (!b) return invalid_value(key, kExpected);
        out[i] = *b;
    }
    return {};
}

// Copies a value of any form and cannot report an error. Through the optional overload a null
// never arrives here, as it clears the field first.
Result<void> read(const json& v, std::string_view, json& out) {
    out = v;
    return {};
}

// Optional fields take null as unset.
template <typename T>
Result<void> read(const json& v, std::string_view key, std::optional<T>& out) {
    // Fields that are not optional go straight to their own reader, where null is a type error;
    // for these fields it means unset.
    if (v.is_null()) {
        out.reset();
        return {};
    }
    // The value is read into a local and moved over only on success, so a refused value leaves out
    // unchanged.
    T value{};
    if (auto r = read(v, key, value); !r) return r;
    out = std::move(value);
    return {};
}

// --- setters: the per-field step of the key table ---------------------------

using Setter = Result<void> (*)(const json& value, std::string_view key, WindowConfig& config);

// Member is a pointer to a WindowConfig member, and that member's type picks the read overload at
// compile time. Each instantiation is a plain function that fits Setter, so a new field of a known
// type needs only a row in kFields. For example, &C::min_width selects the optional overload with
// T as double.
template <auto Member>
Result<void> assign(const json& value, std::string_view key, WindowConfig& config) {
    return read(value, key, config.*Member);
}

// Null and false both clear the field, true sets a margin of zero, and an object must give both
// numbers: {"width": 20} alone is refused. These several forms are why the field has its own
// setter in place of assign.
Result<void> set_prevent_overflow(const json& v, std::string_view key, WindowConfig& config) {
    constexpr std::string_view kExpected = "a boolean or an object with whole numbers `width` and `height`";
    if (v.is_null()) {
        config.prevent_overflow.reset();
        return {};
    }
    if (v.is_boolean()) {
        config.prevent_overflow = v.get<bool>() ? std::optional<Margin>(Margin{}) : std::nullopt;
        return {};
    }
    if (!v.is_object()) return invalid_type(key, kExpected);
    const auto w = v.find("width");
    const auto h = v.find("height");
    if (!has_only(v, {"width", "height"}) || w == v.end() || h == v.end()) return invalid_value(key, kExpected);
    // The upper bound of INT_MAX makes the casts to int below lossless. Negative and fractional
    // margins yield nothing and are refused.
    const auto width = whole_number(*w, 0, INT_MAX);
    const auto height = whole_number(*h, 0, INT_MAX);
    if (!width || !height) return invalid_value(key, kExpected);
    config.prevent_overflow = Margin{static_cast<int>(*width), static_cast<int>(*height)};
    return {};
}

Result<void> set_proxy_url(const json& v, std::string_view key, WindowConfig& config) {
    std::optional<std::string> url;
    // The text stays in a local until it has passed the URL check, so a bad value never reaches
    // config. Null leaves url empty, skips the check and clears the field.
    if (auto r = read(v, key, url); !r) return r;
    if (url && !absolute_url_scheme(*url)) return invalid_value(key, "an absolute URL");
    config.proxy_url = std::move(url);
    return {};
}

// Which spellings a key has besides its lower-camel-case one.
enum class Spellings {
    kKebab,         // minWidth, min-width (single words have only the one form)
    kCamelOnly,     // windowClassname
    kKebabAndSnake  // disableInputAccessoryView, -kebab-, _snake_
};

// One row of the key table. The key is the camel-case name from which the other spellings are
// derived, and the row's index in kFields also identifies the field when duplicates are tracked.
struct Field {
    std::string_view key;
    Spellings spellings;
    Setter set;
};

using C = WindowConfig;
// The configuration vocabulary, in the declared order of the fields.
constexpr std::array kFields{
    Field{"label", Spellings::kKebab, &assign<&C::label>},
    Field{"create", Spellings::kKebab, &assign<&C::create>},
    Field{"url", Spellings::kKebab, &assign<&C::url>},
    Field{"userAgent", Spellings::kKebab, &assign<&C::user_agent>},
    Field{"dragDropEnabled", Spellings::kKebab, &assign<&C::drag_drop_enabled>},
    Field{"center", Spellings::kKebab, &assign<&C::center>},
    Field{"x", Spellings::kKebab, &assign<&C::x>},
    Field{"y", Spellings::kKebab, &assign<&C::y>},
    Field{"width", Spellings::kKebab, &assign<&C::width>},
    Field{"height", Spellings::kKebab, &assign<&C::height>},
    Field{"minWidth", Spellings::kKebab, &assign<&C::min_width>},
    Field{"minHeight", Spellings::kKebab, &assign<&C::min_height>},
    Field{"maxWidth", Spellings::kKebab, &assign<&C::max_width>},
    Field{"maxHeight", Spellings::kKebab, &assign<&C::max_height>},
    Field{"preventOverflow", Spellings::kKebab, &set_prevent_overflow},
    Field{"resizable", Spellings::kKebab, &assign<&C::resizable>},
    Field{"maximizable", Spellings::kKebab, &assign<&C::maximizable>},
    Field{"minimizable", Spellings::kKebab, &assign<&C::minimizable>},
    Field{"closable", Spellings::kKebab, &assign<&C::closable>},
    Field{"title", Spellings::kKebab, &assign<&C::title>},
    Field{"fullscreen", Spellings::kKebab, &assign<&C::fullscreen>},
    Field{"focus", Spellings::kKebab, &assign<&C::focus>},
    Field{"focusable", Spellings::kKebab, &assign<&C::focusable>},
    Field{"transparent", Spellings::kKebab, &assign<&C::transparent>},
    Field{"maximized", Spellings::kKebab, &assign<&C::maximized>},
    Field{"visible", Spellings::kKebab, &assign<&C::visible>},
    Field{"decorations", Spellings::kKebab, &assign<&C::decorations>},
    Field{"alwaysOnBottom", Spellings::kKebab, &assign<&C::always_on_bottom>},
    Field{"alwaysOnTop", Spellings::kKebab, &assign<&C::always_on_top>},
    Field{"visibleOnAllWorkspaces", Spellings::kKebab, &assign<&C::visible_on_all_workspaces>},
    Field{"contentProtected", Spellings::kKebab, &assign<&C::content_protected>},
    Field{"skipTaskbar", Spellings::kKebab, &assign<&C::skip_taskbar>},
    Field{"windowClassname", Spellings::kCamelOnly, &assign<&C::window_classname>},
    Field{"noRedirectionBitmap", Spellings::kKebab, &assign<&C::no_redirection_bitmap>},
    Field{"theme", Spellings::kKebab, &assign<&C::theme>},
    Field{"titleBarStyle", Spellings::kKebab, &assign<&C::title_bar_style>},
    Field{"trafficLightPosition", Spellings::kKebab, &assign<&C::traffic_light_position>},
    Field{"hiddenTitle", Spellings::kKebab, &assign<&C::hidden_title>},
    Field{"acceptFirstMouse", Spellings::kKebab, &assign<&C::accept_first_mouse>},
    Field{"tabbingIdentifier", Spellings::kKebab, &assign<&C::tabbing_identifier>},
    Field{"additionalBrowserArgs", Spellings::kKebab, &assign<&C::additional_browser_args>},
    Field{"shadow", Spellings::kKebab, &assign<&C::shadow>},
    Field{"windowEffects", Spellings::kKebab, &assign<&C::window_effects>},
    Field{"incognito", Spellings::kKebab, &assign<&C::incognito>},
    Field{"parent", Spellings::kKebab, &assign<&C::parent>},
    Field{"proxyUrl", Spellings::kKebab, &set_proxy_url},
    Field{"zoomHotkeysEnabled", Spellings::kKebab, &assign<&C::zoom_hotkeys_enabled>},
    Field{"browserExtensionsEnabled", Spellings::kKebab, &assign<&C::browser_extensions_enabled>},
    Field{"useHttpsScheme", Spellings::kKebab, &assign<&C::use_https_scheme>},
    Field{"devtools", Spellings::kKebab, &assign<&C::devtools>},
    Field{"backgroundColor", Spellings::kKebab, &assign<&C::background_color>},
    Field{"backgroundThrottling", Spellings::kKebab, &assign<&C::background_throttling>},
    Field{"javascriptDisabled", Spellings::kKebab, &assign<&C::javascript_disabled>},
    Field{"allowLinkPreview", Spellings::kKebab, &assign<&C::allow_link_preview>},
    Field{"disableInputAccessoryView", Spellings::kKebabAndSnake, &assign<&C::disable_input_accessory_view>},
    Field{"dataDirectory", Spellings::kKebab, &assign<&C::data_directory>},
    Field{"dataStoreIdentifier", Spellings::kKebab, &assign<&C::data_store_identifier>},
    Field{"scrollBarStyle", Spellings::kKebab, &assign<&C::scroll_bar_style>},
    Field{"limitNavigationsToAppBoundDomains", Spellings::kKebab, &assign<&C::limit_navigations_to_app_bound_domains>},
    Field{"activityName", Spellings::kKebab, &assign<&C::activity_name>},
    Field{"createdByActivityName", Spellings::kKebab, &assign<&C::created_by_activity_name>},
    Field{"requestedBySceneIdentifier", Spellings::kKebab, &assign<&C::requested_by_scene_identifier>},
    Field{"generalAutofillEnabled", Spellings::kKebab, &assign<&C::general_autofill_enabled>},
};

// Whether `key` is `camel` with every capital written as `separator` and its
// lower case (minWidth -> min-width).
bool is_split_spelling(std::string_view key, std::string_view camel, char separator) {
    // The camel-case name drives the loop while k tracks the position in key: a capital uses up
    // two characters of key, anything else one. For minWidth against "min-width", k reaches 3
    // after "min", 5 after "-w" and 9 at the end, which is the key's size.
    std::size_t k = 0;
    for (const char c : camel) {
        if (c >= 'A' && c <= 'Z') {
            // The length test comes first so that key[k] and key[k + 1] stay inside the key.
            if (k + 2 > key.size() || key[k] != separator || key[k + 1] != ascii_lower(c)) return false;
            k += 2;
        } else {
            if (k >= key.size() || key[k] != c) return false;
            ++k;
        }
    }
    // Leftover characters refuse the key, so "min-widths" does not match minWidth.
    return k == key.size();
}

// Returns the row's index, not the row, because parse_entries also needs it for its seen flags.
// Matching is case-sensitive, and a key that mixes separators matches nothing, as each call to
// is_split_spelling tries just one.
std::optional<std::size_t> find_field(std::string_view key) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const Field& f = kFields[i];
        if (key == f.key) return i;
        if (f.spellings != Spellings::kCamelOnly && is_split_spelling(key, f.key, '-')) return i;
        if (f.spellings == Spellings::kKebabAndSnake && is_split_spelling(key, f.key, '_')) return i;
    }
    return std::nullopt;
}

// A borrowed pair: the key's characters and the value belong to the parse function that built the
// entry and must outlive the call to parse_entries.
struct Entry {
    std::string_view key;
    const json* value;
};

// Walks the entries in the order given; the first refusal ends the walk.
Result<WindowConfig> parse_entries(std::span<const Entry> entries) {
    WindowConfig config;
    // There is one flag per row of kFields, not per spelling, so minWidth and min-width share a
    // flag.
    std::array<bool, kFields.size()> seen{};
    for (const Entry& entry : entries) {
        const auto index = find_field(entry.key);
        // With no row to take a name from, this error quotes the key as it was written.
        if (!index) return base::fail(kKind, "unknown field " + quoted(entry.key));
        const Field& field = kFields[*index];
        // The test comes before the setter, so a second value is reported as a duplicate even when
        // it is malformed, and it never overwrites the first.
        if (seen[*index]) return base::fail(kKind, "duplicate field " + quoted(field.key));
        seen[*index] = true;
        if (auto r = field.set(*entry.value, field.key, config); !r) return std::unexpected(std::move(r.error()));
    }
    return config;
}

std::unexpected<base::Error> not_an_object() {
    return base::fail(kKind, "invalid type: expected a window configuration object");
}

}  // namespace

// The scheme only decides the kind. Each kind stores the text as given, not a form rebuilt from
// the parsed URL.
WebviewUrl classify_webview_url(std::string_view text) {
    const auto scheme = absolute_url_scheme(text);
    if (!scheme) return AppPath{std::string(text)};
    if (*scheme == "https" || *scheme == "http") return ExternalUrl{std::string(text)};
    return CustomSchemeUrl{std::string(text)};
}

std::string_view theme_name(Theme theme) { return theme == Theme::Dark ? "dark" : "light"; }

// The address is wrapped as an ExternalUrl without passing through classify_webview_url, so the
// caller must supply an http or https URL.
WindowConfig main_window_config(std::string app_url) {
    WindowConfig config;
    config.title = std::string(kDefaultTitle);
    config.url = ExternalUrl{std::move(app_url)};
    config.width = 1200;
    config.height = 800;
    config.min_width = 900;
    config.min_height = 600;
    return config;
}

// The entries borrow keys and values from object. The default nlohmann object keeps its keys
// sorted, so when several fields are bad, the one reported is the first in key order, not in the
// order written.
Result<WindowConfig> parse_window_config(const json& object) {
    if (!object.is_object()) return not_an_object();
    std::vector<Entry> entries;
    entries.reserve(object.size());
    for (const auto& [key, value] : object.items()) entries.push_back({key, &value});
    return parse_entries(entries);
}

Result<WindowConfig> parse_window_config_text(std::string_view json_text) {
    // A parsed object keeps one value per key, so the record's own keys are
    // recorded in document order while parsing; a repeated key's later value
    // is dropped so the walk meets the first one and then the duplicate.
    std::vector<std::string> keys;
    std::unordered_set<std::string> seen;
    // The parser calls this for each event, and returning false makes it discard the element
    // concerned. For {"x": 1, "x": 2}, keys becomes x, x while the object keeps only 1, so the
    // walk sets x to 1 and then refuses the second x as a duplicate.
    const json::parser_callback_t record_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        // The record's own keys arrive at depth 1. Keys of nested objects are deeper and pass
        // straight through, so a repeat inside backgroundColor is not reported as a duplicate.
        if (depth != 1 || event != json::parse_event_t::key) return true;
        std::string key = parsed.get<std::string>();
        // The insertion copies the key, so it must happen before the key is moved into keys.
        const bool first = seen.insert(key).second;
        keys.push_back(std::move(key));
        return first;
    };
    json object;
    try {
        // Malformed text, empty text included, makes parse throw; the handler turns that into an
        // ordinary error result.
        object = json::parse(json_text.begin(), json_text.end(), record_keys);
    } catch (const json::exception& e) {
        return base::fail(kKind, std::string("invalid JSON: ") + e.what());
    }
    // Valid JSON of another form, such as [1] or null, parses without an exception and is refused
    // here.
    if (!object.is_object()) return not_an_object();
    std::vector<Entry> entries;
    entries.reserve(keys.size());
    for (const std::string& key : keys) {
        const auto it = object.find(key);
        if (it == object.end()) return not_an_object();  // unreachable: every recorded key is kept once
        // The entry points into keys and object, so neither may change until parse_entries has
        // returned.
        entries.push_back({key, &*it});
    }
    return parse_entries(entries);
}

}  // namespace brintle::config
