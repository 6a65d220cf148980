/*
 * Picks two mouse buttons out of the clicks on a web view and reports their presses and releases
 * with modifiers, position and zoom. A capture-phase gesture hears each click; current_button
 * sorts out the ones wanted, and dispatch builds the event and hands it to the report callback.
 * m_mask is kept across events and updated by each dispatch. The view must outlive this object,
 * whose destructor still uses it.
 */
#include "shell/gtk/extra_buttons.h"

#include <optional>
#include <string>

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
    // GDK numbers the middle button 2 and the right one 3, while the DOM gives right the value 2
    // and middle 4. Left and middle held together make 1 | 4 = 5.
    int mask = 0;
    if (state & GDK_BUTTON1_MASK) mask |= 1;
    if (state & GDK_BUTTON3_MASK) mask |= 2;
    if (state & GDK_BUTTON2_MASK) mask |= 4;
    return mask;
}

}  // namespace

ExtraButtons::ExtraButtons(WebKitWebView* view, Report report) : m_view(view), m_report(std::move(report)) {
    m_gesture = gtk_gesture_click_new();
    // 0 listens to all buttons; the gesture's default is the primary one alone.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(m_gesture), 0);
    // Ahead of the engine's own handlers, which then never see these buttons.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(m_gesture), GTK_PHASE_CAPTURE);
    m_signals.push_back(
        connect(m_gesture, "pressed", [this](GtkGestureClick* gesture, int n_press, double x, double y) {
            std::optional<ExtraButton> button = current_button(gesture);
            if (!button) {
                // Every other button keeps the engine's handling.
                gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
                return;
            }
            // Claiming the sequence cancels it for the other gestures that were following it.
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
            dispatch(gesture, *button, false, n_press, x, y);
        }));
    m_signals.push_back(
        connect(m_gesture, "released", [this](GtkGestureClick* gesture, int n_press, double x, double y) {
            if (std::optional<ExtraButton> button = current_button(gesture))
                dispatch(gesture, *button, true, n_press, x, y);
        }));
    gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(m_gesture));
}

ExtraButtons::~ExtraButtons() {
    // Disconnected first: the handlers capture this, and the removal must not reach them.
    m_signals.clear();
    gtk_widget_remove_controller(GTK_WIDGET(m_view), GTK_EVENT_CONTROLLER(m_gesture));
}

void ExtraButtons::dispatch(GtkGestureClick* gesture, ExtraButton button, bool release, int n_press, double x,
                            double y) {
    // This state yields only buttons 1 to 3 through held_mask, so the update below is also given
    // the button of this event and whether it was released.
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
    m_report(event);
}

}  // namespace brintle::shell::gtk
