// The run operation: the application with its page bridge, on a given platform.
#pragma once

#include "base/error.h"
#include "shell/builder.h"
#include "shell/context.h"
#include "shell/platform.h"

namespace brintle::shell {

// Assembles, runs, and ends the process with the loop's status (a non-zero
// status ends it from here).
base::Result<void> run(AppBuilder builder, AppContext context, Platform& platform);

}  // namespace brintle::shell
