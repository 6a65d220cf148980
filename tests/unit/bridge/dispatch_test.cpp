// The dispatch and the transports' entry points, driven as the shell drives
// them: scheme requests and posted strings in, replies and scripts out.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/percent.h"
#include "bridge/access_manifest.h"
#include "bridge/bridge.h"
#include "bridge/core_authority.h"
#include "bridge/names.h"
#include "bridge/scripts.h"

namespace brintle::bridge {
namespace {

using nlohmann::json;

// Feeds scheme requests and posted messages through a Bridge with a known key and app URL, then
// compares the exact replies and scripts. A Fixture appends scheme replies, evaluated scripts and
// key mismatch lines to three lists, so a test clears a list between steps or picks entries by
// position. The default authority refuses the plugin commands sent here; later tests pass in a
// grant set to reach the plugins. Time stands still until a test moves it. The remaining tests
// take the registry, key comparison and event targets directly, without a transport.
const std::string kKey = "0123456789abcdefghij";
// Used both as the app URL the bridge compares callers with and as the default frame of a posted
// message, so a message counts as local unless a test passes another frame.
const char* const kApp = "https://app.brintle.example/app/";

// A responder is handed over with its request, but the recorders of one fixture write into the
// same vector. A dropped call therefore shows as a missing entry, and the vector has to outlive
// any request still open.
struct Recorder final : base::SchemeResponder {
    std::vector<base::SchemeResponse>* out;
    explicit Recorder(std::vector<base::SchemeResponse>* o) : out(o) {}
    void respond(base::SchemeResponse r) override { out->push_back(std::move(r)); }
};

std::string header(const base::SchemeResponse& r, std::string_view name) {
    return std::string(find_header(r.headers, name).value_or("<none>"));
}
std::string body(const base::SchemeResponse& r) { return std::string(r.body.begin(), r.body.end()); }

// A bridge over a given authority with a recording host.
struct Fixture {
    // Declared before the bridge that is built from it, so it is constructed first and destroyed
    // last.
    std::unique_ptr<AccessAuthority> authority;
    std::vector<std::pair<std::string, std::string>> evaluated;  // (web view, script)
    std::vector<std::string> report_lines;
    // The log's clock lambda reads this field whenever it is called, so adding to it moves the
    // log's time without any sleeping.
    std::chrono::steady_clock::time_point now{};
    std::unique_ptr<Bridge> bridge;
    std::vector<base::SchemeResponse> replies;

    // The lambdas below capture this, so a Fixture has to stay where it was constructed; moving
    // one would leave them pointing at the old object.
    explicit Fixture(std::unique_ptr<AccessAuthority> a = build_core_authority()) : authority(std::move(a)) {
        BridgeHost host{
            [](const std::string& label) -> std::optional<CallSite> {
                // A label other than "main" has no call site. That is how the tests play a web
                // view that has gone away.
                if (label != "main") return std::nullopt;
                return CallSite{"main", "main"};
            },
            [this](const std::string& label, const std::string& script) { evaluated.emplace_back(label, script); },
        };
        KeyMismatchLog log([this] { return now; }, [this](std::string_view l) { report_lines.emplace_back(l); });
        bridge = std::make_unique<Bridge>(InvokeKey::from_text(kKey), *authority, base::parse_url(kApp).value(),
                                          std::move(host), std::move(log));
    }

    // Builds a request that passes the header checks, so a test can spoil one part and know what
    // caused the outcome. The callback ids differ, 11 for success and 22 for failure, to show in a
    // script which one was picked.
    base::SchemeRequest post(const std::string& command, std::string payload = "{}",
                             std::string origin = "https://app.brintle.example") {
        // The command is one path component, so its separators are encoded:
        // "plugin:window|set_title" travels as "plugin%3Awindow%7Cset_title".
        return {"POST",
                "ipc://localhost/" + base::percent_encode(command, base::EncodeSet::Component),
                {{"Content-Type", "application/json"},
                 {std::string(names::kInvokeKeyHeader), kKey},
                 {"Origin", std::move(origin)},
                 {std::string(names::kCallbackHeader), "11"},
                 {std::string(names::kErrorHeader), "22"}},
                std::vector<uint8_t>(payload.begin(), payload.end()),
                "main"};
    }
    // The tests read replies right after this returns, so they rely on the answer being given
    // before on_ipc_request comes back.
    void send(base::SchemeRequest r) { bridge->on_ipc_request(std::move(r), std::make_unique<Recorder>(&replies)); }

