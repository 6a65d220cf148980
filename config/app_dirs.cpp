#include "config/app_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace brintle::config {

namespace {
std::string join(const std::string& a, const std::string& b) {
    if (a.empty() || a.back() == '/') return a + b;
    return a + "/" + b;
}

AppDirs apply_override(AppDirs dirs, const std::optional<AppDirsOverride>& o) {
    if (!o) return dirs;
    if (o->config) dirs.config = *o->config;
    if (o->data) dirs.data = *o->data;
    if (o->local_data) dirs.local_data = *o->local_data;
    if (o->cache) dirs.cache = *o->cache;
    if (o->log) dirs.log = *o->log;
    return dirs;
}
bool absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }
}  // namespace

base::Result<XdgBaseDirs> xdg_base_dirs(const XdgEnvironment& env) {
    const std::string& home = absolute(env.home) ? env.home : env.account_home;
    auto pick = [&](const std::string& value, const char* below_home) -> std::optional<std::string> {
        if (absolute(value)) return value;
        if (!absolute(home)) return std::nullopt;
        return join(home, below_home);
    };
    auto config = pick(env.config_home, ".config");
    auto data = pick(env.data_home, ".local/share");
    auto cache = pick(env.cache_home, ".cache");
    auto state = pick(env.state_home, ".local/state");
    if (!config || !data || !cache || !state)
        return base::fail(base::ErrorKind::Os, "no home folder to keep the app's data in: neither HOME (\"" + env.home +
                                                   "\") nor the password database (\"" + env.account_home +
                                                   "\") gives an absolute path");
    return XdgBaseDirs{*config, *data, *cache, *state};
}

XdgEnvironment process_xdg_environment() {
    auto var = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    XdgEnvironment env{var("XDG_CONFIG_HOME"), var("XDG_DATA_HOME"), var("XDG_CACHE_HOME"),
                       var("XDG_STATE_HOME"),  var("HOME"),          {}};
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        env.account_home = found->pw_dir;
    return env;
}

void normalize_xdg_environment() {
    XdgEnvironment env = process_xdg_environment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        if (const char* value = std::getenv(name); value && !absolute(value)) ::unsetenv(name);
    if (!absolute(env.home) && absolute(env.account_home)) ::setenv("HOME", env.account_home.c_str(), 1);
}

AppDirs linux_app_dirs(const XdgBaseDirs& base, const std::string& id, const std::optional<AppDirsOverride>& o) {
    return apply_override({join(base.config_home, id), join(base.data_home, id), join(base.data_home, id),
                           join(base.cache_home, id), join(base.state_home, id)},
                          o);
}

AppDirs macos_app_dirs(const std::string& home, const std::string& id, const std::optional<AppDirsOverride>& o) {
    std::string support = join(home, "Library/Application Support");
    return apply_override({join(support, id), join(support, id), join(support, id),
                           join(join(home, "Library/Caches"), id), join(join(home, "Library/Logs"), id)},
                          o);
}

}  // namespace brintle::config
