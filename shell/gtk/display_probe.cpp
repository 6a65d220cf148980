#include "shell/gtk/display_probe.h"

#include <X11/Xlib.h>
#include <wayland-client.h>

#include <cstdlib>
#include <ranges>
#include <string_view>

namespace brintle::shell::gtk {

namespace {

// The same calls the toolkit's backends make, so the answer is theirs; any
// complaint they print goes to the silenced standard error.
bool wayland_reachable() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return false;
    wl_display_disconnect(display);
    return true;
}

bool x11_reachable() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace

bool display_reachable() {
    const char* allowed = std::getenv("GDK_BACKEND");
    std::string_view list = allowed && *allowed ? allowed : "*";
    for (auto part : list | std::views::split(',')) {
        std::string_view backend(part.begin(), part.end());
        if ((backend == "*" || backend == "wayland") && wayland_reachable()) return true;
        if ((backend == "*" || backend == "x11") && x11_reachable()) return true;
    }
    // Another backend (or none that answers): the engine waits for the toolkit.
    return false;
}

}  // namespace brintle::shell::gtk
