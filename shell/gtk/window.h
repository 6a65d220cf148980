// A native window holding one web view: built as its configuration says, and
// reporting what happens to it (close requests, focus, size, scale, look)
// as window notices.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "base/error.h"
#include "config/window_config.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/menu.h"
#include "shell/gtk/webview.h"
#include "shell/platform.h"

namespace brintle::shell::gtk {

class NativeWindow {
public:
    // show_menubar: whether `app` has a menubar for the window to show.
    static base::Result<std::unique_ptr<NativeWindow>> create(WindowId id, const config::WindowConfig& config,
                                                              std::unique_ptr<Webview> webview, GtkApplication* app,
                                                              bool show_menubar, const MenuAccelerators& accels,
                                                              PlatformHandler& handler);
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // Destroys the native window; it reports nothing any more.
    void destroy();

    WindowId id() const { return m_id; }
    GtkWindow* window() const { return m_window; }
    Webview& webview() const { return *m_webview; }
    bool visible() const { return gtk_widget_get_visible(GTK_WIDGET(m_window)) != FALSE; }

    void present() { gtk_window_present(m_window); }
    void minimize() { gtk_window_minimize(m_window); }
    void toggle_maximize();
    void toggle_fullscreen();
    // The page entered or left element full screen: the element fills the
    // screen, so the menubar goes while the page holds it.
    void page_full_screen(bool full);

private:
    NativeWindow(WindowId id, std::unique_ptr<Webview> webview, PlatformHandler& handler)
        : m_id(id), m_webview(std::move(webview)), m_handler(handler) {}
    void connect_signals();
    void size_changed();
    void give_back_focus();
    PhysicalSize content_size() const;

    WindowId m_id = 0;
    GtkWindow* m_window = nullptr;
    bool m_has_menubar = false;
    std::unique_ptr<Webview> m_webview;
    PlatformHandler& m_handler;
    std::vector<SignalConnection> m_signals;
    PhysicalSize m_last_size;
    ScopedSource m_focus_check;                           // a pending give_back_focus
    GtkEventController* m_hung_page_shortcuts = nullptr;  // the window's; see connect_signals
};

}  // namespace brintle::shell::gtk
