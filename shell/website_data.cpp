#include "shell/website_data.h"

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

WebsiteData choose_website_data(const config::WindowConfig& config, const std::string& app_identifier) {
    using enum WebsiteData::Store;
    if (config.incognito) return {NonPersistent, app_identifier, {}};
    if (config.data_store_identifier) return {Identified, app_identifier, *config.data_store_identifier};
    return {Default, app_identifier, {}};
}

WebsiteDataStore website_data_store(const WebsiteData& data, const config::AppDirs& dirs) {
    if (data.store == WebsiteData::Store::NonPersistent) return {WebsiteDataStore::Kind::Ephemeral, {}, {}};
    std::string store = data.store == WebsiteData::Store::Identified ? hex(data.identifier) : std::string();
    if (data.app_identifier.empty() && store.empty()) return {};
    return {WebsiteDataStore::Kind::Persistent, below(dirs.data, store), below(dirs.cache, store)};
}

}  // namespace brintle::shell
