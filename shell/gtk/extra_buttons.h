// The mouse's back and forward buttons (GDK buttons 8 and 9). The engine
// would hand them to the page as button 0; instead the page gets a synthetic
// mousedown/mouseup with button 3 or 4, and a release the page did not cancel
// steps back or forward in its history.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/gtk/gobject_ptr.h"

namespace brintle::shell::gtk {

// What the page's MouseEvent is built from; coordinates in widget pixels.
struct ExtraButtonEvent {
    bool release = false;
    int page_button = 3;  // 3 back, 4 forward
    int buttons = 0;      // the DOM mask of the buttons held after the event
    int click_count = 1;
    double x = 0, y = 0;
    double zoom = 1;
    bool ctrl = false, meta = false, shift = false, alt = false;
};

// The script that dispatches the event to the element under the pointer and
// returns whether the page left it uncancelled. Values go in as JSON.
std::string extra_button_script(const ExtraButtonEvent& event);

class ExtraButtons {
public:
    // Evaluations still running when `cancellable` is cancelled never touch this object.
    ExtraButtons(WebKitWebView* view, GCancellable* cancellable);
    ~ExtraButtons();
    ExtraButtons(const ExtraButtons&) = delete;
    ExtraButtons& operator=(const ExtraButtons&) = delete;

private:
    static void pressed(GtkGestureClick* gesture, int n_press, double x, double y, gpointer self);
    static void released(GtkGestureClick* gesture, int n_press, double x, double y, gpointer self);
    static void evaluated(GObject* source, GAsyncResult* result, gpointer data);
    void dispatch(GtkGestureClick* gesture, bool release, int n_press, double x, double y);

    WebKitWebView* m_view;
    GCancellable* m_cancellable;
    GtkGesture* m_gesture = nullptr;
    int m_held = 0;  // DOM mask bits of the back/forward buttons held
};

}  // namespace brintle::shell::gtk
