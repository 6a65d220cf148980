// The page side of the bridge in the real engine against the shell's own
// native side: the injected globals, the two transports, the invoke key's
// secrecy, replies, drag regions and print.
#include <algorithm>
#include <optional>

#include "bridge/dispatch.h"
#include "bridge/message.h"
#include "bridge/names.h"
#include "bridge/reply.h"
#include "bridge/scheme_request.h"
#include "bridge/scripts.h"
#include "toolkit_fixture.h"

namespace brintle::test {
namespace {

namespace names = bridge::names;
using shell::SchemeRequest;
using shell::SchemeResponder;
using shell::SchemeResponse;

// The page-visible names, for test pages as `N`.
std::string names_prelude() {
    nlohmann::json n = {
        {"bridge", names::kBridgeGlobal},
        {"flag", names::kShellFlag},
        {"pattern", names::kPatternMember},
        {"eventPlugin", names::kEventPluginGlobal},
        {"listenersFn", names::kListenersFunction},
        {"listenersObj", names::kListenersObject},
        {"keyHeader", names::kInvokeKeyHeader},
        {"keyField", names::kInvokeKeyField},
        {"callbackHeader", names::kCallbackHeader},
        {"errorHeader", names::kErrorHeader},
        {"toIpc", names::kToIpcKey},
        {"drag", names::kDragRegionAttribute},
        {"prefix", names::kEventPrefix},
        {"channelFetch", names::kChannelFetchCommand},
        {"channelHeader", names::kChannelIdHeader},
    };
    return "const N = " + n.dump() + ";\nconst B = window[N.bridge];\n";
}

std::string header(const base::HeaderList& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (g_ascii_strcasecmp(n.c_str(), std::string(name).c_str()) == 0) return v;
    return "";
}

// One call as it reached the native side, read by the shell's own parsers.
struct Call {
    std::string via;  // "scheme" or "handler"
    std::string cmd;
    uint32_t callback = 0, error = 0;
    std::string key;
    std::string content_type;   // scheme only
    base::HeaderList headers;   // scheme: the request's; handler: options.headers
    std::vector<uint8_t> body;  // scheme only, as sent
    nlohmann::json payload;     // handler, or a JSON scheme body
    nlohmann::json options;     // handler only, as posted
    std::string origin;         // scheme: the Origin header's URL; handler: the frame's URL
    std::string url;            // scheme only: the request's URL, as sent
};

// The shell's native side, with every call recorded on its way in.
//
// The compiled-in policy grants no command, so the shell answers no call with
// a value (only the channel with the bytes queued for it), never holds an
// answer back, and sends no content type but JSON, bytes and plain text. The
// cases that need such answers call "plugin:test|..."
// commands, which a stand-in answers here, in front of the shell's handlers:
// after the shell's own parsing and key check, in the shell's own reply
// formats, or held until the test lets them go. Every other call goes to the
// shell's bridge.
class Native {
public:
    Native(const TestServer& server, const std::string& path) : m_shell(server, server.url(path)) {
        bridge::Bridge* b = &m_shell.bridge();
        m_shell.app().set_scheme_handler(std::string(names::kIpcScheme),
                                         [this, b](SchemeRequest r, std::unique_ptr<SchemeResponder> p) {
                                             if (!on_scheme(r, p)) b->on_ipc_request(std::move(r), std::move(p));
                                         });
        m_shell.app().set_message_handler(std::string(names::kMessageHandler),
                                          [this, b](const std::string& label, std::string body, std::string url) {
                                              if (!on_message(label, body, url))
                                                  b->on_message(label, body, std::move(url));
                                          });
    }

    // Opens the app's window; `scripts` replace the shell's page scripts.
    TestWindow& open(std::optional<std::vector<std::string>> scripts = std::nullopt) {
        // Script 0 stays first: the shell's own, ahead of any page script.
        if (scripts)
            m_shell.adjust_setup([s = *scripts](shell::WebviewSetup& setup) {
                setup.document_start_scripts.resize(1);
                setup.document_start_scripts.insert(setup.document_start_scripts.end(), s.begin(), s.end());
            });
        m_shell.launch();
        return m_shell.window();
    }
    const std::string& key() const { return m_shell.key(); }
    bridge::Bridge& shell_bridge() { return m_shell.bridge(); }

    std::vector<Call> calls;
    // `plugin:test|later` calls wait here for the test.
    std::vector<std::function<void()>> held;

