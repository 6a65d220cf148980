// Builds the application context from compiled-in values; runs once, on the
// context thread.
#pragma once

#include <string_view>

#include "shell/assets.h"
#include "shell/context.h"

namespace brintle {

// `app_url` is the remote web app's URL, a build setting of the executable.
shell::AppContext build_context(shell::AssetTableRecord assets, std::string_view app_url);

}  // namespace brintle
