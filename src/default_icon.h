// The icon every window gets when it is created without one of its own.
#pragma once

#include "shell/image.h"

namespace brintle::shell {

// 32x32 RGBA, viewing read-only data that lives as long as the program.
Image default_window_icon();

}  // namespace brintle::shell