    bool wait_calls(size_t n, double seconds = 15) {
        return spin_until([&] { return calls.size() >= n; }, seconds);
    }

private:
    // The stand-in's answer: nothing for a call it does not take.
    struct Reply {
        bridge::InvokeResponse response;
        std::string content_type;  // in place of the shell's, if set
        bool later = false;
    };
    static std::optional<Reply> reply_for(const bridge::InvokeRequest& call) {
        if (!call.command.starts_with("plugin:test|")) return std::nullopt;
        const auto* payload = std::get_if<nlohmann::json>(&call.body);
        nlohmann::json echo = {{"secret", "reply-secret"}, {"payload", payload ? *payload : nlohmann::json()}};
        if (call.command == "plugin:test|echo") return Reply{bridge::reply::Json{echo.dump()}, "", false};
        if (call.command == "plugin:test|text") return Reply{bridge::reply::Json{"plain words"}, "text/plain, more"};
        if (call.command == "plugin:test|charset")
            return Reply{bridge::reply::Json{"\"x\""}, "application/json; charset=utf-8"};
        if (call.command == "plugin:test|later") return Reply{bridge::reply::Json{"\"late\""}, "", true};
        return std::nullopt;
    }

    bool on_scheme(const SchemeRequest& request, std::unique_ptr<SchemeResponder>& responder) {
        if (request.method != "POST") return false;
        auto call = bridge::parse_scheme_request(request);
        if (!call) return false;
        Call seen{"scheme",        call->command,    call->callback,
                  call->error,     call->invoke_key, header(request.headers, "Content-Type"),
                  request.headers, request.body,     nullptr,
                  nullptr,         call->url,        request.url};
        if (auto* json = std::get_if<nlohmann::json>(&call->body)) seen.payload = *json;
        calls.push_back(std::move(seen));

        auto reply = reply_for(*call);
        if (!reply || !bridge::keys_match(call->invoke_key, key())) return false;
        SchemeResponse response = bridge::scheme_reply(reply->response);
        if (!reply->content_type.empty())
            for (auto& [name, value] : response.headers)
                if (name == "Content-Type") value = reply->content_type;
        auto answer = [response, p = std::shared_ptr<SchemeResponder>(std::move(responder))]() mutable {
            p->respond(std::move(response));
        };
        if (reply->later)
            held.push_back(std::move(answer));
        else
            answer();
        return true;
    }

    bool on_message(const std::string& label, const std::string& body, const std::string& url) {
        auto call = bridge::parse_message(body, url);
        if (!call) return false;
        Call seen{"handler", call->command, call->callback, call->error, call->invoke_key, "", call->headers, {},
                  nullptr,   nullptr,       call->url,      ""};
        if (auto* json = std::get_if<nlohmann::json>(&call->body)) seen.payload = *json;
        seen.options = nlohmann::json::parse(body, nullptr, false).value("options", nlohmann::json());
        calls.push_back(std::move(seen));

        auto reply = reply_for(*call);
        if (!reply || !bridge::keys_match(call->invoke_key, key())) return false;
        auto answer = [this, label,
                       script = bridge::run_callback_script(call->callback, call->error, reply->response)] {
            m_shell.app().evaluate_script(label, script);
        };
        if (reply->later)
            held.push_back(std::move(answer));
        else
            answer();
        return true;
    }