    // The same call as post() in the form of the string transport: the key and callback ids are
    // JSON fields here instead of headers. Passing another key gives a call that has to be
    // dropped.
    json message(const std::string& command, json payload = json::object(), std::string key = kKey) {
        return {{"cmd", command},
                {"callback", 11},
                {"error", 22},
                {"payload", std::move(payload)},
                {"options", {{"customProtocolIpcBlocked", true}}},
                {names::kInvokeKeyField, std::move(key)}};
    }
    // The frame URL plays the part that the Origin header has on the scheme transport: it says
    // which page is calling.
    void post_message(const json& m, const std::string& frame = kApp) { bridge->on_message("main", m.dump(), frame); }
};

// Includes the JSON quotes, because the expected value is compared with a serialized body and
// pasted into a script as it is.
std::string refused(const std::string& c) { return "\"Command " + c + " not allowed by ACL\""; }

// Ten commands from two origins make twenty rounds, each using both transports. The expected text
// does not depend on the origin, so under the default policy a local page gets no more than a
// foreign one.
TEST(Dispatch, CompiledInPolicyAnswersEveryCallWithItsTextOnBothTransports) {
    struct Row {
        std::string command;
        std::string reply;  // the failure value as JSON
    } rows[] = {
        {"plugin:window|set_title", refused("plugin:window|set_title")},
        {"plugin:webview|print", refused("plugin:webview|print")},
        {"plugin:event|listen", refused("plugin:event|listen")},
        {"plugin:tray|new", refused("plugin:tray|new")},  // no such plugin: the check comes first
        {"plugin:nosuch|thing", refused("plugin:nosuch|thing")},
        {"plugin:window|set_title|x", refused("plugin:window|set_title|x")},
        {"plugin:", refused("plugin:")},
        {"greet", "\"Command greet not found\""},
        {"", "\"Command  not found\""},
        {std::string(names::kChannelFetchCommand), "\"missing channel id header\""},
    };
    const char* origins[] = {"https://app.brintle.example", "https://elsewhere.example"};
    for (const Row& row : rows) {
        for (const char* origin : origins) {
            // A new fixture per round keeps the size checks exact: one reply and one script, with
            // nothing left from the round before.
            Fixture f;
            f.send(f.post(row.command, "{}", origin));
            ASSERT_EQ(f.replies.size(), 1u) << row.command;
            // A refused or unknown command is still a completed exchange, so the status stays 200
            // and the response header carries the failure.
            EXPECT_EQ(f.replies[0].status, 200);
            EXPECT_EQ(header(f.replies[0], names::kResponseHeader), "error");
            EXPECT_EQ(body(f.replies[0]), row.reply) << row.command << " from " << origin;

            // An origin has no path, so one is added to make a page URL; for the first origin the
            // result equals kApp.
            f.post_message(f.message(row.command), std::string(origin) + "/app/");
            ASSERT_EQ(f.evaluated.size(), 1u);
            // 22 is the error callback. The value after it is the same JSON text that the scheme
            // reply had as its body.
            EXPECT_EQ(f.evaluated[0].second, "window[\"__BRINTLE__\"].runCallback(22, " + row.reply + ")");
        }
    }
}

// Runs under the default authority, which refuses other plugin commands. The failures here speak
// of the id or the data and not of the ACL, which shows that the policy check was passed over.
TEST(Dispatch, ChannelFetchIsExemptAndAnswersFromItsQueue) {
    Fixture f;
    // Clears the old replies first, so entry 0 belongs to this call; at() throws if no reply came.
    auto fetch = [&](std::optional<std::string> id) {
        base::SchemeRequest r = f.post(std::string(names::kChannelFetchCommand));
        if (id) r.headers.emplace_back(names::kChannelIdHeader, *id);
        f.replies.clear();
        f.send(std::move(r));
        return f.replies.at(0);
    };
    EXPECT_EQ(body(fetch(std::nullopt)), "\"missing channel id header\"");
    // An id that is not a number gets the same text as no id at all.
    EXPECT_EQ(body(fetch("x1")), "\"missing channel id header\"");
    // 4294967296 is 2^32, one more than a 32-bit id can hold, so it is refused and not wrapped
    // round to 0.
    EXPECT_EQ(body(fetch("4294967296")), "\"missing channel id header\"");
    EXPECT_EQ(body(fetch("7")), "\"data not found\"");
    // Queued under id 7, the bytes come back raw and unencoded. The first fetch takes them out, so
    // the second finds nothing.
    f.bridge->channel().queue(7, {1, 2, 3});
    auto got = fetch("7");
    EXPECT_EQ(header(got, names::kResponseHeader), "ok");
    EXPECT_EQ(header(got, "Content-Type"), "application/octet-stream");
    EXPECT_EQ(got.body, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(body(fetch("7")), "\"data not found\"") << "fetched data is gone";
}

TEST(Dispatch, WrongKeyIsNeverAnsweredAndReportedWithoutEitherKey) {
    Fixture f;
    base::SchemeRequest r = f.post("plugin:window|set_title");
    // Changes just the last character, 'j' to 'J'. The length and the first 19 characters still
    // agree, so the comparison must reach the end and respect case.
    for (auto& [n, v] : r.headers)
        if (n == names::kInvokeKeyHeader) v = "0123456789abcdefghiJ";
    f.send(std::move(r));
    // The clock has not moved since the first mismatch, so this one is counted but adds no line of
    // its own.
    f.post_message(f.message("plugin:window|set_title", {}, "short"));
    // A dropped call runs neither callback, not even the error one, so the page gets no sign of
    // what was wrong.
    EXPECT_TRUE(f.replies.empty());
    EXPECT_TRUE(f.evaluated.empty());
    ASSERT_EQ(f.report_lines.size(), 1u) << "the second came within the same second";
    EXPECT_EQ(f.report_lines[0], "the invoke key of a bridge call did not match; the call was dropped");
    // The line comes from the first call, whose wrong key also starts with "0123", so this one
    // search covers the expected key and the one that was sent.
    EXPECT_EQ(f.report_lines[0].find("0123"), std::string::npos);

    // A flood folds into one line a second that counts what it left out.
    for (int i = 0; i < 1000; ++i) f.post_message(f.message("x", {}, ""));
    f.now += std::chrono::seconds(1);
    f.post_message(f.message("x", {}, ""));
    ASSERT_EQ(f.report_lines.size(), 2u);
    // The 1001 are the "short" call above and the 1000 of the loop. The call that triggers this
    // line is reported by it and not counted among them.
    EXPECT_EQ(
        f.report_lines[1],
        "the invoke key of a bridge call did not match; the call was dropped (and 1001 more since the last such line)");
}

TEST(Dispatch, EachWebViewGetsScriptZeroFirstAndTheKeyOnlyInTheTransport) {
    Fixture f;
    // The host knows no call site for "side", yet its scripts can be built: they depend on the
    // label and the plugin names.
    auto scripts = f.bridge->scripts_for("side", false);
    // The bridge puts one script ahead of those from webview_scripts. The empty key passed here
    // does not matter, as only the number of scripts is compared.
    ASSERT_EQ(scripts.size(), 1 + webview_scripts("", {"side", "side", f.bridge->plugins().names(), false}).size());
    EXPECT_EQ(scripts[0], ipc_stub_script());
    // Index 2 must contain the key and the other scripts must not. A change in the script order
    // has to be carried over to this index and the one below.
    for (size_t i = 0; i < scripts.size(); ++i) EXPECT_EQ(scripts[i].find(kKey) != std::string::npos, i == 2) << i;
    EXPECT_NE(scripts[3].find("\"side\""), std::string::npos) << "the metadata names the web view";
    EXPECT_EQ(f.bridge->scripts_for("main", true).size(), scripts.size());
}

TEST(Dispatch, AKeyIsDrawnAsTwentyCharactersOrNotAtAll) {
    struct Fixed final : base::EntropySource {
        bool fail = false;
        base::Result<void> fill(std::span<uint8_t> out) override {
            if (fail) return base::fail(base::ErrorKind::Os, "no entropy");
            // Counting bytes make the draw repeatable, so the test does not depend on the system's
            // entropy.
            for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
            return {};
        }
    } entropy;
    auto key = InvokeKey::draw(entropy);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 20u);
    // The same source now fails. The draw must pass the failure on instead of making a key from
    // bytes that were not filled.
    entropy.fail = true;
    EXPECT_FALSE(InvokeKey::draw(entropy));
}

TEST(Dispatch, KeysMatchOnlyWhenEqual) {
    EXPECT_TRUE(keys_match(kKey, kKey));
    // Covers an empty key, one character too few and one too many, the right length with other
    // content, and a difference at the first or the last place. The trailing NUL checks that the
    // length counts: a comparison that stops at the NUL would take the two for equal.
    for (std::string other : {std::string(""), kKey.substr(0, 19), kKey + "x", std::string(20, '0'),
                              std::string("1123456789abcdefghij"), std::string(kKey).replace(19, 1, "J"), kKey + '\0'})
        EXPECT_FALSE(keys_match(other, kKey)) << other;
}

// Sends six requests through one fixture and checks them by position: 0 is OPTIONS, 1 to 3 are the
// refused methods, 4 has the unknown web view and 5 lacks its Origin.
TEST(SchemeTransport, MethodsAndUnknownWebView) {
    Fixture f;
    base::SchemeRequest options = f.post("x");
    options.method = "OPTIONS";
    f.send(std::move(options));
    // The lower-case "post" is refused as well, since method names are compared with their case.
    for (const char* method : {"GET", "PUT", "post"}) {
        base::SchemeRequest r = f.post("x");
        r.method = method;
        f.send(std::move(r));
    }
    // Well formed apart from its label, so the failure can only come from looking up the web view.
    base::SchemeRequest elsewhere = f.post("plugin:window|set_title");
    elsewhere.webview_label = "gone";
    f.send(std::move(elsewhere));
    base::SchemeRequest no_origin = f.post("plugin:window|set_title");
    std::erase_if(no_origin.headers, [](const auto& h) { return h.first == "Origin"; });
    f.send(std::move(no_origin));

    ASSERT_EQ(f.replies.size(), 6u);
    EXPECT_EQ(f.replies[0].status, 200);
    EXPECT_EQ(header(f.replies[0], "Access-Control-Allow-Headers"), "*");
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(f.replies[i].status, 405);
        EXPECT_EQ(body(f.replies[i]), "only POST and OPTIONS are allowed");
    }
    EXPECT_EQ(f.replies[4].status, 500);
    EXPECT_EQ(body(f.replies[4]), "failed to acquire webview reference");
    EXPECT_EQ(body(f.replies[5]), "missing Origin header");
    // Even an error reply allows any origin; without that header the browser would keep the
    // reply's text from a page of another origin.
    EXPECT_EQ(header(f.replies[5], "Access-Control-Allow-Origin"), "*");
}

// A message that cannot be parsed yields no callback id to answer to, so its error is written to
// the console of the known view. The second message parses, but its label has no call site, so it
// leaves no script and the count stays at one.
TEST(MessageTransport, UnparsableMessagesGoToTheConsoleAndUnknownViewsAreDropped) {
    Fixture f;
    f.bridge->on_message("main", "{", kApp);
    f.bridge->on_message("gone", f.message("greet").dump(), kApp);
    ASSERT_EQ(f.evaluated.size(), 1u);
    EXPECT_EQ(f.evaluated[0].second,
              "console.error(\"JSON error: parse error at line 1, column 2: syntax error while parsing object key "
              "- unexpected end of input; expected string literal\")");
}

TEST(Plugins, RegisteredInOrderAndReplacedAtTheEnd) {
    Fixture f;
    EXPECT_EQ(f.bridge->plugins().names(),
              (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image", "menu",
                                        std::string(names::kChannelPlugin)}));
    PluginRegistry registry;
    registry.add(std::make_unique<NamedPlugin>("a"));
    registry.add(std::make_unique<NamedPlugin>("b"));
    // Adding a name again drops the earlier entry and appends the new one: a, then a b, then b a.
    // Names stay unique, and a replaced plugin loses its place.
    registry.add(std::make_unique<NamedPlugin>("a"));
    EXPECT_EQ(registry.names(), (std::vector<std::string>{"b", "a"}));
}

