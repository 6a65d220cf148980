// The app icon travels in the program as a resource. Every window gets it
// from there soon after it is realized, not by name from the icon theme:
// loading the theme would cost the first frame tens of milliseconds that a
// window icon does not need.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace brintle::shell::gtk {

// From now on every window, the About window included, carries the icon of
// app_id (the identifier). Main thread.
void install_app_icon(const std::string& app_id);

// The largest image of the app icon, for the About window's logo; null
// before install_app_icon. Owned by the program.
GdkTexture* app_icon_logo();

}  // namespace brintle::shell::gtk
