// The application context: everything the shell needs to know about this
// application, fixed at build time, built once at start and then moved into
// the run operation, which owns it for the life of the process.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/semver.h"
#include "bridge/access_authority.h"
#include "config/app_config.h"
#include "shell/assets.h"
#include "shell/image.h"

namespace brintle::shell {

struct PackageInfo {
    std::string name;
    base::SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    config::AppConfig config;
    std::unique_ptr<Assets> assets;
    std::optional<Image> default_window_icon;
    std::optional<std::vector<uint8_t>> app_icon;
    PackageInfo package_info;
    config::IsolationPattern pattern = config::IsolationPattern::Plain;
    std::unique_ptr<bridge::AccessAuthority> authority;
    std::optional<std::vector<std::string>> plugin_global_scripts;
};

}  // namespace brintle::shell
