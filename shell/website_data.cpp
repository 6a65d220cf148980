#include "shell/website_data.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace brintle::shell {

namespace {

std::string hex(const std::array<std::uint8_t, 16>& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        out += pair;
    }
    return out;
}

std::string below(const std::string& dir, const std::string& store) {
    if (store.empty()) return dir;
    return (dir.empty() || dir.back() == '/' ? dir : dir + "/") + "stores/" + store;
}

}  // namespace

WebsiteDataStore website_data_store(const config::WindowConfig& config, const std::string& identifier,
                                    const config::AppDirs& dirs) {
    if (config.incognito) return {WebsiteDataStore::Kind::Ephemeral, {}, {}};
    std::string store = config.data_store_identifier ? hex(*config.data_store_identifier) : std::string();
    if (identifier.empty() && store.empty()) return {};
    return {WebsiteDataStore::Kind::Persistent, below(dirs.data, store), below(dirs.cache, store)};
}

}  // namespace brintle::shell
