// The start sequence: builder, context on its own thread, then the run
// operation on the main thread. Its pieces are passed in so that test programs
// can show every failure on a real process.
#pragma once

#include <functional>

#include "base/entropy.h"
#include "base/error.h"
#include "shell/assets.h"
#include "shell/builder.h"
#include "shell/context.h"

namespace brintle {

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "generated brintle context creation";

struct StartupParts {
    base::EntropySource& entropy;
    std::function<shell::AppContext(shell::AssetTableRecord)> build_context;
    std::function<base::Result<void>(shell::AppBuilder, shell::AppContext)> run;
};

// The whole of main: returns the exit status (0, or 101 after a fatal stop).
// A failed context thread ends the process here without unwinding.
int start(const StartupParts& parts);

}  // namespace brintle
