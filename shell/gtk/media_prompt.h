// Camera and microphone requests. The engine has no prompt of its own here,
// so each request waits for the user's answer in a small modal window naming
// the page's origin and the devices; nothing is granted without the user.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <deque>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.h"

namespace brintle::shell::gtk {

class MediaPrompt {
public:
    explicit MediaPrompt(WebKitWebView* view) : m_view(view) {}
    // Undecided requests are denied.
    ~MediaPrompt();
    MediaPrompt(const MediaPrompt&) = delete;
    MediaPrompt& operator=(const MediaPrompt&) = delete;

    // Queues the request; one prompt is shown at a time.
    void ask(WebKitUserMediaPermissionRequest* request);

private:
    void show_next();
    void answer(bool allow);

    WebKitWebView* m_view;
    std::deque<GPtr<WebKitUserMediaPermissionRequest>> m_waiting;
    GPtr<WebKitUserMediaPermissionRequest> m_current;
    GtkWindow* m_window = nullptr;
    GtkWidget* m_allow = nullptr;
    std::vector<SignalConnection> m_signals;  // the prompt's buttons and window
};

// "camera", "microphone" or "camera and microphone".
std::string media_device_words(bool video, bool audio);

}  // namespace brintle::shell::gtk
