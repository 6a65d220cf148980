// The folders of a persistent website-data store, made ready before the
// engine opens them: the engine copes with none of the faults checked here
// (it dies at launch, silently drops every write, or deletes the stored data
// when it cannot open its databases).
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "shell/website_data.h"

namespace brintle::shell {

// Free space below which the engine cannot open its databases without
// deleting them, with a margin.
inline constexpr std::uint64_t kStoreOpenSpace = 2 * 1024 * 1024;

// Makes the data and cache folders (and their parents), and checks that the
// data folder can be written and that its disk has room to open the store.
base::Result<void> prepare_store_folders(const WebsiteDataStore& store);

// Takes the data folder for this process, for the life of the process: a
// lock on the folder itself, no file is made. False while another process
// holds it.
base::Result<bool> lock_store_folder(const std::string& data_dir);

}  // namespace brintle::shell
