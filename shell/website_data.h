// Where a web view keeps its website data (cookies, storage, caches).
#pragma once

#include <string>

#include "config/app_dirs.h"
#include "config/window_config.h"

namespace brintle::shell {

struct WebsiteDataStore {
    enum class Kind {
        Ephemeral,      // gone with the last web view that uses it
        EngineDefault,  // the engine's own persistent store
        Persistent,     // in the directories below
    };
    Kind kind = Kind::EngineDefault;
    std::string data_dir, cache_dir;
    bool operator==(const WebsiteDataStore&) const = default;
};

// `incognito` gives an ephemeral store. Otherwise the data and cache
// directories of the application (`dirs`, named after `identifier`), with a
// separate store below them for `dataStoreIdentifier`; with neither an
// identifier nor a store, the engine's default store.
WebsiteDataStore website_data_store(const config::WindowConfig& config, const std::string& identifier,
                                    const config::AppDirs& dirs);

}  // namespace brintle::shell
