// Every toolkit callback enters C++ through here: nothing may unwind into C.
// A fatal stop is already reported and held by the shell; anything else that
// escapes is a bug and ends the process as a fatal stop would.
#pragma once

#include <cstdlib>
#include <exception>
#include <string>

#include "base/fatal.h"

namespace brintle::shell::gtk {

template <typename R, typename F>
R guard_callback(R fallback, F&& body) noexcept {
    try {
        return body();
    } catch (const base::FatalStop&) {
        std::_Exit(base::kFatalExitStatus);
    } catch (const std::exception& e) {
        try {
            base::fatal(std::string("unexpected exception in a toolkit callback: ") + e.what());
        } catch (...) {}
        std::_Exit(base::kFatalExitStatus);
    } catch (...) {
        std::_Exit(base::kFatalExitStatus);
    }
    return fallback;
}

}  // namespace brintle::shell::gtk
