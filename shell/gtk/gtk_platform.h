// The GTK 4 + WebKitGTK 6.0 implementation of the platform boundary.
#pragma once

#include <memory>

#include "shell/platform.h"

namespace brintle::shell::gtk {

std::unique_ptr<Platform> make_platform();

}  // namespace brintle::shell::gtk
