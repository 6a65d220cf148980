/*
 * Asks the user about camera and microphone requests, one window at a time. A request enters
 * through ask, waits in m_waiting, and becomes m_current when show_next builds its window. The
 * buttons and the window's close all lead to answer, which settles the request and calls show_next
 * for the one behind it. The view must outlive this object.
 */
#include "shell/gtk/media_prompt.h"

namespace brintle::shell::gtk {

namespace {

std::string page_origin(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri) return "This page";
    GUnique<WebKitSecurityOrigin, webkit_security_origin_unref> origin(webkit_security_origin_new_for_uri(uri));
    GCharPtr text(webkit_security_origin_to_string(origin.get()));
    // An origin without a string form is shown as the whole URI instead.
    return text ? text.get() : uri;
}

}  // namespace

std::string media_device_words(bool video, bool audio) {
    if (video && audio) return "camera and microphone";
    return video ? "camera" : "microphone";
}

// Denies directly instead of through answer, which would open a window for the next request.
MediaPrompt::~MediaPrompt() {
    if (m_current) webkit_permission_request_deny(WEBKIT_PERMISSION_REQUEST(m_current.get()));
    for (auto& request : m_waiting) webkit_permission_request_deny(WEBKIT_PERMISSION_REQUEST(request.get()));
    m_signals.clear();
    if (m_window) gtk_window_destroy(m_window);
}

void MediaPrompt::ask(WebKitUserMediaPermissionRequest* request) {
    // Holds its own reference, since the decision comes long after the caller has returned.
    m_waiting.push_back(GPtr<WebKitUserMediaPermissionRequest>::ref(request));
    if (!m_current) show_next();
}

// Expects no current prompt: ask checks for that, and answer empties m_current and m_window
// beforehand.
void MediaPrompt::show_next() {
    if (m_waiting.empty()) return;
    m_current = std::move(m_waiting.front());
    m_waiting.pop_front();
    auto* request = m_current.get();
    std::string devices = media_device_words(webkit_user_media_permission_is_for_video_device(request),
                                             webkit_user_media_permission_is_for_audio_device(request));

    GtkWidget* window = gtk_window_new();
    m_window = GTK_WINDOW(window);
    gtk_widget_set_name(window, "brintle-media-prompt");
    gtk_window_set_title(m_window, "");
    gtk_window_set_resizable(m_window, FALSE);
    gtk_window_set_modal(m_window, TRUE);
    // A view outside any window has no root, and the prompt then opens without a parent.
    if (auto* parent = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(m_view))))
        gtk_window_set_transient_for(m_window, parent);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(box, 18);
    gtk_widget_set_margin_bottom(box, 18);
    gtk_widget_set_margin_start(box, 18);
    gtk_widget_set_margin_end(box, 18);
    std::string text = "\u201c" + page_origin(m_view) + "\u201d wants to use your " + devices + ".";
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
    gtk_box_append(GTK_BOX(box), label);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    m_allow = gtk_button_new_with_label("Allow");
    gtk_widget_set_name(m_allow, "allow");
    GtkWidget* deny = gtk_button_new_with_label("Don\u2019t Allow");
    gtk_widget_set_name(deny, "deny");
    gtk_box_append(GTK_BOX(buttons), m_allow);
    gtk_box_append(GTK_BOX(buttons), deny);
    gtk_box_append(GTK_BOX(box), buttons);
    gtk_window_set_child(m_window, box);

    m_signals.push_back(connect(m_allow, "clicked", [this](GtkButton*) { answer(true); }));
    m_signals.push_back(connect(deny, "clicked", [this](GtkButton*) { answer(false); }));
    m_signals.push_back(connect(m_window, "close-request", [this](GtkWindow*) -> gboolean {
        answer(false);
        // TRUE stops GTK's default close, which would destroy the window that answer has already
        // destroyed.
        return TRUE;
    }));
    // Refusing is what a stray Return does.
    gtk_window_set_default_widget(m_window, deny);
    gtk_window_present(m_window);
    // With the focus here too, Space refuses as well as Return.
    gtk_widget_grab_focus(deny);
}

void MediaPrompt::answer(bool allow) {
    // Moved into a local, the request stays alive until it is decided, while the members are
    // already free for the next prompt.
    auto request = std::move(m_current);
    GtkWindow* window = std::exchange(m_window, nullptr);
    m_allow = nullptr;
    // This runs inside one of these handlers, whose closure GLib keeps until the emission ends.
    // Disconnecting before the window is destroyed means nothing in the teardown can answer twice.
    m_signals.clear();
    if (window) gtk_window_destroy(window);
    if (request) {
        auto* permission = WEBKIT_PERMISSION_REQUEST(request.get());
        allow ? webkit_permission_request_allow(permission) : webkit_permission_request_deny(permission);
    }
    show_next();
}

}  // namespace brintle::shell::gtk
