#include "shell/gtk/color_scheme.h"

#include <gtk/gtk.h>

#include <cstring>

#include "shell/gtk/trampoline.h"

namespace brintle::shell::gtk {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// Long enough for a portal that is being started; a desktop whose portal does
// not answer gets the toolkit's default look rather than a hanging start.
constexpr int kReadTimeoutMs = 1000;

constexpr const char* kDarkSetting = "gtk-application-prefer-dark-theme";

bool toolkit_dark() {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), kDarkSetting, &dark, nullptr);
    return dark != FALSE;
}

}  // namespace

std::unique_ptr<ColorScheme> ColorScheme::follow() {
    std::unique_ptr<ColorScheme> scheme(new ColorScheme);
    scheme->m_toolkit_dark = toolkit_dark();
    scheme->m_bus = GPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!scheme->m_bus) return scheme;
    // Watched before the first read, so that no change falls between the two.
    // The signal comes on this (main) thread, and only when the desktop switches.
    guint id = g_dbus_connection_signal_subscribe(
        scheme->m_bus.get(), kPortal, kSettings, "SettingChanged", kPath, kNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
            gpointer self) {
            guard_callback(0, [&] {
                const gchar* ns = nullptr;
                const gchar* key = nullptr;
                GVariant* value = nullptr;
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return 0;
                g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
                GVariantPtr owned(value);
                if (std::strcmp(ns, kNamespace) == 0 && std::strcmp(key, kKey) == 0)
                    static_cast<ColorScheme*>(self)->apply(value);
                return 0;
            });
        },
        scheme.get(), nullptr);
    scheme->m_subscription = DBusSubscription(scheme->m_bus, id);
    GVariantPtr reply(g_dbus_connection_call_sync(scheme->m_bus.get(), kPortal, kPath, kSettings, "Read",
                                                  g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs, nullptr, nullptr));
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply.get(), "(v)", &value);
        GVariantPtr owned(value);
        scheme->apply(value);
    }
    return scheme;
}

void ColorScheme::apply(GVariant* value) {
    if (!m_following || !value) return;
    // Read wraps the value in one more variant than the signal does.
    GVariantPtr inner(g_variant_ref(value));
    while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT)) inner.reset(g_variant_get_variant(inner.get()));
    if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) return;
    const guint32 scheme = g_variant_get_uint32(inner.get());
    const bool dark = scheme == 1 || (scheme != 2 && m_toolkit_dark);
    // Set only on a change: each notification is a theme-changed notice.
    if (dark != toolkit_dark()) g_object_set(gtk_settings_get_default(), kDarkSetting, dark, nullptr);
}

}  // namespace brintle::shell::gtk
