// Which store a web view keeps its website data (cookies, storage, caches)
// in, and where an engine that takes directories finds that store on disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/app_dirs.h"
#include "config/window_config.h"

namespace brintle::shell {

// The shell's choice; a backend maps each kind to its engine's store and
// decides nothing itself.
struct WebsiteData {
    enum class Store {
        Default,        // the application's own persistent store
        NonPersistent,  // kept in memory, gone with the web view
        Identified,     // a separate persistent store, named by `identifier`
    };
    Store store = Store::Default;
    // Names the default store where the engine needs a name (GTK: its
    // directories); empty leaves the engine's own default.
    std::string app_identifier;
    std::array<std::uint8_t, 16> identifier{};  // Identified only
    bool operator==(const WebsiteData&) const = default;
};

// `incognito` wins over `dataStoreIdentifier`, which wins over the default.
WebsiteData choose_website_data(const config::WindowConfig& config, const std::string& app_identifier);

// Where a choice lives for an engine that takes directories.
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

// The default store is the application's data and cache directories (`dirs`,
// named after the app identifier); an identified store is a directory below
// them; with neither an app identifier nor a store identifier, the engine's
// default store.
WebsiteDataStore website_data_store(const WebsiteData& data, const config::AppDirs& dirs);

}  // namespace brintle::shell
