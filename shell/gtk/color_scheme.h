// The desktop's light/dark preference: the XDG desktop portal's
// org.freedesktop.appearance color-scheme, read over D-Bus and followed into
// the toolkit's dark-theme setting, which the web view's prefers-color-scheme
// and the windows' theme-changed notices follow. (GTK 4 does not read the
// portal itself.)
#pragma once

#include <gio/gio.h>

#include <memory>

#include "shell/gtk/gobject_ptr.h"

namespace brintle::shell::gtk {

class ColorScheme {
public:
    // Reads the preference once and watches the portal for changes. Without a
    // session bus or a portal the toolkit's own setting stays as it is.
    static std::unique_ptr<ColorScheme> follow();
    ~ColorScheme();
    ColorScheme(const ColorScheme&) = delete;
    ColorScheme& operator=(const ColorScheme&) = delete;

    // A window forces its look: the desktop's preference no longer applies.
    void stop_following() { m_following = false; }

private:
    ColorScheme() = default;
    // The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
    void apply(GVariant* value);

    GPtr<GDBusConnection> m_bus;
    guint m_subscription = 0;
    bool m_following = true;
    bool m_toolkit_dark = false;  // the toolkit's own setting, for "no preference"
};

}  // namespace brintle::shell::gtk
