// The compiled-in configuration record: identity, application, build, packaging
// and plugin settings. Made once by the context builder and never changed.
// Members that nothing reads and that are absent are left out.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/url.h"
#include "config/window_config.h"

namespace brintle::config {

struct Identity {
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::string identifier;
};

// Content security policy: one policy text or directive -> sources.
using Csp = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

struct AssetProtocol {
    bool enabled = false;
    std::vector<std::string> scope;  // allowed paths
};

enum class IsolationPattern { Plain };

struct SecuritySettings {
    std::optional<Csp> csp;
    std::optional<Csp> dev_csp;
    bool freeze_prototype = false;
    bool dangerous_disable_asset_csp_modification = false;
    AssetProtocol asset_protocol;
    IsolationPattern pattern = IsolationPattern::Plain;
    std::vector<std::string> capabilities;  // identifiers; none granted
    std::optional<std::map<std::string, std::string>> headers;
};

// The five per-user directories, each optional in an override.
struct AppDirsOverride {
    std::optional<std::string> config, data, local_data, cache, log;
};

struct AppSettings {
    std::vector<WindowConfig> windows;
    SecuritySettings security;
    std::optional<AppDirsOverride> dirs_override;
    bool with_global_api = false;
    bool macos_private_api = false;
    bool linux_toolkit_setting = false;
};

struct BuildSettings {
    // The remote web app's URL; the base of the application's own origin.
    std::optional<base::Url> frontend_url;
    std::optional<std::string> dev_url;
};

struct DmgLayout {
    int window_width = 660, window_height = 400;
    int app_x = 180, app_y = 170;
    int applications_link_x = 480, applications_link_y = 170;
};

struct BundleSettings {
    std::vector<std::string> icons;
    std::optional<std::string> publisher;
    std::optional<std::string> copyright;
    std::string macos_minimum_system_version = "10.13";
    DmgLayout macos_dmg;
    std::string ios_minimum_system_version = "15.0";
    int android_min_sdk = 24;
    std::string rpm_release = "1";
    int rpm_epoch = 0;
};

struct AppConfig {
    Identity identity;
    AppSettings app;
    BuildSettings build;
    BundleSettings bundle;
    std::map<std::string, nlohmann::json> plugins;
};

inline constexpr const char* kIdentifier = "com.brintle.desktop";
inline constexpr const char* kProductName = "Brintle";
inline constexpr const char* kVersionText = "1.0.0";

// The packaged icons, first entry the size of the default window icon.
std::vector<std::string> bundle_icon_list();

}  // namespace brintle::config
