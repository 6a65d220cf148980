// The app icon: GTK 4 gives a window its icon by name from the icon theme, so
// the icon files travel in the program and join the display's theme. An icon
// installed in the system's theme under the same name takes precedence.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace brintle::shell::gtk {

// Makes the icon named app_id (the identifier) available on the display and
// the default icon of every window, the About window included. Main thread.
void install_app_icon(GdkDisplay* display, const std::string& app_id);

}  // namespace brintle::shell::gtk
