// The platform of the backend this build was configured with: the one place a
// program chooses its toolkit, without naming it.
#pragma once

#include <memory>

#include "shell/platform.h"

namespace brintle::shell {

std::unique_ptr<Platform> make_platform();

}  // namespace brintle::shell
