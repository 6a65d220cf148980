// The About window: the toolkit's about dialog filled from the menu's details.
#pragma once

#include <gtk/gtk.h>

#include "shell/menu.h"

namespace brintle::shell::gtk {

// A new, unshown dialog; GTK owns it as a toplevel and frees it on close.
GtkWindow* make_about_dialog(const AboutDetails& details, GtkWindow* parent);

}  // namespace brintle::shell::gtk
