// The mouse's back and forward buttons (GDK buttons 8 and 9) on a web view,
// reported up for the shell to handle (shell/extra_buttons.h): the engine
// never sees them.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <vector>

#include "shell/extra_buttons.h"
#include "shell/gtk/gobject_ptr.h"

namespace brintle::shell::gtk {

class ExtraButtons {
public:
    using Report = std::function<void(const ExtraButtonEvent&)>;
    ExtraButtons(WebKitWebView* view, Report report);
    ~ExtraButtons();
    ExtraButtons(const ExtraButtons&) = delete;
    ExtraButtons& operator=(const ExtraButtons&) = delete;

private:
    void dispatch(GtkGestureClick* gesture, ExtraButton button, bool release, int n_press, double x, double y);

    WebKitWebView* m_view;
    Report m_report;
    GtkGesture* m_gesture = nullptr;
    ExtraButtonMask m_mask;
    std::vector<SignalConnection> m_signals;
};

}  // namespace brintle::shell::gtk
