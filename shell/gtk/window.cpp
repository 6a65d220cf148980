#include "shell/gtk/window.h"

#include "config/geometry.h"
#include "config/window_label.h"
#include "shell/webview_policy.h"

namespace brintle::shell::gtk {

namespace {

std::vector<config::Monitor> monitors() {
    std::vector<config::Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    GListModel* list = gdk_display_get_monitors(display);
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        auto monitor = GPtr<GdkMonitor>::adopt(GDK_MONITOR(g_list_model_get_item(list, i)));
        GdkRectangle g;
        gdk_monitor_get_geometry(monitor.get(), &g);
        double scale = gdk_monitor_get_scale_factor(monitor.get());
        // GTK 4 reports no work area: the whole monitor stands in for it.
        config::Rect bounds{g.x * scale, g.y * scale, g.width * scale, g.height * scale};
        out.push_back({bounds, bounds, scale, i == 0});
    }
    return out;
}

// The height of the menubar the window shows, if any: the window's own
// bar (its direct child) is measured, not a copy built for the purpose.
int menubar_height(GtkWindow* win) {
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(win)); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (!GTK_IS_POPOVER_MENU_BAR(child)) continue;
        int minimum = 0, natural = 0;
        gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
        return natural;
    }
    return 0;
}

}  // namespace

base::Result<std::unique_ptr<NativeWindow>> NativeWindow::create(WindowId id, const config::WindowConfig& cfg,
                                                                 std::unique_ptr<Webview> webview, GtkApplication* app,
                                                                 bool show_menubar, const MenuAccelerators& accels,
                                                                 PlatformHandler& handler) {
    std::unique_ptr<NativeWindow> record(new NativeWindow(id, std::move(webview), handler));
    GtkWidget* widget = gtk_application_window_new(app);
    if (!widget) return std::unexpected(config::window_creation_error());
    auto* win = GTK_WINDOW(widget);
    record->m_window = win;
    gtk_window_set_title(win, cfg.title.c_str());
    config::InitialGeometry geometry = config::initial_geometry(cfg, monitors());
    record->m_has_menubar = show_menubar;
    record->page_full_screen(false);
    // Fields GTK 4 has no call for are dropped here: x/y/center and
    // maxWidth/maxHeight (the window system places the window, and only a
    // minimum exists), alwaysOnTop/alwaysOnBottom, visibleOnAllWorkspaces,
    // skipTaskbar, contentProtected, shadow, maximizable/minimizable,
    // focusable, titleBarStyle, hiddenTitle, trafficLightPosition,
    // tabbingIdentifier, windowEffects, acceptFirstMouse, parent,
    // windowClassname and noRedirectionBitmap.
    // The content never gets smaller than the limits.
    GtkWidget* content = record->m_webview->widget();
    gtk_widget_set_size_request(content, cfg.min_width ? static_cast<int>(*cfg.min_width) : -1,
                                cfg.min_height ? static_cast<int>(*cfg.min_height) : -1);
    gtk_window_set_resizable(win, cfg.resizable);
    gtk_window_set_decorated(win, cfg.decorations);
    gtk_window_set_deletable(win, cfg.closable);
    gtk_window_set_child(win, content);
    // The configured size is the web view's; the menubar sits above it.
    // The window builds its bar as it is realized (which presenting it
    // would do anyway), unless the desktop shows the menus itself.
    gtk_widget_realize(widget);
    gtk_window_set_default_size(win, static_cast<int>(geometry.width),
                                static_cast<int>(geometry.height) + menubar_height(win));
    add_menu_shortcuts(win, accels, GTK_PHASE_BUBBLE);
    // The menu's keys again, taken before the page while it does not answer
    // (see connect_signals); off until then.
    record->m_hung_page_shortcuts = add_menu_shortcuts(win, accels, GTK_PHASE_NONE);
    record->connect_signals();

    if (cfg.maximized) gtk_window_maximize(win);
    if (cfg.fullscreen) gtk_window_fullscreen(win);
    if (cfg.visible) gtk_window_present(win);
    if (cfg.focus) gtk_widget_grab_focus(content);
    return record;
}

