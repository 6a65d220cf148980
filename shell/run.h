// The run operation: the application with its page bridge, on a given platform.
#pragma once

#include <functional>

#include "base/error.h"
#include "bridge/bridge.h"
#include "shell/builder.h"
#include "shell/context.h"
#include "shell/platform.h"

namespace brintle::shell {

class ShellApp;

// A test build's look at the app and its page bridge, given once both are set
// up and before the loop starts; the program passes none.
using RunWatch = std::function<void(ShellApp&, bridge::Bridge&)>;

// Assembles, runs, and ends the process with the loop's status (a non-zero
// status ends it from here).
base::Result<void> run(AppBuilder builder, AppContext context, Platform& platform, RunWatch watch = {});

}  // namespace brintle::shell
