/*
 * Builds the permission vocabulary of the core plugins from fixed tables. Each plugin has one
 * table of its commands and one of those its default set allows, and kPlugins joins both to the
 * plugin's name. core_access_manifests turns each row into a manifest with an allow and a deny
 * permission per command, then adds a gathering manifest whose default set refers to the plugins'
 * default sets. The manifests say which permissions exist; the grants are a separate input to the
 * authority. Outside the tables a command has two spellings: permission_identifier uses dashes,
 * plugin_command_name keeps underscores.
 */
#include "bridge/access_manifest.h"

#include <array>
#include <span>
#include <utility>

namespace brintle::bridge {
namespace {

using Names = std::span<const std::string_view>;

// Commands alphabetical; default sets in their stored order, named by command.
constexpr std::array<std::string_view, 16> kAppCommands{"app_hide",
                                                        "app_show",
                                                        "bundle_type",
                                                        "default_window_icon",
                                                        "exit",
                                                        "fetch_data_store_identifiers",
                                                        "identifier",
                                                        "name",
                                                        "register_listener",
                                                        "remove_data_store",
                                                        "remove_listener",
                                                        "set_app_theme",
                                                        "set_dock_visibility",
                                                        "shell_version",
                                                        "supports_multiple_windows",
                                                        "version"};
// Names only 8 of the 16 commands. exit, app_hide, app_show, remove_data_store and four others
// still get their allow permission, but the default set does not include it.
constexpr std::array<std::string_view, 8> kAppDefaults{"version",         "name",
                                                       "shell_version",   "identifier",
                                                       "bundle_type",     "register_listener",
                                                       "remove_listener", "supports_multiple_windows"};

// The declared size has to equal the number of names. One name too many does not compile, but one
// too few leaves an empty string_view at the end, which plugin_manifest would turn into a
// permission called "allow-" for an empty command. The same holds for the other command tables.
constexpr std::array<std::string_view, 4> kEventCommands{"emit", "emit_to", "listen", "unlisten"};
// Holds the same four names as kEventCommands in another order. That order survives into the
// default set, since plugin_manifest appends in table order.
constexpr std::array<std::string_view, 4> kEventDefaults{"listen", "unlisten", "emit", "emit_to"};

constexpr std::array<std::string_view, 5> kImageCommands{"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::array<std::string_view, 5> kImageDefaults{"new", "from_bytes", "from_path", "rgba", "size"};

// A command added here gets its allow and deny permissions, but it joins the default set only once
// kMenuDefaults lists it too. At present all 22 commands stand in both tables.
constexpr std::array<std::string_view, 22> kMenuCommands{"append",
                                                         "create_default",
                                                         "get",
                                                         "insert",
                                                         "is_checked",
                                                         "is_enabled",
                                                         "items",
                                                         "new",
                                                         "popup",
                                                         "prepend",
                                                         "remove",
                                                         "remove_at",
                                                         "set_accelerator",
                                                         "set_as_app_menu",
                                                         "set_as_help_menu_for_nsapp",
                                                         "set_as_window_menu",
                                                         "set_as_windows_menu_for_nsapp",
                                                         "set_checked",
                                                         "set_enabled",
                                                         "set_icon",
                                                         "set_text",
                                                         "text"};
constexpr std::array<std::string_view, 22> kMenuDefaults{"new",
                                                         "append",
                                                         "prepend",
                                                         "insert",
                                                         "remove",
                                                         "remove_at",
                                                         "items",
                                                         "get",
                                                         "popup",
                                                         "create_default",
                                                         "set_as_app_menu",
                                                         "set_as_window_menu",
                                                         "text",
                                                         "set_text",
                                                         "is_enabled",
                                                         "set_enabled",
                                                         "set_accelerator",
                                                         "set_as_windows_menu_for_nsapp",
                                                         "set_as_help_menu_for_nsapp",
                                                         "is_checked",
                                                         "set_checked",
                                                         "set_icon"};

// When a path command is renamed, both tables need the new name, or the default set would refer to
// a permission that its own manifest lacks.
constexpr std::array<std::string_view, 8> kPathCommands{"basename", "dirname",   "extname", "is_absolute",
                                                        "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::array<std::string_view, 8> kPathDefaults{"resolve_directory", "resolve", "normalize", "join",
                                                        "dirname",           "extname", "basename",  "is_absolute"};

// A window command is also called close; the two stay apart by their full names,
// plugin:resources|close and plugin:window|close.
constexpr std::array<std::string_view, 1> kResourcesCommands{"close"};
constexpr std::array<std::string_view, 1> kResourcesDefaults{"close"};

// set_icon stands in this table, in the menu table and in the window table, so allow-set-icon
// exists in three manifests. An identifier says what it permits only together with the key of its
// manifest.
constexpr std::array<std::string_view, 12> kTrayCommands{"get_by_id",
                                                         "new",
                                                         "remove_by_id",
                                                         "set_icon",
                                                         "set_icon_as_template",
                                                         "set_icon_with_as_template",
                                                         "set_menu",
                                                         "set_show_menu_on_left_click",
                                                         "set_temp_dir_path",
                                                         "set_title",
                                                         "set_tooltip",
                                                         "set_visible"};
constexpr std::array<std::string_view, 12> kTrayDefaults{"new",
                                                         "get_by_id",
                                                         "remove_by_id",
                                                         "set_icon",
                                                         "set_menu",
                                                         "set_tooltip",
                                                         "set_title",
                                                         "set_visible",
                                                         "set_temp_dir_path",
                                                         "set_icon_as_template",
                                                         "set_icon_with_as_template",
                                                         "set_show_menu_on_left_click"};

// Names are written with underscores, as they appear in full command names; dashes belong only to
// the identifiers derived from them.
constexpr std::array<std::string_view, 18> kWebviewCommands{"clear_all_browsing_data",
                                                            "create_webview",
                                                            "create_webview_window",
                                                            "get_all_webviews",
                                                            "internal_toggle_devtools",
                                                            "print",
                                                            "reparent",
                                                            "set_webview_auto_resize",
                                                            "set_webview_background_color",
                                                            "set_webview_focus",
                                                            "set_webview_position",
                                                            "set_webview_size",
                                                            "set_webview_zoom",
                                                            "webview_close",
                                                            "webview_hide",
                                                            "webview_position",
                                                            "webview_show",
                                                            "webview_size"};
// The 14 commands not listed, among them create_webview, webview_close and
// clear_all_browsing_data, need a permission of their own beyond the default set.
constexpr std::array<std::string_view, 4> kWebviewDefaults{"get_all_webviews", "webview_position", "webview_size",
                                                           "internal_toggle_devtools"};

// Holds 79 of the 165 core commands and so yields 158 of the 330 permissions. The access benchmark
// counts on the total of 165: adding or removing a command in any of the command tables shifts
// which grant belongs to which command there.
constexpr std::array<std::string_view, 79> kWindowCommands{"activity_name",
                                                           "available_monitors",
                                                           "center",
                                                           "close",
                                                           "create",
                                                           "current_monitor",
                                                           "cursor_position",
                                                           "destroy",
                                                           "get_all_windows",
                                                           "hide",
                                                           "inner_position",
                                                           "inner_size",
                                                           "internal_toggle_maximize",
                                                           "is_always_on_top",
                                                           "is_closable",
                                                           "is_decorated",
                                                           "is_enabled",
                                                           "is_focused",
                                                           "is_fullscreen",
                                                           "is_maximizable",
                                                           "is_maximized",
                                                           "is_minimizable",
                                                           "is_minimized",
                                                           "is_resizable",
                                                           "is_visible",
                                                           "maximize",
                                                           "minimize",
                                                           "monitor_from_point",
                                                           "outer_position",
                                                           "outer_size",
                                                           "primary_monitor",
                                                           "request_user_attention",
                                                           "scale_factor",
                                                           "scene_identifier",
                                                           "set_always_on_bottom",
                                                           "set_always_on_top",
                                                           "set_background_color",
                                                           "set_badge_count",
                                                           "set_badge_label",
                                                           "set_closable",
                                                           "set_content_protected",
                                                           "set_cursor_grab",
                                                           "set_cursor_icon",
                                                           "set_cursor_position",
                                                           "set_cursor_visible",
                                                           "set_decorations",
                                                           "set_effects",
                                                           "set_enabled",
                                                           "set_focus",
                                                           "set_focusable",
                                                           "set_fullscreen",
                                                           "set_fullscreen_on_monitor",
                                                           "set_icon",
                                                           "set_ignore_cursor_events",
                                                           "set_max_size",
                                                           "set_maximizable",
                                                           "set_min_size",
                                                           "set_minimizable",
                                                           "set_overlay_icon",
                                                           "set_position",
                                                           "set_progress_bar",
                                                           "set_resizable",
                                                           "set_shadow",
                                                           "set_simple_fullscreen",
                                                           "set_size",
                                                           "set_size_constraints",
                                                           "set_skip_taskbar",
                                                           "set_theme",
                                                           "set_title",
                                                           "set_title_bar_style",
                                                           "set_visible_on_all_workspaces",
                                                           "show",
                                                           "start_dragging",
                                                           "start_resize_dragging",
                                                           "theme",
                                                           "title",
                                                           "toggle_maximize",
                                                           "unmaximize",
                                                           "unminimize"};
// Names 28 of the 79 commands. All twelve is_ commands are here and none of the set_ commands;
// close, create, destroy and start_dragging are left out as well. internal_toggle_maximize is
// listed although toggle_maximize, maximize and unmaximize are not, so the default set allows the
// first without the other three.
constexpr std::array<std::string_view, 28> kWindowDefaults{"get_all_windows",    "scale_factor",
                                                           "inner_position",     "outer_position",
                                                           "inner_size",         "outer_size",
                                                           "is_fullscreen",      "is_minimized",
                                                           "is_maximized",       "is_focused",
                                                           "is_decorated",       "is_resizable",
                                                           "is_maximizable",     "is_minimizable",
                                                           "is_closable",        "is_visible",
                                                           "is_enabled",         "title",
                                                           "current_monitor",    "primary_monitor",
                                                           "monitor_from_point", "available_monitors",
                                                           "cursor_position",    "theme",
                                                           "is_always_on_top",   "activity_name",
                                                           "scene_identifier",   "internal_toggle_maximize"};

// One row of kPlugins. The spans own nothing: they point into the constexpr tables above, which
// live as long as the program, so a row is cheap to copy but must not be built over a temporary
// array.
struct PluginVocabulary {
    // The bare name, such as window; manifest_key puts the core key in front of it.
    std::string_view plugin;
    Names commands;
    // Must be a subset of commands. The order is free and is kept in the manifest's default set.
    Names default_set;
};

// Each row becomes one manifest. A new plugin needs a row here and, to be part of the core default
// set, its name in kCoreDefaultOrder as well; a name listed only there would refer to a manifest
// that is not built. As with the tables, a size larger than the number of rows would add a row of
// empty fields.
constexpr std::array<PluginVocabulary, 9> kPlugins{{
    {"app", kAppCommands, kAppDefaults},
    {"event", kEventCommands, kEventDefaults},
    {"image", kImageCommands, kImageDefaults},
    {"menu", kMenuCommands, kMenuDefaults},
    {"path", kPathCommands, kPathDefaults},
    {"resources", kResourcesCommands, kResourcesDefaults},
    {"tray", kTrayCommands, kTrayDefaults},
    {"webview", kWebviewCommands, kWebviewDefaults},
    {"window", kWindowCommands, kWindowDefaults},
}};

// The order in which the `core` default set names the plugins' defaults.
constexpr std::array<std::string_view, 9> kCoreDefaultOrder{"path",  "event",     "window", "webview", "app",
                                                            "image", "resources", "menu",   "tray"};

// For window this gives the core key, a colon and window. The access benchmark gets the plugin's
// name back by skipping the core key and one character, so the separator has to stay one character
// long.
std::string manifest_key(std::string_view plugin) {
    std::string key(kCoreManifestKey);
    key += ':';
    key += plugin;
    return key;
}

// For the command set_title the manifest holds allow-set-title with set_title in commands_allowed,
// and deny-set-title with set_title in commands_denied. A plugin of n commands therefore gets 2n
// permissions: 32 for app, 2 for resources.
AccessManifest plugin_manifest(const PluginVocabulary& vocabulary) {
    AccessManifest manifest;
    for (std::string_view command : vocabulary.commands) {
        Permission allow;
        allow.identifier = permission_identifier("allow-", command);
        // The command keeps its underscores and has no plugin prefix here; plugin_command_name
        // adds the prefix where a full name is needed.
        allow.commands_allowed.emplace_back(command);
        Permission deny;
        deny.identifier = permission_identifier("deny-", command);
        deny.commands_denied.emplace_back(command);
        // The identifier is needed twice, as the map key and inside the permission. It is copied
        // first, because moving the field itself into the key would leave the stored permission
        // with an unspecified identifier.
        std::string allow_id = allow.identifier;
        std::string deny_id = deny.identifier;
        manifest.permissions.emplace(std::move(allow_id), std::move(allow));
        manifest.permissions.emplace(std::move(deny_id), std::move(deny));
    }
    PermissionSet defaults{std::string(kDefaultSetIdentifier), {}, {}};
    defaults.permissions.reserve(vocabulary.default_set.size());
    // Only allow identifiers go in; no default set here names a deny permission. The identifier is
    // built again from the command instead of being looked up in manifest.permissions, so the two
    // agree only because both loops use the same prefix and the same conversion.
    for (std::string_view command : vocabulary.default_set) {
        defaults.permissions.push_back(permission_identifier("allow-", command));
    }
    manifest.default_set = std::move(defaults);
    return manifest;
}

// This manifest has no permissions of its own, just a default set that points to the nine plugin
// default sets. Following those references leads to 92 of the 165 allow permissions.
AccessManifest gathering_manifest() {
    PermissionSet defaults{std::string(kDefaultSetIdentifier), {}, {}};
    for (std::string_view plugin : kCoreDefaultOrder) {
        // Unlike the entries made in plugin_manifest, these start with a manifest key, because
        // they name sets in other manifests: for path, the path manifest's key, a colon and the
        // default set's identifier.
        defaults.permissions.push_back(manifest_key(plugin) + ':' + std::string(kDefaultSetIdentifier));
    }
    AccessManifest manifest;
    manifest.default_set = std::move(defaults);
    return manifest;
}

}  // namespace

// For window and set_title the result is "plugin:window|set_title", the form that GrantMap is
// keyed by. Underscores stay as they are, since decide looks the name up literally.
std::string plugin_command_name(std::string_view plugin, std::string_view command) {
    std::string name = "plugin:";
    // For plugin:window|set_title this is 7 + 6 + 1 + 9 = 23 characters, so the three appends
    // cause no further allocation.
    name.reserve(name.size() + plugin.size() + 1 + command.size());
    name += plugin;
    name += '|';
    name += command;
    return name;
}

// Only underscores in the command change: "allow-" and set_dock_visibility give
// allow-set-dock-visibility. The prefix is copied as it is and has to bring its own dash. Two
// commands that differed only in '_' against '-' would share one identifier; the tables here use
// underscores only.
std::string permission_identifier(std::string_view prefix, std::string_view command) {
    std::string identifier(prefix);
    for (char c : command) identifier += c == '_' ? '-' : c;
    return identifier;
}

// Builds everything anew on each call, ten manifests with 330 permissions in all, and returns it
// by value, so a caller can move the result into an AccessAuthority without affecting any other
// caller.
AccessManifests core_access_manifests() {
    AccessManifests manifests;
    for (const PluginVocabulary& vocabulary : kPlugins) {
        manifests.emplace(manifest_key(vocabulary.plugin), plugin_manifest(vocabulary));
    }
    // The bare core key cannot clash with a plugin's key, which has a colon and a name after it.
    // Code that cuts plugin names out of the keys has to skip this entry, as the access benchmark
    // does.
    manifests.emplace(std::string(kCoreManifestKey), gathering_manifest());
    return manifests;
}

}  // namespace brintle::bridge