// --- with a test grant set ---------------------------------------------------

ResolvedGrant local_grant() { return {LocalContext{}, {"main"}, {}, {}}; }

// Gives each listed command one local grant for "main" and leaves other commands without any. The
// flag sets whether commands without a plugin prefix are checked too.
std::unique_ptr<AccessAuthority> granting(std::vector<std::string> commands, bool app_manifest = false) {
    ResolvedGrantSet grants;
    grants.has_app_manifest = app_manifest;
    for (auto& c : commands) grants.allowed[c] = {local_grant()};
    return std::make_unique<AccessAuthority>(core_access_manifests(), std::move(grants));
}

// The reply text tells how far a call got: "not found" means that it passed the policy check, "not
// allowed by ACL" that it was stopped there.
TEST(Dispatch, GrantedCommandsReachTheirPluginAndTheGrantFollowsTheOrigin) {
    Fixture f(granting({"plugin:window|set_title", "plugin:nosuch|x", "greet"}, true));
    f.send(f.post("plugin:window|set_title"));                                     // granted, but nothing behind it
    f.send(f.post("plugin:nosuch|x"));                                             // granted, no plugin
    f.send(f.post("plugin:window|set_title", "{}", "https://elsewhere.example"));  // a local grant only
    f.send(f.post("greet"));
    f.send(f.post("other"));  // with an application manifest, application commands are checked too
    ASSERT_EQ(f.replies.size(), 5u);
    // After the check the plugin prefix is gone, so the text names set_title alone. A plugin that
    // does not handle the command and a plugin that does not exist read the same.
    EXPECT_EQ(body(f.replies[0]), "\"Command set_title not found\"");
    EXPECT_EQ(body(f.replies[1]), "\"Command x not found\"");
    EXPECT_EQ(body(f.replies[2]), refused("plugin:window|set_title"));
    EXPECT_EQ(body(f.replies[3]), "\"Command greet not found\"");
    EXPECT_EQ(body(f.replies[4]), refused("other"));
}

