// The settings of one window and its web view, as written under the
// configuration keys, with their defaults; and the parser for the key/value form.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace brintle::config {

// An http or https page, loaded directly.
struct ExternalUrl {
    std::string url;
    bool operator==(const ExternalUrl&) const = default;
};
// An absolute URL of any other scheme, served by one of our custom schemes.
struct CustomSchemeUrl {
    std::string url;
    bool operator==(const CustomSchemeUrl&) const = default;
};
// Not an absolute URL: a path into the app's own content.
struct AppPath {
    std::string path;
    bool operator==(const AppPath&) const = default;
};
using WebviewUrl = std::variant<ExternalUrl, CustomSchemeUrl, AppPath>;

// Sorts a `url` text into one of the three kinds by whether it is an absolute URL.
WebviewUrl classify_webview_url(std::string_view text);

enum class Theme { Light, Dark };
// The word pages see for a theme: "light" or "dark".
std::string_view theme_name(Theme theme);

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

// Margin kept free around a window that must not overflow its monitor's work
// area, in physical pixels like the work area itself.
struct Margin {
    int width = 0;
    int height = 0;
    bool operator==(const Margin&) const = default;
};

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Color&) const = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};

inline constexpr std::string_view kDefaultLabel = "main";
inline constexpr std::string_view kDefaultTitle = "Brintle";
inline constexpr std::string_view kDefaultAppPath = "index.html";

// Fields in their declared order. Sizes and positions are logical pixels.
struct WindowConfig {
    std::string label{kDefaultLabel};
    bool create = true;
    WebviewUrl url = AppPath{std::string(kDefaultAppPath)};
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    // Absent: off. Present: on, with this margin (zero for plain `true`).
    std::optional<Margin> prevent_overflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title{kDefaultTitle};
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    bool no_redirection_bitmap = false;
    // Absent: follow the system appearance.
    std::optional<Theme> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    std::optional<LogicalPosition> traffic_light_position;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    // Kept as written: no backend here draws material effects.
    std::optional<nlohmann::json> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<std::string> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<Color> background_color;
    std::optional<BackgroundThrottling> background_throttling;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool disable_input_accessory_view = false;
    std::optional<std::filesystem::path> data_directory;
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
    bool limit_navigations_to_app_bound_domains = false;
    std::optional<std::string> activity_name;
    std::optional<std::string> created_by_activity_name;
    std::optional<std::string> requested_by_scene_identifier;
    bool general_autofill_enabled = true;

    bool operator==(const WindowConfig&) const = default;
};

// The program's one window: the remote web app at 1200x800, never below 900x600.
WindowConfig main_window_config(std::string app_url);

// The key/value form. A key outside the vocabulary, a field given twice (under
// any of its spellings) or a value of the wrong form refuses the whole record.
base::Result<WindowConfig> parse_window_config(const nlohmann::json& object);
// As above from JSON text; also catches a key repeated verbatim, which a parsed
// JSON object can no longer show.
base::Result<WindowConfig> parse_window_config_text(std::string_view json_text);

}  // namespace brintle::config
