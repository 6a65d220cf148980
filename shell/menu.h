// The application menu as plain data: submenus of separators and standard
// items whose actions are fixed system actions. The toolkit translates it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/error.h"
#include "config/app_config.h"
#include "shell/context.h"
#include "shell/image.h"
#include "shell/platform.h"

namespace brintle::shell {

// Identifiers of the two submenus that installation registers with the system.
// The generator only produces "brintle-menu-<number>", so these never clash.
inline constexpr std::string_view kWindowSubmenuId = "brintle-menu-window";
inline constexpr std::string_view kHelpSubmenuId = "brintle-menu-help";

enum class StandardItemKind {
    About,
    Services,
    Hide,
    HideOthers,
    Quit,
    CloseWindow,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    ToggleFullScreen,
    Minimize,
    Zoom,
};

// A lower-case letter and its modifiers; Command is the platform's primary one.
struct KeyEquivalent {
    char key = 0;
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;

    bool operator==(const KeyEquivalent&) const = default;
};

// What the About panel shows; absent fields fall back to the system's values.
struct AboutDetails {
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> build_version;
    std::optional<std::vector<std::string>> authors;
    std::optional<std::string> comments;
    std::optional<std::string> license;
    std::optional<std::string> website;
    std::optional<std::string> website_label;
    std::optional<std::string> copyright;
    std::optional<std::string> credits;
    std::optional<Image> icon;
};

struct Separator {
    std::string id;
};

struct StandardItem {
    std::string id;
    StandardItemKind kind = StandardItemKind::About;
    std::string label;  // may hold mnemonic markers; see shown_label
    std::optional<KeyEquivalent> key;
    bool enabled = true;
    std::optional<AboutDetails> about;  // About kind only
};

struct Submenu;
using MenuItem = std::variant<Separator, StandardItem, Submenu>;

struct Submenu {
    std::string id;
    std::string title;  // may hold mnemonic markers; see shown_title
    bool enabled = true;
    std::vector<MenuItem> items;
};

struct Menu {
    std::vector<Submenu> submenus;
};

// Removes mnemonic markers: "&&" -> "&", "&x" -> "x", a trailing "&" goes.
std::string strip_mnemonics(std::string_view label);

// "<base word> <name>" with the name trimmed and its "&" doubled so that it
// survives strip_mnemonics; the base word alone for a missing or blank name.
std::string app_name_label(std::string_view base_word, std::optional<std::string_view> app_name);

inline std::string shown_label(const StandardItem& item) { return strip_mnemonics(item.label); }
inline std::string shown_title(const Submenu& submenu) { return strip_mnemonics(submenu.title); }

// The top-level submenu with this identifier, if any.
const Submenu* find_submenu(const Menu& menu, std::string_view id);

// The About details of the menu's About item, if it has one.
std::optional<AboutDetails> about_details(const Menu& menu);

// What choosing a standard item does. An item that acts on the focused
// window or its web view does nothing without one; Services and Hide Others
// have nothing to do here.
void perform_standard_action(StandardItemKind kind, Platform& platform, const AboutDetails& about,
                             const std::function<std::optional<std::string>(WindowId)>& label_of);

// The default application menu. system_app_name is the running application's
// name as the system reports it. Every element is created on the calling
// thread, which must be main_thread: anything else is a fatal stop.
Menu build_default_menu(const PackageInfo& package, const config::BundleSettings& bundle,
                        std::optional<std::string> system_app_name, std::thread::id main_thread);

}  // namespace brintle::shell
