// Translates the portable menu model into a GMenu and the accelerators GTK
// installs for it. Every item is a standard item with a fixed action.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.h"
#include "shell/menu.h"

namespace brintle::shell::gtk {

// Whether the item does anything here. The system's Services menu and Hide
// Others have no Linux counterpart, so they are left out of the menubar; the
// portable model keeps them for systems that have them.
bool acts_on_linux(StandardItemKind kind);

// "app.<name>" of the fixed action behind an item kind.
const char* action_name(StandardItemKind kind);

// Command -> Ctrl, Option -> Alt, Shift -> Shift, Control -> Super.
std::string accelerator(const KeyEquivalent& key);

// The menubar model; submenu titles and item labels are the shown ones.
GPtr<GMenu> to_gmenu(const Menu& menu);

// Action name -> its accelerators, for the items that act here.
using MenuAccelerators = std::map<std::string, std::vector<std::string>>;
MenuAccelerators menu_accelerators(const Menu& menu);

// The menu's keys on a window, in the given phase (null without keys). In
// the bubble phase they act only when the page lets a key through: the
// window sees there what the web view passes on. (Application-wide
// accelerators would take keys before the page.)
GtkEventController* add_menu_shortcuts(GtkWindow* window, const MenuAccelerators& accels, GtkPropagationPhase phase);

}  // namespace brintle::shell::gtk