// A plugin that asks the authority again while it handles the call: the
// dispatch must have let go of the authority's lock by then.
class AskingPlugin final : public Plugin {
public:
    explicit AskingPlugin(const AccessAuthority& a) : m_authority(a) {}
    std::string_view name() const override { return "asking"; }
    // Asks about the very command being handled, from the same window and web view, and sends the
    // verdict back as JSON. Returning true marks the call as taken, so the dispatcher does not add
    // a "not found".
    bool handle(std::string_view, InvokeRequest& call, const CallSite& site, InvokeResponder& responder) override {
        bool granted =
            m_authority.decide(call.command, site.window_label, site.webview_label, CallOrigin::local()).has_value();
        // The responder is called as an rvalue: answering uses it up, so it must not be called
        // again.
        std::move(responder)(reply::Json{granted ? "true" : "false"});
        return true;
    }

private:
    // A reference, so the authority has to outlive the plugin. The test declares it before the
    // dispatcher that owns the plugin, which gives that order.
    const AccessAuthority& m_authority;
};

// Builds a Dispatcher directly because the Bridge constructor takes no plugins, and this test
// needs one of its own.
TEST(Dispatch, TheAuthoritysLockIsFreeWhilePluginsRun) {
    auto authority = granting({"plugin:asking|x"});
    PluginRegistry plugins;
    plugins.add(std::make_unique<AskingPlugin>(*authority));
    Dispatcher dispatcher(kKey, *authority, base::parse_url(kApp).value(), std::move(plugins));
    // The URL is kApp, which makes the call local; the grant for plugin:asking|x would not cover a
    // remote one.
    InvokeRequest call{"plugin:asking|x", 1, 2, kApp, json::object(), {}, kKey};
    // Stays empty if the dispatcher never answers, which keeps that case apart from a wrong
    // answer.
    std::optional<InvokeResponse> answer;
    dispatcher.dispatch({"main", "main"}, std::move(call), [&](InvokeResponse r) { answer = std::move(r); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(std::get<reply::Json>(*answer).text, "true");
}

TEST(Events, ListenersAreAddedInThePageAndReceiveMatchingEvents) {
    Fixture f(granting({"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit"}));
    // Clears the record and returns a copy of it, so what one listen call evaluated survives the
    // next one.
    auto listen = [&](json target, uint32_t handler) {
        f.evaluated.clear();
        f.post_message(f.message("plugin:event|listen",
                                 {{"event", "brintle://resize"}, {"target", target}, {"handler", handler}}));
        return f.evaluated;
    };
    auto added = listen({{"kind", "Window"}, {"label", "main"}}, 100);
    // The script that stores the listener in the page comes before the callback. By the time the
    // page learns its event id, the entry for it is already there.
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].second,
              "(function () { const t = window[\"__internal_unstable_listeners_object_id__\"] || "
              "(window[\"__internal_unstable_listeners_object_id__\"] = {}); const e = t[\"brintle://resize\"] || "
              "(t[\"brintle://resize\"] = {}); e[1] = {target: {\"kind\":\"Window\",\"label\":\"main\"}, handlerId: "
              "100}; })()");
    EXPECT_EQ(added[1].second, "window[\"__BRINTLE__\"].runCallback(11, 1)");
    // The ids count up from 1, so this listener gets 2 and the next one 3.
    listen({{"kind", "Window"}, {"label", "other"}}, 101);
    listen({{"kind", "Any"}}, 102);

    f.evaluated.clear();
    f.bridge->emit("brintle://resize", {EventTarget::Kind::Window, "main"}, {{"width", 10}});
    f.bridge->emit("brintle://move", {EventTarget::Kind::Window, "main"}, nullptr);  // nobody listens
    // Both matching listeners are served by one script with the id list [1,3]. Listener 2 waits
    // for another window and is left out, and the event without listeners evaluates nothing.
    ASSERT_EQ(f.evaluated.size(), 1u);
    EXPECT_EQ(f.evaluated[0].first, "main");
    EXPECT_EQ(f.evaluated[0].second,
              "(function () { const f = window[\"__internal_unstable_listeners_function_id__\"]; if (typeof f === "
              "'function') f({\"event\":\"brintle://resize\",\"payload\":{\"width\":10}}, [1,3]); })()");

    f.evaluated.clear();
    f.post_message(f.message("plugin:event|unlisten", {{"event", "brintle://resize"}, {"eventId", 1}}));
    f.post_message(f.message("plugin:event|listen", {{"event", "bad name!"}, {"handler", 1}}));
    // A target of kind Window needs a label, so this one is refused instead of being widened to
    // every window.
    f.post_message(
        f.message("plugin:event|listen", {{"event", "e"}, {"target", {{"kind", "Window"}}}, {"handler", 1}}));
    // The unlisten call accounts for the first two scripts, and the two refused listen calls add
    // one each at positions 2 and 3.
    ASSERT_EQ(f.evaluated.size(), 4u);
    EXPECT_EQ(f.evaluated[2].second, "window[\"__BRINTLE__\"].runCallback(22, \"invalid event name\")");
    EXPECT_EQ(f.evaluated[3].second, "window[\"__BRINTLE__\"].runCallback(22, \"invalid event target\")");
    f.evaluated.clear();
    f.bridge->emit("brintle://resize", {EventTarget::Kind::Window, "main"}, 1);
    ASSERT_EQ(f.evaluated.size(), 1u);
    EXPECT_NE(f.evaluated[0].second.find("[3]"), std::string::npos) << "listener 1 is gone";
}

