// Builds the application context from compiled-in values; runs once, on the
// context thread.
#pragma once

#include "shell/assets.h"
#include "shell/context.h"

namespace brintle {

shell::AppContext build_context(shell::AssetTableRecord assets);

}  // namespace brintle
