// Per-user application directories named after the identifier.
#pragma once

#include <string>

#include "base/error.h"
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

// What the base directories are resolved from, as values: each XDG_*_HOME
// variable and HOME ("" when unset), and the home the password database
// gives the user.
struct XdgEnvironment {
    std::string config_home, data_home, cache_home, state_home, home, account_home;
};

// A base directory that is not an absolute path (empty or relative) is
// ignored, as the XDG rules say, for its default below the home; a HOME that
// is not absolute gives way to the account's home. Relative folders would
// move with the working directory, and the stored data with them.
base::Result<XdgBaseDirs> xdg_base_dirs(const XdgEnvironment& env);

// This process's environment and the user's entry in the password database.
XdgEnvironment process_xdg_environment();

// Brings the process's environment in line with xdg_base_dirs(), so that the
// libraries it loads keep their files where it does: base-directory
// variables that are not absolute go, and a HOME that is not absolute
// becomes the account's home. Before any other thread starts.
void normalize_xdg_environment();

// Linux: each XDG base followed by the identifier; logs go to the state directory.
AppDirs linux_app_dirs(const XdgBaseDirs& base, const std::string& identifier,
                       const std::optional<AppDirsOverride>& override_dirs);

// macOS layout, kept for a future backend.
AppDirs macos_app_dirs(const std::string& home, const std::string& identifier,
                       const std::optional<AppDirsOverride>& override_dirs);

}  // namespace brintle::config
