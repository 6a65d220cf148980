#include "config/app_dirs.h"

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
}  // namespace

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