void NativeWindow::destroy() {
    m_signals.clear();
    gtk_window_destroy(m_window);
}

void NativeWindow::toggle_maximize() {
    gtk_window_is_maximized(m_window) ? gtk_window_unmaximize(m_window) : gtk_window_maximize(m_window);
}

void NativeWindow::toggle_fullscreen() {
    gtk_window_is_fullscreen(m_window) ? gtk_window_unfullscreen(m_window) : gtk_window_fullscreen(m_window);
}

void NativeWindow::page_full_screen(bool full) {
    const bool shown = m_has_menubar && (!full || menubar_shown_in_page_full_screen());
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(m_window), shown ? TRUE : FALSE);
}

void NativeWindow::connect_signals() {
    auto add = [&](gpointer instance, const char* signal, auto handler) {
        m_signals.push_back(connect(instance, signal, std::move(handler)));
    };
    add(m_window, "close-request", [this](GtkWindow*) -> gboolean {
        // Never closed by the toolkit: the shell's close sequence decides.
        m_handler.on_window_notice({m_id, change::CloseRequested{}});
        return TRUE;
    });
    add(m_window, "notify::is-active", [this](GObject*, GParamSpec*) {
        m_handler.on_window_notice({m_id, change::Focused{gtk_window_is_active(m_window) != FALSE}});
    });
    add(m_window, "notify::scale-factor", [this](GObject*, GParamSpec*) {
        const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
        m_handler.on_window_notice({m_id, change::ScaleFactorChanged{scale, content_size()}});
    });
    add(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
        [this](GObject* settings, GParamSpec*) {
            gboolean dark = FALSE;
            g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
            m_handler.on_window_notice({m_id, change::ThemeChanged{dark != FALSE}});
        });
    add(m_window, "notify::focus-widget", [this](GObject*, GParamSpec*) {
        if (m_focus_check) return;
        m_focus_check = add_idle([this] {
            // Spent first, so that a focus change made here is checked again.
            m_focus_check.reset();
            give_back_focus();
            return G_SOURCE_REMOVE;
        });
    });
    // The page gets every key first and hands back those it leaves alone; a
    // page stuck in a script hands back nothing, so while the engine reports
    // it unresponsive the window takes the menu's keys before the page.
    add(m_webview->view(), "notify::is-web-process-responsive", [this](WebKitWebView* view, GParamSpec*) {
        if (!m_hung_page_shortcuts) return;
        const bool responsive = webkit_web_view_get_is_web_process_responsive(view) != FALSE;
        gtk_event_controller_set_propagation_phase(m_hung_page_shortcuts,
                                                   responsive ? GTK_PHASE_NONE : GTK_PHASE_CAPTURE);
    });
    for (const char* size_signal : {"notify::default-width", "notify::default-height"})
        add(m_window, size_signal, [this](GObject*, GParamSpec*) { size_changed(); });
}

// Once the menubar is closed (F10, then Escape or a chosen item), the keys go
// to the page again instead of staying with the bar or with no widget at all.
// Checked when the focus has settled, since opening a menu passes the focus
// through the bar on its way into the menu.
void NativeWindow::give_back_focus() {
    GtkWidget* focus = gtk_window_get_focus(m_window);
    const bool in_bar = focus && gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER_MENU_BAR);
    const bool in_menu = focus && gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER);
    if (!focus || (in_bar && !in_menu)) gtk_widget_grab_focus(m_webview->widget());
}

void NativeWindow::size_changed() {
    PhysicalSize size = content_size();
    if (size == m_last_size) return;
    m_last_size = size;
    m_handler.on_window_notice({m_id, change::Resized{size}});
}

PhysicalSize NativeWindow::content_size() const {
    GtkWidget* w = m_webview->widget();
    int scale = gtk_widget_get_scale_factor(w);
    return {static_cast<uint32_t>(gtk_widget_get_width(w) * scale),
            static_cast<uint32_t>(gtk_widget_get_height(w) * scale)};
}

}  // namespace brintle::shell::gtk
