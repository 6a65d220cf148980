// The compiled-in access authority: the core manifests and an empty grant set,
// so every command is refused to every page.
#pragma once

#include <memory>

#include "bridge/access_authority.h"

namespace brintle::bridge {

// Cannot fail: all inputs are fixed in code.
// On the heap: the authority owns its lock and never moves.
std::unique_ptr<AccessAuthority> build_core_authority();

}  // namespace brintle::bridge