TEST(Events, CompiledInPolicyLeavesTheTableEmpty) {
    Fixture f;
    f.post_message(f.message("plugin:event|listen", {{"event", "brintle://resize"}, {"handler", 1}}));
    EXPECT_TRUE(f.bridge->listeners().empty());
    // Removes the script that carried the refusal, so the last check sees only what emit does.
    f.evaluated.clear();
    f.bridge->emit("brintle://resize", {}, nullptr);
    EXPECT_TRUE(f.evaluated.empty());
}

TEST(Events, TargetsReceiveByKindAndLabel) {
    using K = EventTarget::Kind;
    // Read as the listener's target, the event's target, and whether the event arrives. Any on
    // either side matches. Otherwise an equal label is not enough: a Window listener misses an
    // event for the Webview "main", while a WebviewWindow listener gets it. AnyLabel compares
    // labels alone but does not receive an App event.
    struct Row {
        EventTarget listener, to;
        bool receives;
    } rows[] = {
        {{K::Any, ""}, {K::Window, "main"}, true},
        {{K::Window, "main"}, {K::Any, ""}, true},
        {{K::Window, "main"}, {K::Window, "main"}, true},
        {{K::Window, "main"}, {K::Window, "other"}, false},
        {{K::Window, "main"}, {K::Webview, "main"}, false},
        {{K::WebviewWindow, "main"}, {K::Webview, "main"}, true},
        {{K::AnyLabel, "main"}, {K::Webview, "main"}, true},
        {{K::AnyLabel, "main"}, {K::App, ""}, false},
        {{K::App, ""}, {K::App, ""}, true},
        {{K::App, ""}, {K::Window, "main"}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.listener.receives(row.to), row.receives)
            << row.listener.to_json().dump() << " <- " << row.to.to_json().dump();
}

}  // namespace
}  // namespace brintle::bridge