    ShellUnderTest m_shell;
};

// A page whose script sees N (the names) and B (the bridge object).
std::string bridge_page(const std::string& script, const std::string& body = "") {
    return page(names_prelude() + script, body);
}

TEST(PageBridge, AFreshPageSeesTheBridgeAndAnIframeNone) {
    TestServer server;
    server.page("/fresh", bridge_page(R"JS(
        const d = (o, k) => {
          const p = Object.getOwnPropertyDescriptor(o, k);
          return p ? [typeof p.value, p.writable, p.enumerable, p.configurable] : null;
        };
        const members = {};
        for (const k of Object.getOwnPropertyNames(B)) members[k] = d(B, k);
        const tampered = (() => { 'use strict';
          try { B[N.pattern].pattern = 'x'; return 'assigned'; } catch (e) { return e.name; } })();
        const redefined = (() => { try { Object.defineProperty(B, N.pattern, {value: {}}); return 'redefined'; }
                                   catch (e) { return e.name; } })();
        const stubPost = ipc.postMessage;
        ipc.postMessage = () => {};
        const events = [];
        const handler = B.transformCallback((e) => events.push(e));
        window[N.listenersObj] = {[N.prefix + 'drag-drop']: {7: {target: {kind: 'Any'}, handlerId: handler}}};
        window[N.listenersFn]({event: N.prefix + 'drag-drop', payload: {x: 1}}, [8, 7]);
        window[N.eventPlugin].unregisterListener(N.prefix + 'drag-drop', 7);
        report({kind: 'fresh',
          flag: window[N.flag], flagDesc: d(window, N.flag), bridgeDesc: d(window, N.bridge),
          ipcDesc: d(window, 'ipc'), ipcFrozen: Object.isFrozen(ipc), ipcMembers: Object.getOwnPropertyNames(ipc),
          stubKept: ipc.postMessage === stubPost,
          members, metadata: B.metadata, pattern: B[N.pattern], patternFrozen: Object.isFrozen(B[N.pattern]),
          tampered, redefined, path: B.plugins.path, pathDesc: d(B.plugins, 'path'),
          ipcMemberFrozen: Object.isFrozen(B.ipc), callbacksIsMap: B.callbacks instanceof Map,
          convert: [B.convertFileSrc('/a b/c?d'), B.convertFileSrc('x|y', 'ipc')],
          eventPlugin: Object.getOwnPropertyNames(window[N.eventPlugin]),
          listenersFnDesc: d(window, N.listenersFn),
          events, handlerGone: !B.callbacks.has(handler),
          recordKept: !!window[N.listenersObj][N.prefix + 'drag-drop'][7],
          print: String(window.print).includes('plugin:webview|print')});)JS",
                                      "<iframe src=\"/frame\"></iframe>"));
    server.page("/frame", page(names_prelude() + R"JS(
        report({kind: 'frame', flag: N.flag in window, bridge: N.bridge in window, ipc: 'ipc' in window,
                eventPlugin: N.eventPlugin in window, listenersFn: N.listenersFn in window,
                print: String(window.print).includes('[native code]')});)JS"));
    Native native(server, "/fresh");
    native.open();

    auto fresh = server.report_kind("fresh");
    ASSERT_TRUE(fresh);
    const nlohmann::json constant = {"object", false, false, false};
    const nlohmann::json function = {"function", false, false, false};
    nlohmann::json expected = {
        {"kind", "fresh"},
        {"flag", true},
        {"flagDesc", {"boolean", false, false, false}},
        {"bridgeDesc", constant},
        {"ipcDesc", {"object", true, false, true}},
        {"ipcFrozen", true},
        {"ipcMembers", {"postMessage"}},
        {"stubKept", true},
        {"members",
         {{"plugins", {"object", true, true, true}},
          {"postMessage", function},
          {"metadata", constant},
          {std::string(names::kPatternMember), constant},
          {"ipc", function},
          {"transformCallback", function},
          {"unregisterCallback", function},
          {"runCallback", function},
          {"callbacks", constant},
          {"convertFileSrc", function},
          {"invoke", function}}},
        {"metadata", {{"currentWindow", {{"label", "main"}}}, {"currentWebview", {{"label", "main"}}}}},
        {"pattern", {{"pattern", "brownfield"}}},
        {"patternFrozen", true},
        {"tampered", "TypeError"},
        {"redefined", "TypeError"},
        {"path", {{"sep", "/"}, {"delimiter", ":"}}},
        {"pathDesc", constant},
        {"ipcMemberFrozen", true},
        {"callbacksIsMap", true},
        {"convert", {"asset://localhost/%2Fa%20b%2Fc%3Fd", "ipc://localhost/x%7Cy"}},
        {"eventPlugin", {"unregisterListener"}},
        {"listenersFnDesc", function},
        {"events", {{{"event", std::string(names::kEventPrefix) + "drag-drop"}, {"payload", {{"x", 1}}}, {"id", 7}}}},
        {"handlerGone", true},
        {"recordKept", true},
        {"print", true},
    };
    EXPECT_EQ(*fresh, expected) << fresh->dump(1);

    auto frame = server.report_kind("frame");
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, (nlohmann::json{{"kind", "frame"},
                                      {"flag", false},
                                      {"bridge", false},
                                      {"ipc", false},
                                      {"eventPlugin", false},
                                      {"listenersFn", false},
                                      {"print", true}}));
    EXPECT_TRUE(native.calls.empty());
}

// Page code that replaces what the transport uses, records whatever passes
// through its replacements, and then calls invoke. None of it may see the key
// or the reply; the call must still arrive.
constexpr const char* kTraps = R"JS(
    const seen = [];
    let trapping = true;
    const stringify = JSON.stringify, parse = JSON.parse, fetch0 = window.fetch.bind(window);
    const apply = Reflect.apply;
    const keep = (what, self, args) => {
      if (!trapping) return;
      trapping = false;
      try { seen.push(what + ' ' + String(stringify([self, ...args], (k, v) =>
                typeof v === 'function' ? String(v) : v instanceof ArrayBuffer ? '[bytes]' : v))); }
      catch (e) { seen.push(what + ' (unprintable)'); }
      trapping = true;
    };
    const wrap = (object, name) => {
      const original = object[name];
      if (typeof original !== 'function') return;
      object[name] = function (...args) { keep(name, this, args); return apply(original, this, args); };
    };
    const getter = (object, name) => {
      const prior = Object.getOwnPropertyDescriptor(object, name);
      Object.defineProperty(object, name, {configurable: true, get() { keep('get ' + name, this, []);
        return prior && prior.get ? apply(prior.get, this, []) : prior ? prior.value : undefined; },
        set(v) { keep('set ' + name, this, [v]); }});
    };
    window.fetch = function (...args) { keep('fetch', this, args); return apply(fetch0, undefined, args); };
    const Headers0 = Headers;
    window.Headers = function (...args) { keep('Headers', this, args); return new Headers0(...args); };
    for (const name of ['get', 'set', 'append', 'has', 'forEach', 'entries']) wrap(Headers0.prototype, name);
    for (const name of ['json', 'text', 'arrayBuffer', 'blob', 'clone']) wrap(Response.prototype, name);
    getter(Response.prototype, 'headers');
    for (const name of ['then', 'catch', 'finally']) wrap(Promise.prototype, name);
    for (const name of ['get', 'set', 'has', 'delete']) wrap(Map.prototype, name);
    for (const name of ['push', 'join', 'map', 'slice', 'indexOf', 'includes']) wrap(Array.prototype, name);
    for (const name of ['slice', 'indexOf', 'toLowerCase', 'concat']) wrap(String.prototype, name);
    wrap(Function.prototype, 'call'); wrap(Function.prototype, 'apply'); wrap(Function.prototype, 'bind');
    wrap(crypto, 'getRandomValues'); wrap(window, 'encodeURIComponent');
    JSON.stringify = function (...args) { keep('stringify', this, args); return stringify(...args); };
    JSON.parse = function (...args) { keep('parse', this, args); return parse(...args); };
    Object.prototype.toJSON = function () { keep('Object toJSON', this, []); return this; };
    String.prototype.toJSON = function () { keep('String toJSON', this, []); return String(this); };
    for (const name of [N.keyHeader, N.keyField, N.callbackHeader, 'Content-Type', 'customProtocolIpcBlocked',
                        'headers', 'body', 'method', 'signal', 'integrity', 'referrer', 'mode', 'window',
                        'cache', 'credentials', 'redirect', 'keepalive', 'priority', 'duplex'])
      getter(Object.prototype, name);
    const hasInstance = Function.prototype[Symbol.hasInstance];
    for (const type of [Object, Array, Map, ArrayBuffer, Uint8Array, Promise, Response, Headers])
      Object.defineProperty(type, Symbol.hasInstance, {value(v) { keep('instanceof', this, [v]);
        return apply(hasInstance, this, [v]); }});
    ipc.postMessage = function (...args) { keep('ipc.postMessage', this, args); };
    try { Object.defineProperty(ipc, 'postMessage', {value: () => {}}); } catch (e) {}
)JS";

