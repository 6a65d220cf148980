// Whether a display server would take the toolkit's connection, found out in
// about a millisecond, before the toolkit's own opening (150 ms) has run.
#pragma once

namespace brintle::shell::gtk {

// True when a backend the toolkit may use (GDK_BACKEND, as the toolkit reads
// it) accepts a connection: Wayland at WAYLAND_DISPLAY, X11 at DISPLAY. The
// engine must not be started before this holds: without a display it crashes.
bool display_reachable();

}  // namespace brintle::shell::gtk
