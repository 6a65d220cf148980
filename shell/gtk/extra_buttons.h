// The mouse's back and forward buttons (GDK buttons 8 and 9) on a web view,
// handled as shell/extra_buttons.h decides: the engine never sees them.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <vector>

#include "shell/extra_buttons.h"
#include "shell/gtk/gobject_ptr.h"

namespace brintle::shell::gtk {

class ExtraButtons {
public:
    // Evaluations still running when `cancellable` is cancelled never touch this object.
    ExtraButtons(WebKitWebView* view, GCancellable* cancellable);
    ~ExtraButtons();
    ExtraButtons(const ExtraButtons&) = delete;
    ExtraButtons& operator=(const ExtraButtons&) = delete;

private:
    static void evaluated(GObject* source, GAsyncResult* result, gpointer data);
    void dispatch(GtkGestureClick* gesture, ExtraButton button, bool release, int n_press, double x, double y);

    WebKitWebView* m_view;
    GCancellable* m_cancellable;
    GtkGesture* m_gesture = nullptr;
    ExtraButtonMask m_mask;
    std::vector<SignalConnection> m_signals;
};

}  // namespace brintle::shell::gtk
