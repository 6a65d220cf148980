#include "shell/gtk/extra_buttons.h"

#include <optional>
#include <string>

#include "bridge/names.h"
#include "shell/gtk/trampoline.h"

namespace brintle::shell::gtk {

namespace {

std::optional<ExtraButton> extra_button(guint gdk_button) {
    if (gdk_button == 8) return ExtraButton::Back;
    if (gdk_button == 9) return ExtraButton::Forward;
    return std::nullopt;
}

std::optional<ExtraButton> current_button(GtkGestureClick* gesture) {
    return extra_button(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)));
}

// The DOM's mask for the ordinary buttons GDK reports in a modifier state.
int held_mask(GdkModifierType state) {
    int mask = 0;
    if (state & GDK_BUTTON1_MASK) mask |= 1;
    if (state & GDK_BUTTON3_MASK) mask |= 2;
    if (state & GDK_BUTTON2_MASK) mask |= 4;
    return mask;
}

}  // namespace

ExtraButtons::ExtraButtons(WebKitWebView* view, GCancellable* cancellable) : m_view(view), m_cancellable(cancellable) {
    m_gesture = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(m_gesture), 0);
    // Ahead of the engine's own handlers, which then never see these buttons.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(m_gesture), GTK_PHASE_CAPTURE);
    m_signals.push_back(connect(m_gesture, "pressed", [this](GtkGestureClick* gesture, int n_press, double x, double y) {
        std::optional<ExtraButton> button = current_button(gesture);
        if (!button) {
            // Every other button keeps the engine's handling.
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
            return;
        }
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        dispatch(gesture, *button, false, n_press, x, y);
    }));
    m_signals.push_back(connect(m_gesture, "released", [this](GtkGestureClick* gesture, int n_press, double x, double y) {
        if (std::optional<ExtraButton> button = current_button(gesture)) dispatch(gesture, *button, true, n_press, x, y);
    }));
    gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(m_gesture));
}

ExtraButtons::~ExtraButtons() {
    m_signals.clear();
    gtk_widget_remove_controller(GTK_WIDGET(m_view), GTK_EVENT_CONTROLLER(m_gesture));
}

void ExtraButtons::dispatch(GtkGestureClick* gesture, ExtraButton button, bool release, int n_press, double x,
                            double y) {
    GdkModifierType state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture));
    ExtraButtonEvent event{
        .button = button,
        .release = release,
        .buttons = m_mask.update(button, release, held_mask(state)),
        .click_count = n_press,
        .x = x,
        .y = y,
        .zoom = webkit_web_view_get_zoom_level(m_view),
        .ctrl = (state & GDK_CONTROL_MASK) != 0,
        .meta = (state & (GDK_SUPER_MASK | GDK_META_MASK)) != 0,
        .shift = (state & GDK_SHIFT_MASK) != 0,
        .alt = (state & GDK_ALT_MASK) != 0,
    };
    std::string script = extra_button_script(event);
    // A world of our own, so that page code that replaces MouseEvent or
    // dispatchEvent cannot change what is sent.
    std::string world(bridge::names::kInputWorld);
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), world.c_str(),
                                        nullptr, m_cancellable, release ? evaluated : nullptr,
                                        GINT_TO_POINTER(static_cast<int>(button)));
}

void ExtraButtons::evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    guard_callback(0, [&] {
        GErrorOut error;
        auto value = GPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
        // Cancelled: the web view is going away.
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return 0;
        std::optional<bool> uncancelled;
        if (value && jsc_value_is_boolean(value.get())) uncancelled = jsc_value_to_boolean(value.get()) != FALSE;
        ExtraButtonEvent released;
        released.button = static_cast<ExtraButton>(GPOINTER_TO_INT(data));
        released.release = true;
        auto* view = WEBKIT_WEB_VIEW(source);
        if (std::optional<HistoryStep> step = history_step(released, uncancelled))
            *step == HistoryStep::Forward ? webkit_web_view_go_forward(view) : webkit_web_view_go_back(view);
        return 0;
    });
}

}  // namespace brintle::shell::gtk
