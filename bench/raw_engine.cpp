// The floor for the round-trip benchmark: a GTK 4 + WebKitGTK program with
// the same "ipc" scheme and "ipc" message handler as the app, answering every
// call with one fixed refusal and no checks at all. What the app spends above
// this program's rate is the cost of its own native side.
//
//   raw_engine [--same-scripts] [--read-request] URL
//
// By default pages get a minimal `invoke` of their own; with --same-scripts
// they get the app's page scripts instead, so that both programs run the same
// page code and differ only on the native side. A scheme request is answered
// unread, unless --read-request: then its headers and body are read first, as
// any native side must to learn what was asked.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "bridge/names.h"
#include "bridge/scripts.h"
#include "bench/minimal_invoke.h"

namespace {

namespace names = brintle::bridge::names;
using brintle::bench::global;
using brintle::bench::minimal_invoke;

// The one command the benchmark page calls, and the app's answer to it.
constexpr std::string_view kRefusal = "Command plugin:app|version not allowed by ACL";

struct Replies {
    std::string json_body = "\"" + std::string(kRefusal) + "\"";
    std::string script_tail = ", " + json_body + ")";
    std::string script_head = global(names::kBridgeGlobal) + ".runCallback(";
};

const Replies& replies() {
    static const Replies r;
    return r;
}

void add_header(SoupMessageHeaders* headers, WebKitURISchemeResponse* response, const char* name, const char* value) {
    soup_message_headers_append(headers, name, value);
    if (g_ascii_strcasecmp(name, "Content-Type") == 0) webkit_uri_scheme_response_set_content_type(response, value);
}

std::size_t g_request_bytes = 0;  // kept, so that the reads are not optimised away

// What any native side must do before it can answer: take the headers and the
// whole body.
void read_request(WebKitURISchemeRequest* request) {
    std::size_t seen = 0;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&it, &name, &value)) seen += std::strlen(value);
    }
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        char chunk[4096];
        gsize got = 0;
        while (g_input_stream_read_all(body, chunk, sizeof chunk, &got, nullptr, nullptr) && got > 0) seen += got;
        g_object_unref(body);
    }
    g_request_bytes += seen;
}

// The app's refusal reply, or its preflight reply for OPTIONS, with the
// request left unread unless `read` is set (--read-request).
void answer_request(WebKitURISchemeRequest* request, gpointer read) {
    if (read) read_request(request);
    const bool preflight = g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "OPTIONS") == 0;
    const std::string& body = replies().json_body;
    GBytes* bytes = preflight ? g_bytes_new_static("", 0) : g_bytes_new_static(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    const std::string response_header(names::kResponseHeader);
    add_header(headers, response, "Access-Control-Allow-Origin", "*");
    add_header(headers, response, "Access-Control-Expose-Headers", response_header.c_str());
    if (preflight) {
        add_header(headers, response, "Access-Control-Allow-Headers", "*");
    } else {
        add_header(headers, response, response_header.c_str(), "error");
        add_header(headers, response, "Content-Type", "application/json");
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Rejects the call with the fixed refusal. The error id is the one thing
// taken from the message: no reply reaches the page without it.
void answer_message(WebKitUserContentManager*, JSCValue* value, gpointer view) {
    char* text = jsc_value_to_string(value);
    const char* field = std::strstr(text, "\"error\":");
    const unsigned long id = field ? std::strtoul(field + 8, nullptr, 10) : 0;
    g_free(text);
    const std::string script = replies().script_head + std::to_string(id) + replies().script_tail;
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void add_script(WebKitUserContentManager* content, const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

struct Options {
    const char* url = nullptr;
    bool same_scripts = false;
    bool read_request = false;
};

void activate(GtkApplication* app, gpointer data) {
    const auto* options = static_cast<const Options*>(data);
    const std::string scheme(names::kIpcScheme);
    const std::string handler(names::kMessageHandler);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer_request,
                                           options->read_request ? GINT_TO_POINTER(1) : nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());

    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    gtk_window_set_title(GTK_WINDOW(window), "Raw");
    GtkWidget* view = webkit_web_view_new();
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
    webkit_user_content_manager_register_script_message_handler(content, handler.c_str(), nullptr);
    g_signal_connect(content, ("script-message-received::" + handler).c_str(), G_CALLBACK(answer_message), view);
    if (options->same_scripts) {
        add_script(content, brintle::bridge::ipc_stub_script());
        std::vector<std::string> plugins(std::begin(brintle::bridge::kPluginOrder),
                                         std::end(brintle::bridge::kPluginOrder));
        auto scripts = brintle::bridge::webview_scripts(brintle::bridge::transport_script("k"),
                                                        {"main", "main", std::move(plugins), false});
        for (const std::string& s : scripts) add_script(content, s);
    } else {
        add_script(content, minimal_invoke());
    }
    gtk_window_set_child(GTK_WINDOW(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options->url);
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
    static Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--same-scripts") == 0)
            options.same_scripts = true;
        else if (std::strcmp(argv[i], "--read-request") == 0)
            options.read_request = true;
        else
            options.url = argv[i];
    }
    if (!options.url) return 2;
    GtkApplication* app = gtk_application_new("com.brintle.bench.raw", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(activate), &options);
    int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    g_object_unref(app);
    return status;
}
