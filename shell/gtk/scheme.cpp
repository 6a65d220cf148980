/*
 * Carries requests for custom URL schemes from the engine to the web view that issued them, and
 * the answers back. register_scheme points a scheme at route_request, which finds the Webview and
 * lets it read the request with read_scheme_request and answer through a GtkSchemeResponder. The
 * names already registered are stored on the default web context, shared by all web views.
 * g_held_requests counts the responders still waiting to answer.
 */
#include "shell/gtk/scheme.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <set>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/trampoline.h"
#include "shell/gtk/webview.h"

namespace brintle::shell::gtk {

namespace {

// The set under this key lives and dies with the context, so it cannot disagree with what that
// context has registered.
constexpr const char* kRegisteredKey = "brintle-registered-schemes";

std::atomic<std::size_t> g_held_requests{0};

void route_request(WebKitURISchemeRequest* request, gpointer) {
    // The zero only gives guard_callback a return type; the engine expects no result from this
    // callback.
    guard_callback(0, [&] {
        // Null once the Webview is destroyed, even if the engine's view is still alive, because
        // its destructor clears the link.
        Webview* webview = Webview::from_view(webkit_uri_scheme_request_get_web_view(request));
        if (!webview) {
            fail_scheme_request(request, "no web view takes this request");
            return 0;
        }
        webview->handle_scheme_request(request);
        return 0;
    });
}

// A non-null m_request means the request is unanswered and counted. Answering or destroying the
// responder takes it off the count exactly once.
class GtkSchemeResponder final : public SchemeResponder {
public:
    explicit GtkSchemeResponder(WebKitURISchemeRequest* request)
        : m_request(GPtr<WebKitURISchemeRequest>::ref(request)) {
        ++g_held_requests;
    }
    ~GtkSchemeResponder() override {
        if (m_request) --g_held_requests;
    }

    void respond(SchemeResponse response) override {
        if (!m_request) return;
        // Emptying the member first makes a second respond return at once and keeps the destructor
        // from counting down again. The local handle keeps the request alive until the reply is
        // handed over.
        auto request = std::move(m_request);
        --g_held_requests;
        gsize length = response.body.size();
        // g_bytes_new copies the body, so the stream does not depend on response, which ends with
        // this call.
        GBytesPtr bytes(g_bytes_new(response.body.data(), length));
        auto stream = GPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
        auto owned_reply = GPtr<WebKitURISchemeResponse>::adopt(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
        WebKitURISchemeResponse* reply = owned_reply.get();
        webkit_uri_scheme_response_set_status(reply, response.status, nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
            // The engine takes the media type from here, not from the headers.
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                webkit_uri_scheme_response_set_content_type(reply, value.c_str());
        }
        // The response takes the headers over.
        webkit_uri_scheme_response_set_http_headers(reply, headers);
        webkit_uri_scheme_request_finish_with_response(request.get(), reply);
    }

private:
    GPtr<WebKitURISchemeRequest> m_request;
};

// Reads in 64 KiB chunks and stops once the limit is passed. With max_body 100000 and a longer
// body, the first read gives 65536 bytes, the second passes the limit, and the result is cut to
// 100001. A size above max_body thus tells the caller the body was too long.
base::Result<std::vector<uint8_t>> read_body(WebKitURISchemeRequest* request, std::size_t max_body) {
    std::vector<uint8_t> body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    // A request without a body gives an empty vector, not an error.
    if (!stream) return body;
    auto owned = GPtr<GInputStream>::adopt(stream);
    std::array<uint8_t, 64 * 1024> chunk;
    for (;;) {
        gsize got = 0;
        GErrorOut error;
        if (!g_input_stream_read_all(stream, chunk.data(), chunk.size(), &got, nullptr, error.out())) {
            std::string why = error ? error.get()->message : "unknown error";
            return base::fail(base::ErrorKind::SchemeRequest, "failed to read the request body: " + why);
        }
        body.insert(body.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        if (body.size() > max_body) {
            body.resize(max_body + 1);
            return body;
        }
        // g_input_stream_read_all comes back short only at the end of the stream. A body of
        // exactly 65536 bytes takes a second read, which gets 0.
        if (got < chunk.size()) return body;
    }
}

}  // namespace

void fail_scheme_request(WebKitURISchemeRequest* request, const std::string& why) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, why.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

bool is_custom_scheme_name(std::string_view scheme) {
    // Schemes the engine serves itself cannot be taken over.
    static const std::set<std::string_view> kEngineSchemes = {
        "about", "blob", "data", "file", "ftp", "http", "https", "javascript", "resource", "webkit", "ws", "wss"};
    if (scheme.empty() || !g_ascii_isalpha(scheme.front())) return false;
    bool syntax = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        // Upper case is refused, not folded: "my-app" passes, "App" and "1app" do not. An
        // upper-case first letter gets past the check above and fails here.
        return (g_ascii_isalnum(c) && !g_ascii_isupper(c)) || c == '+' || c == '-' || c == '.';
    });
    return syntax && !kEngineSchemes.contains(scheme);
}

void register_scheme(const std::string& scheme) {
    WebKitWebContext* context = webkit_web_context_get_default();
    auto* registered = static_cast<std::set<std::string>*>(g_object_get_data(G_OBJECT(context), kRegisteredKey));
    if (!registered) {
        registered = new std::set<std::string>();
        g_object_set_data_full(G_OBJECT(context), kRegisteredKey, registered,
                               [](gpointer p) { delete static_cast<std::set<std::string>*>(p); });
    }
    // Later web views asking for the same scheme stop here, since the context takes one handler
    // per scheme.
    if (!registered->insert(scheme).second) return;
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), route_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

base::Result<SchemeRequest> read_scheme_request(WebKitURISchemeRequest* request, std::string webview_label,
                                                std::size_t max_body) {
    SchemeRequest out;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    out.method = method ? method : "GET";
    out.url = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&it, &name, &value)) out.headers.emplace_back(name, value);
    }
    // The body comes last, and a failure there discards the whole request, so no caller sees a
    // partly read one.
    auto body = read_body(request, max_body);
    if (!body) return std::unexpected(body.error());
    out.body = std::move(*body);
    out.webview_label = std::move(webview_label);
    return out;
}

std::unique_ptr<SchemeResponder> make_scheme_responder(WebKitURISchemeRequest* request) {
    return std::make_unique<GtkSchemeResponder>(request);
}

std::size_t held_scheme_requests() { return g_held_requests.load(); }

}  // namespace brintle::shell::gtk