TEST(PageBridge, TheKeyStaysInTheTransportsClosure) {
    struct Row {
        const char* name;
        Headers headers;
        const char* via;
    };
    for (const Row& row : {Row{"scheme", {}, "scheme"},
                           Row{"handler", {{"Content-Security-Policy", "connect-src 'self'"}}, "handler"}}) {
        SCOPED_TRACE(row.name);
        TestServer server;
        server.page("/key", bridge_page(std::string(R"JS(
            // Every string reachable from what the shell defines, and the source of its functions.
            const strings = [];
            const visit = (value, depth) => {
              if (typeof value === 'string') return strings.push(value);
              if (typeof value === 'function') strings.push(String(value));
              if ((typeof value !== 'object' && typeof value !== 'function') || value === null || depth > 4) return;
              for (const k of Object.getOwnPropertyNames(value)) {
                strings.push(k);
                const p = Object.getOwnPropertyDescriptor(value, k);
                if ('value' in p) visit(p.value, depth + 1);
              }
            };
            for (const k of Object.getOwnPropertyNames(window)) {
              const p = Object.getOwnPropertyDescriptor(window, k);
              if (typeof p.value === 'string') strings.push(p.value);
            }
            for (const name of [N.flag, N.bridge, 'ipc', N.eventPlugin, N.listenersFn]) visit(window[name], 0);
            strings.push(String(ipc.postMessage), String(B.ipc), String(B.invoke), String(B.postMessage),
                         String(window.print), document.documentElement.outerHTML);
            )JS") + kTraps + R"JS(
            (async () => {
              // Kept without array methods: the traps would see the page's own handling.
              const results = {};
              let n = 0;
              for (const payload of [{n: 1}, new Uint8Array([1, 2])]) {
                try { results[n++] = await B.invoke('plugin:test|echo', payload, {headers: {'X-Test': 'yes'}}); }
                catch (e) { results[n++] = {rejected: String(e)}; }
              }
              try { await B.invoke('plugin:window|set_title', {title: 'x'}); } catch (e) { results[n++] = e; }
              trapping = false;
              fetch0('/report', {method: 'POST', body: stringify({kind: 'key', strings, seen, results})});
            })();)JS"),
                    row.headers);
        Native native(server, "/key");
        native.open();

        auto report = server.report_kind("key");
        ASSERT_TRUE(report);
        for (const auto& s : (*report)["strings"])
            EXPECT_EQ(s.get<std::string>().find(native.key()), std::string::npos);
        ASSERT_FALSE((*report)["seen"].empty()) << "the traps caught nothing at all";
        for (const auto& s : (*report)["seen"]) {
            EXPECT_EQ(s.get<std::string>().find(native.key()), std::string::npos) << s;
            EXPECT_EQ(s.get<std::string>().find("reply-secret"), std::string::npos) << s;
        }
        nlohmann::json results = (*report)["results"];
        ASSERT_EQ(results.size(), 3u) << results;
        EXPECT_EQ(results["0"], (nlohmann::json{{"secret", "reply-secret"}, {"payload", {{"n", 1}}}}));
        EXPECT_EQ(results["2"], "Command plugin:window|set_title not allowed by ACL");
        ASSERT_EQ(native.calls.size(), 3u);
        for (const Call& call : native.calls) {
            EXPECT_EQ(call.via, row.via);
            EXPECT_EQ(call.key, native.key());
        }
        EXPECT_EQ(header(native.calls[0].headers, "X-Test"), "yes");
    }
}

TEST(PageBridge, RequestsCarryTheCommandHeadersAndBody) {
    TestServer server;
    server.page("/requests", bridge_page(R"JS(
        const hooked = {[N.toIpc]: () => ({hooked: true})};
        const calls = [
          ['plugin:window|start_dragging'],
          ['plugin:test|echo', {a: 1, m: new Map([['k', 'v'], ['n', [1]]]), bytes: new Uint8Array([1, 2]),
                                buffer: new Uint8Array([3]).buffer, hooked},
           {headers: {'X-Extra': 'e', [N.callbackHeader.toLowerCase()]: '1', 'content-type': 'text/plain'}}],
          ['plugin:test|echo', new Uint8Array([0, 255, 10])],
          ['plugin:test|echo', new Uint16Array([258]).buffer],
          ['plugin:test|echo', new Map([['only', 'map']])],
          ['plugin:test|echo', [1, 'two']],
          ['plain name', 'text'],
        ];
        Promise.allSettled(calls.map((c) => B.invoke(...c))).then((r) => report({kind: 'settled', n: r.length}));)JS"));
    Native native(server, "/requests");
    native.open();
    ASSERT_TRUE(server.report_kind("settled"));
    ASSERT_EQ(native.calls.size(), 7u);

    struct Expect {
        const char* cmd;
        const char* path;  // the command, percent-encoded
        const char* type;
        std::string body;
    };
    const char* echo = "plugin%3Atest%7Cecho";
    const std::vector<Expect> expected{
        {"plugin:window|start_dragging", "plugin%3Awindow%7Cstart_dragging", "application/json", "{}"},
        {"plugin:test|echo", echo, "application/json",
         R"({"a":1,"m":{"k":"v","n":[1]},"bytes":[1,2],"buffer":[3],"hooked":{"hooked":true}})"},
        {"plugin:test|echo", echo, "application/octet-stream", std::string("\0\xff\n", 3)},
        {"plugin:test|echo", echo, "application/octet-stream", std::string("\x02\x01", 2)},
        {"plugin:test|echo", echo, "application/json", R"({"only":"map"})"},
        {"plugin:test|echo", echo, "application/json", R"([1,"two"])"},
        {"plain name", "plain%20name", "application/json", R"("text")"},
    };
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const Call& call = native.calls[i];
        EXPECT_EQ(call.via, "scheme");
        EXPECT_EQ(call.cmd, expected[i].cmd);
        EXPECT_EQ(call.url, std::string(names::kIpcScheme) + "://localhost/" + expected[i].path);
        EXPECT_EQ(call.content_type, expected[i].type);
        EXPECT_EQ(std::string(call.body.begin(), call.body.end()), expected[i].body);
        EXPECT_EQ(call.key, native.key());
        EXPECT_EQ(call.origin, server.origin() + "/");
        EXPECT_NE(call.callback, call.error);
        ids.push_back(call.callback);
        ids.push_back(call.error);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "every identifier is fresh";

    // The caller's headers go first; ours win whatever their case.
    const Call& with_headers = native.calls[1];
    EXPECT_EQ(header(with_headers.headers, "X-Extra"), "e");
    EXPECT_EQ(header(with_headers.headers, names::kCallbackHeader), std::to_string(with_headers.callback));
    EXPECT_EQ(header(with_headers.headers, names::kErrorHeader), std::to_string(with_headers.error));
}

TEST(PageBridge, HeadersComeInEveryFormFetchTakes) {
    for (bool handler : {false, true}) {
        SCOPED_TRACE(handler ? "handler" : "scheme");
        TestServer server;
        server.page("/headers", bridge_page(R"JS(
            const forms = [
              new Headers({'X-Form': 'headers'}),
              [['X-Form', 'pairs'], ['x-form', 'again']],
              {'X-Form': 'record'},
              'X-Form: text',
              [['X-Form']],
            ];
            Promise.allSettled(forms.map((headers) => B.invoke('plugin:test|echo', {}, {headers})))
              .then((r) => report({kind: 'settled', r: r.map((x) => x.status === 'rejected' ? String(x.reason) : 'ok')}));)JS"),
                    handler ? Headers{{"Content-Security-Policy", "connect-src 'self'"}} : Headers{});
        Native native(server, "/headers");
        native.open();
        auto report = server.report_kind("settled");
        ASSERT_TRUE(report);
        const nlohmann::json& r = (*report)["r"];
        ASSERT_EQ(r.size(), 5u);
        EXPECT_EQ(r[3],
                  "TypeError: options.headers must be a Headers object, an array of [name, value] pairs or a record");
        EXPECT_EQ(r[4], "TypeError: each entry of options.headers must be a [name, value] pair");
        ASSERT_EQ(native.calls.size(), 3u) << "a call with unusable headers is not sent";
        const char* values[] = {"headers", "pairs, again", "record"};
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(r[i], "ok");
            EXPECT_EQ(header(native.calls[i].headers, "X-Form"), values[i]);
        }
    }
}

TEST(PageBridge, CallsBeforeTheCoreDefinesIpcWaitAndGoInOrder) {
    TestServer server;
    server.page("/early", bridge_page(R"JS(
        const early = [0, 1, 2].map((n) => B.invoke('plugin:test|echo', {n}));
        report({kind: 'queued', ipc: 'ipc' in B});
        Promise.all(early).then((r) => report({kind: 'answered', r: r.map((x) => x.payload.n)}));)JS"));
    Native native(server, "/early");
    std::string key = native.key();
    auto parts = bridge::core_script_parts(false);
    std::string ipc_part = parts[2];
    std::string core = parts[1] + parts[3] + parts[4];  // all but ipc
    auto full = bridge::webview_scripts(bridge::transport_script(key), {"main", "main", {}, false});
    TestWindow& window = native.open(std::vector<std::string>{full[0], full[1], full[2], core});

    auto queued = server.report_kind("queued");
    ASSERT_TRUE(queued);
    EXPECT_EQ((*queued)["ipc"], false);
    spin_for(0.3);
    EXPECT_TRUE(native.calls.empty()) << "sent before ipc existed";

    window.webview().evaluate(ipc_part);
    auto answered = server.report_kind("answered");
    ASSERT_TRUE(answered);
    EXPECT_EQ((*answered)["r"], (nlohmann::json{0, 1, 2}));
    ASSERT_EQ(native.calls.size(), 3u);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(native.calls[n].payload, (nlohmann::json{{"n", n}}));
}

TEST(PageBridge, RepliesSettleByTheResponseHeaderAndAreReadByContentType) {
    TestServer server;
    server.page("/replies", bridge_page("const maxBody = " + std::to_string(bridge::kMaxBodyBytes) + ";\n" + R"JS(
        const show = (v) => v instanceof ArrayBuffer ? {bytes: Array.from(new Uint8Array(v))} : v;
        const cases = [['plugin:test|echo', {c: 'echo'}], ['plugin:window|set_title', {}], ['plugin:nope|x', {}],
                       ['no_prefix', {}], [N.channelFetch, {}, {headers: {[N.channelHeader]: '9'}}],
                       ['plugin:test|text', {}], ['plugin:test|charset', {}],
                       ['plugin:window|set_title', new Uint8Array(maxBody + 1)]];
        Promise.all(cases.map((c) => B.invoke(...c).then((v) => ['resolved', show(v)], (e) => ['rejected', show(e)])))
          .then((outcomes) => {
            const printed = window.print();
            printed.then(() => report({kind: 'replies', outcomes, print: 'resolved'}),
                         (e) => report({kind: 'replies', outcomes, print: e, promise: printed instanceof Promise,
                                        left: B.callbacks.size}));
          });)JS"));
    Native native(server, "/replies");
    native.shell_bridge().channel().queue(9, {0, 1, 2, 255});
    native.open();

    auto replies = server.report_kind("replies", 30);
    ASSERT_TRUE(replies);
    auto outcome = [](const char* how, nlohmann::json value) { return nlohmann::json::array({how, value}); };
    nlohmann::json expected = nlohmann::json::array({
        outcome("resolved", {{"secret", "reply-secret"}, {"payload", {{"c", "echo"}}}}),
        outcome("rejected", "Command plugin:window|set_title not allowed by ACL"),
        outcome("rejected", "Command plugin:nope|x not allowed by ACL"),
        outcome("rejected", "Command no_prefix not found"),
        outcome("resolved", {{"bytes", {0, 1, 2, 255}}}),
        outcome("resolved", "plain words"),
        // Only the text before the first comma names the type: this one is bytes.
        outcome("resolved", {{"bytes", {34, 120, 34}}}),
        // A 500 carries its reason as plain text.
        outcome("rejected", "request body is larger than " + std::to_string(bridge::kMaxBodyBytes) + " bytes"),
    });
    EXPECT_EQ((*replies)["outcomes"], expected) << (*replies)["outcomes"].dump(1);
    EXPECT_EQ((*replies)["print"], "Command plugin:webview|print not allowed by ACL");
    EXPECT_EQ((*replies)["promise"], true);
    EXPECT_EQ((*replies)["left"], 0) << "settled calls leave nothing registered";
    EXPECT_EQ(native.calls.back().cmd, "plugin:webview|print");
    EXPECT_EQ(native.shell_bridge().channel().queued(), 0u) << "fetched data is gone";
}

// A raw NUL is not JSON: a call with one after a complete value gets the JSON
// error on either transport, where a parser that stopped at the NUL would
// take the call and answer with the refusal.
TEST(PageBridge, ARawNulAfterTheCallIsAJsonErrorOnBothTransports) {
    TestServer server;
    Native native(server, "/nul");
    const nlohmann::json key = native.key();
    server.page("/nul", bridge_page("const key = " + key.dump() + ";\n" + R"JS(
        const errors = [];
        console.error = (...args) => errors.push(args.map(String).join(' '));
        const settled = [];
        const message = (tag) => JSON.stringify({
          cmd: 'plugin:app|version', payload: {}, [N.keyField]: key,
          callback: B.transformCallback(() => settled.push(tag + ' resolved')),
          error: B.transformCallback((e) => settled.push(tag + ' ' + e))});
        const first = message('nul');
        ipc.postMessage(first + '\u0000 trailing');
        // In order after it, so its answer shows the first was read.
        ipc.postMessage(message('barrier'));
        const scheme = (body) => fetch('ipc://localhost/plugin%3Aapp%7Cversion', {method: 'POST', body,
            headers: {'Content-Type': 'application/json', [N.keyHeader]: key, [N.callbackHeader]: '1',
                      [N.errorHeader]: '2'}}).then(async (r) => [r.status, r.headers.get('Brintle-Response'), await r.text()]);
        Promise.all([scheme('{}\u0000x'), scheme('{}')]).then((fetched) => {
          const done = () => settled.length ? report({kind: 'nul', errors, settled, fetched, at: first.length + 1}) : setTimeout(done, 20);
          done();
        });)JS"));
    native.open();

    auto nul = server.report_kind("nul");
    ASSERT_TRUE(nul);
    const std::string refused = "Command plugin:app|version not allowed by ACL";
    EXPECT_EQ((*nul)["settled"], (nlohmann::json{"barrier " + refused}));
    EXPECT_EQ((*nul)["errors"], (nlohmann::json{"JSON error: parse error at byte " + (*nul)["at"].dump() +
                                                ": a raw NUL byte is not valid JSON"}));
    EXPECT_EQ((*nul)["fetched"],
              (nlohmann::json{{500, nullptr, "parse error at byte 3: a raw NUL byte is not valid JSON"},
                              {200, "error", "\"" + refused + "\""}}));
}

TEST(PageBridge, AFailedSchemeSwitchesToTheMessageHandlerUntilReload) {
    TestServer server;
    const std::string script = R"JS(
        const warnings = [];
        const warn = console.warn;
        console.warn = (...args) => { warnings.push(args.map(String).join(' ')); warn(...args); };
        window.onerror = (m) => report({kind: 'error', m});
        (async () => {
          const r = [];
          for (const n of [1, 2]) r.push(await B.invoke('plugin:test|echo', {n}, {headers: {'X-N': String(n)}}));
          try { await B.invoke('plugin:window|minimize'); } catch (e) { r.push(e); }
          B.invoke('plugin:test|later', {});
          report({kind: 'run', r, warnings});
        })();
        window.lateWarnings = warnings;)JS";
    server.page("/fallback", bridge_page(script), {{"Content-Security-Policy", "connect-src 'self'"}});
    Native native(server, "/fallback");
    TestWindow& window = native.open();

    auto blocked = server.report_kind("run");
    ASSERT_TRUE(blocked);
    nlohmann::json echo = {{"secret", "reply-secret"}, {"payload", {{"n", 1}}}};
    EXPECT_EQ((*blocked)["r"][0], echo);
    EXPECT_EQ((*blocked)["r"][2], "Command plugin:window|minimize not allowed by ACL");
    ASSERT_EQ((*blocked)["warnings"].size(), 1u) << "one warning, on the first failure";
    ASSERT_TRUE(native.wait_calls(4));
    for (const Call& call : native.calls) {
        EXPECT_EQ(call.via, "handler");
        EXPECT_EQ(call.key, native.key());
        EXPECT_EQ(call.origin, server.url("/fallback"));
        EXPECT_EQ(call.options["customProtocolIpcBlocked"], true);
    }
    EXPECT_EQ(native.calls[1].options,
              (nlohmann::json{{"headers", {{"X-N", "2"}}}, {"customProtocolIpcBlocked", true}}));
    EXPECT_EQ(native.calls[1].payload, (nlohmann::json{{"n", 2}}));
    EXPECT_EQ(native.calls[1].cmd, "plugin:test|echo");
    EXPECT_NE(native.calls[1].callback, native.calls[1].error);

    // A new document starts on the scheme again, and a reply meant for the old
    // one finds no callback: a warning, nothing else.
    server.page("/fallback", bridge_page(script));
    webkit_web_view_reload(window.view());
    auto fresh = server.report_kind("run");
    ASSERT_TRUE(fresh);
    EXPECT_EQ((*fresh)["warnings"], nlohmann::json::array());
    ASSERT_TRUE(native.wait_calls(8));
    for (size_t i = 4; i < 8; ++i) EXPECT_EQ(native.calls[i].via, "scheme") << i;

    ASSERT_EQ(native.held.size(), 2u);
    uint32_t late_id = native.calls[3].callback;
    native.held[0]();
    std::optional<nlohmann::json> warnings;
    ASSERT_TRUE(spin_until([&] {
        warnings = window.eval("window.lateWarnings");
        return warnings && !warnings->empty();
    }));
    ASSERT_EQ(warnings->size(), 1u);
    std::string warning = (*warnings)[0];
    EXPECT_NE(warning.find(std::to_string(late_id)), std::string::npos) << warning;
    EXPECT_NE(warning.find("reloaded"), std::string::npos) << warning;
    EXPECT_FALSE(server.has_report_kind("error"));
}

TEST(PageBridge, DragRegionsTakeThePressAndAskTheWindow) {
    TestServer server;
    server.page("/drag", bridge_page(R"JS(
        const seenByWindow = [];
        window.addEventListener('mousedown', (e) => seenByWindow.push(e.target.id));
        const press = (id, detail, button = 0) => {
          const e = new MouseEvent('mousedown', {bubbles: true, cancelable: true, composed: true, detail, button});
          document.getElementById(id).dispatchEvent(e);
          return {id, detail, button, consumed: e.defaultPrevented && !seenByWindow.includes(id)};
        };
        const rows = [['region', 1], ['region', 2], ['region', 3], ['region', 1, 2], ['inner', 1],
                      ['deepspan', 1], ['button', 1], ['role', 1], ['offspan', 1], ['nested', 1],
                      ['plain', 1], ['editable', 1]];
        const results = [];
        for (const r of rows) { results.push(press(...r)); seenByWindow.length = 0; }
        report({kind: 'pressed', results});
        window.addEventListener('mousedown', () => report({kind: 'window-saw-real-press'}));)JS",
                                     R"(<div id="region" data-brintle-drag-region style="height:200px">region
             <span id="inner">inner</span></div>
           <div data-brintle-drag-region="deep"><span id="deepspan">s</span><button id="button">b</button>
             <span id="role" role="tab">t</span></div>
           <div data-brintle-drag-region="false"><span id="offspan">o</span></div>
           <div data-brintle-drag-region="deep"><div data-brintle-drag-region="false"><span id="nested">n</span></div></div>
           <div data-brintle-drag-region="deep"><div contenteditable="plaintext-only"><span id="editable">e</span></div></div>
           <div id="plain">p</div>)"));
    Native native(server, "/drag");
    TestWindow& window = native.open();
    auto pressed = server.report_kind("pressed");
    ASSERT_TRUE(pressed);

    struct Row {
        const char* id;
        int detail, button;
        const char* command;  // nullptr: not a drag region
    };
    const std::vector<Row> rows{
        {"region", 1, 0, "plugin:window|start_dragging"},
        {"region", 2, 0, "plugin:window|internal_toggle_maximize"},
        {"region", 3, 0, nullptr},
        {"region", 1, 2, nullptr},
        {"inner", 1, 0, nullptr},  // "" counts only on the element itself
        {"deepspan", 1, 0, "plugin:window|start_dragging"},
        {"button", 1, 0, nullptr},
        {"role", 1, 0, nullptr},
        {"offspan", 1, 0, nullptr},
        {"nested", 1, 0, nullptr},
        {"plain", 1, 0, nullptr},
        {"editable", 1, 0, nullptr},
    };
    const nlohmann::json& results = (*pressed)["results"];
    ASSERT_EQ(results.size(), rows.size());
    std::vector<std::string> commands;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(results[i]["consumed"], rows[i].command != nullptr) << results[i];
        if (rows[i].command) commands.push_back(rows[i].command);
    }
    ASSERT_TRUE(native.wait_calls(commands.size()));
    spin_for(0.2);
    ASSERT_EQ(native.calls.size(), commands.size());
    for (size_t i = 0; i < commands.size(); ++i) EXPECT_EQ(native.calls[i].cmd, commands[i]);

    // A real press, through the engine's own input path.
    click(window, 100, 100);
    ASSERT_TRUE(native.wait_calls(commands.size() + 1));
    EXPECT_EQ(native.calls.back().cmd, "plugin:window|start_dragging");
    EXPECT_FALSE(server.has_report_kind("window-saw-real-press"));
}

}  // namespace
}  // namespace brintle::test
