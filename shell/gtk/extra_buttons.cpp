#include "shell/gtk/extra_buttons.h"

#include "bridge/names.h"
#include "bridge/scripts.h"
#include "shell/gtk/trampoline.h"

namespace brintle::shell::gtk {

namespace {

constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;
// A world of our own, so that page code that replaces MouseEvent or
// dispatchEvent cannot change what is sent (a literal, so NUL-terminated).
constexpr const char* kWorld = bridge::names::kInputWorld.data();

// The DOM's mask for the ordinary buttons GDK reports in a modifier state.
int held_mask(GdkModifierType state) {
    int mask = 0;
    if (state & GDK_BUTTON1_MASK) mask |= 1;
    if (state & GDK_BUTTON3_MASK) mask |= 2;
    if (state & GDK_BUTTON2_MASK) mask |= 4;
    return mask;
}

int dom_bit(guint gdk_button) { return gdk_button == kBackButton ? 8 : 16; }

// What a release asks for once the page has had its say.
enum Step : int { kBack = 1, kForward = 2 };

}  // namespace

std::string extra_button_script(const ExtraButtonEvent& e) {
    double x = e.x / e.zoom, y = e.y / e.zoom;
    nlohmann::json p = {
        {"type", e.release ? "mouseup" : "mousedown"},
        {"button", e.page_button},
        {"buttons", e.buttons},
        {"detail", e.click_count},
        {"x", x},
        {"y", y},
        {"ctrlKey", e.ctrl},
        {"metaKey", e.meta},
        {"shiftKey", e.shift},
        {"altKey", e.alt},
    };
    return bridge::mouse_button_script(p);
}

ExtraButtons::ExtraButtons(WebKitWebView* view, GCancellable* cancellable) : m_view(view), m_cancellable(cancellable) {
    m_gesture = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(m_gesture), 0);
    // Ahead of the engine's own handlers, which then never see these buttons.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(m_gesture), GTK_PHASE_CAPTURE);
    g_signal_connect(m_gesture, "pressed", G_CALLBACK(pressed), this);
    g_signal_connect(m_gesture, "released", G_CALLBACK(released), this);
    gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(m_gesture));
}

ExtraButtons::~ExtraButtons() {
    g_signal_handlers_disconnect_by_data(m_gesture, this);
    gtk_widget_remove_controller(GTK_WIDGET(m_view), GTK_EVENT_CONTROLLER(m_gesture));
}

void ExtraButtons::pressed(GtkGestureClick* gesture, int n_press, double x, double y, gpointer self) {
    guard_callback(0, [&] {
        guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
        if (button != kBackButton && button != kForwardButton) {
            // Every other button keeps the engine's handling.
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
            return 0;
        }
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        static_cast<ExtraButtons*>(self)->dispatch(gesture, false, n_press, x, y);
        return 0;
    });
}

void ExtraButtons::released(GtkGestureClick* gesture, int n_press, double x, double y, gpointer self) {
    guard_callback(0, [&] {
        guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
        if (button != kBackButton && button != kForwardButton) return 0;
        static_cast<ExtraButtons*>(self)->dispatch(gesture, true, n_press, x, y);
        return 0;
    });
}

void ExtraButtons::dispatch(GtkGestureClick* gesture, bool release, int n_press, double x, double y) {
    guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    GdkModifierType state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture));
    release ? m_held &= ~dom_bit(button) : m_held |= dom_bit(button);

    ExtraButtonEvent event;
    event.release = release;
    event.page_button = button == kBackButton ? 3 : 4;
    event.buttons = held_mask(state) | m_held;
    event.click_count = n_press;
    event.x = x;
    event.y = y;
    event.zoom = webkit_web_view_get_zoom_level(m_view);
    if (event.zoom <= 0) event.zoom = 1;
    event.ctrl = state & GDK_CONTROL_MASK;
    event.meta = state & (GDK_SUPER_MASK | GDK_META_MASK);
    event.shift = state & GDK_SHIFT_MASK;
    event.alt = state & GDK_ALT_MASK;

    std::string script = extra_button_script(event);
    Step step = button == kForwardButton ? kForward : kBack;
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), kWorld, nullptr,
                                        m_cancellable, release ? evaluated : nullptr, GINT_TO_POINTER(step));
}

void ExtraButtons::evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    guard_callback(0, [&] {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
            bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_error_free(error);
            // The web view is going away.
            if (gone) return 0;
        }
        // A page that could not run the script had no way to cancel the release.
        bool uncancelled = !value || !jsc_value_is_boolean(value) || jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (!uncancelled) return 0;
        auto* view = WEBKIT_WEB_VIEW(source);
        GPOINTER_TO_INT(data) == kForward ? webkit_web_view_go_forward(view) : webkit_web_view_go_back(view);
        return 0;
    });
}

}  // namespace brintle::shell::gtk
