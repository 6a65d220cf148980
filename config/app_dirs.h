// Per-user application directories named after the identifier.
#pragma once

#include <string>

#include "config/app_config.h"

namespace brintle::config {

struct AppDirs {
    std::string config, data, local_data, cache, log;
    bool operator==(const AppDirs&) const = default;
};

// The user's base directories as the platform reports them (XDG on Linux).
struct XdgBaseDirs {
    std::string config_home, data_home, cache_home, state_home;
};

// Linux: each XDG base followed by the identifier; logs go to the state directory.
AppDirs linux_app_dirs(const XdgBaseDirs& base, const std::string& identifier,
                       const std::optional<AppDirsOverride>& override_dirs);

// macOS layout, kept for a future backend.
AppDirs macos_app_dirs(const std::string& home, const std::string& identifier,
                       const std::optional<AppDirsOverride>& override_dirs);

}  // namespace brintle::config
