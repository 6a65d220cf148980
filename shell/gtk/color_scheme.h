// The desktop's light/dark preference: the XDG desktop portal's
// org.freedesktop.appearance color-scheme, read over D-Bus and followed into
// the toolkit's dark-theme setting, which the web view's prefers-color-scheme
// and the windows' theme-changed notices follow. (GTK 4 does not read the
// portal itself.)
#pragma once

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "shell/gtk/gobject_ptr.h"

namespace brintle::shell::gtk {

// A D-Bus signal subscription, dropped when its owner goes.
class DBusSubscription {
public:
    DBusSubscription() = default;
    DBusSubscription(GPtr<GDBusConnection> bus, guint id) : m_bus(std::move(bus)), m_id(id) {}
    DBusSubscription(DBusSubscription&& o) noexcept : m_bus(std::move(o.m_bus)), m_id(std::exchange(o.m_id, 0)) {}
    DBusSubscription& operator=(DBusSubscription&& o) noexcept {
        if (this != &o) {
            reset();
            m_bus = std::move(o.m_bus);
            m_id = std::exchange(o.m_id, 0);
        }
        return *this;
    }
    ~DBusSubscription() { reset(); }
    void reset() {
        if (m_id) g_dbus_connection_signal_unsubscribe(m_bus.get(), std::exchange(m_id, 0));
        m_bus = {};
    }

private:
    GPtr<GDBusConnection> m_bus;
    guint m_id = 0;
};

class ColorScheme {
public:
    // Reads the preference once and watches the portal for changes. Without a
    // session bus or a portal the toolkit's own setting stays as it is.
    static std::unique_ptr<ColorScheme> follow();
    ColorScheme(const ColorScheme&) = delete;
    ColorScheme& operator=(const ColorScheme&) = delete;

    // A window forces its look: the desktop's preference no longer applies.
    void stop_following() { m_following = false; }

private:
    ColorScheme() = default;
    // The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
    void apply(GVariant* value);

    GPtr<GDBusConnection> m_bus;
    DBusSubscription m_subscription;
    bool m_following = true;
    bool m_toolkit_dark = false;  // the toolkit's own setting, for "no preference"
};

}  // namespace brintle::shell::gtk
