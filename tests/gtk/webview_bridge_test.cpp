// The operations the page bridge builds on: custom schemes, the "ipc"
// message handler, document-start scripts and held evaluations.
#include <algorithm>

#include "config/window_label.h"
#include "shell/gtk/scheme.h"
#include "toolkit_fixture.h"

namespace brintle::test {
namespace {

using shell::SchemeRequest;
using shell::SchemeResponder;
using shell::SchemeResponse;

// Matches names without regard to ASCII case and returns the first hit. A missing header and one
// with an empty value both come back as "".
std::string header(const SchemeRequest& request, const std::string& name) {
    for (const auto& [n, v] : request.headers)
        if (g_ascii_strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return "";
}

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The page comes from the test server's origin, so a fetch of the custom scheme is cross-origin.
// Without the allow-origin header the page could not read the reply, and without the
// expose-headers entry r.headers.get('X-Brintle-Reply') would give null.
SchemeResponse text_reply(const std::string& text, uint16_t status = 200) {
    return {status,
            {{"Content-Type", "text/plain"},
             {"Access-Control-Allow-Origin", "*"},
             {"Access-Control-Expose-Headers", "X-Brintle-Reply"},
             {"X-Brintle-Reply", "yes"}},
            bytes(text)};
}

struct Message {
    std::string body;
    std::string url;
    std::string label;
};

TEST(WebviewBridge, SchemePostArrivesWholeAndItsReplyIsRead) {
    TestServer server;
    // The X-Brintle-Test header is not one that CORS lets through unasked, so an ordinary
    // cross-origin fetch would send an OPTIONS request first. That is what gives the count of one
    // request below its meaning.
    server.page("/fetch", page(R"JS(
        const body = 'a'.repeat(1 << 20) + 'end';
        fetch('brintletest://localhost/some/command?q=1', {
          method: 'POST', headers: {'Content-Type': 'text/plain', 'X-Brintle-Test': 'value'}, body})
          .then(async (r) => report({kind: 'reply', status: r.status, header: r.headers.get('X-Brintle-Reply'),
                                     text: await r.text()}))
          .catch((e) => report({kind: 'reply', error: String(e)}));)JS"));
    // Declared before the window, and so destroyed after it, because the hook writes here through
    // a reference.
    std::vector<SchemeRequest> seen;
    shell::WebviewSetup setup;
    setup.schemes = {"brintletest"};
    shell::gtk::WebviewHooks setup_hooks;
    // The request is moved out before the answer is given, so by the time the page can report its
    // reply, the entry in seen is already there.
    setup_hooks.on_scheme_request = [&](SchemeRequest request, std::unique_ptr<SchemeResponder> responder) {
        seen.push_back(std::move(request));
        responder->respond(text_reply("pong", 201));
    };
    // Kept as a local, unlike in tests that pass the config inline, because its label is compared
    // with the request's at the end.
    auto config = test_config(server.url("/fetch"));
    TestWindow window(config, std::move(setup), std::move(setup_hooks));

    auto reply = server.report_kind("reply");
    ASSERT_TRUE(reply) << "the page got no reply";
    EXPECT_EQ(*reply, (nlohmann::json{{"kind", "reply"}, {"status", 201}, {"header", "yes"}, {"text", "pong"}}));
    // This must stop the test on failure, since the next line indexes seen[0].
    ASSERT_EQ(seen.size(), 1u) << "one request, and no preflight";
    const SchemeRequest& r = seen[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "brintletest://localhost/some/command?q=1");
    EXPECT_EQ(header(r, "X-Brintle-Test"), "value");
    EXPECT_EQ(header(r, "Origin"), server.origin());
    EXPECT_EQ(header(r, "Content-Type"), "text/plain");
    // The page sends 1048576 letters and then 'end', 1048579 bytes in all. Checking the last three
    // bytes as well as the size shows that the tail arrived in its place.
    EXPECT_EQ(r.body.size(), (1u << 20) + 3);
    EXPECT_EQ(std::string(r.body.end() - 3, r.body.end()), "end");
    EXPECT_EQ(r.webview_label, config.label);
}

// The 200 unanswered requests are started first and not awaited, so the two answered ones have to
// get through while those are still open.
TEST(WebviewBridge, UnansweredRequestsStayPendingWithoutHoldingUpOthers) {
    TestServer server;
    // The same callback handles success and failure, so settled counts a dropped request that ends
    // either way. The report waits 500 ms after the last answer to give a late ending time to be
    // counted.
    server.page("/pending", page(R"JS(
        let settled = 0;
        const count = () => settled++;
        for (let i = 0; i < 200; i++)
          fetch('brintletest://localhost/drop', {method: 'POST', body: String(i)}).then(count, count);
        (async () => {
          const twice = await (await fetch('brintletest://localhost/twice', {method: 'POST'})).text();
          const ok = await (await fetch('brintletest://localhost/ok', {method: 'POST'})).text();
          setTimeout(() => report({kind: 'done', twice, ok, settled}), 500);
        })().catch((e) => report({kind: 'done', error: String(e)}));)JS"));
    int dropped = 0;
    shell::WebviewSetup setup;
    setup.schemes = {"brintletest"};
    shell::gtk::WebviewHooks setup_hooks;
    setup_hooks.on_scheme_request = [&](SchemeRequest request, std::unique_ptr<SchemeResponder> responder) {
        if (request.url.ends_with("/drop")) {
            // The responder is destroyed when this callback returns. That must leave the page's
            // fetch pending rather than make it fail.
            ++dropped;  // the responder goes unanswered
        } else if (request.url.ends_with("/twice")) {
            responder->respond(text_reply("first"));
            // A responder answers once: this second reply must have no effect, and the page has to
            // read "first".
            responder->respond(text_reply("second"));
        } else {
            responder->respond(text_reply("ok"));
        }
    };
    TestWindow window(test_config(server.url("/pending")), std::move(setup), std::move(setup_hooks));

    auto done = server.report_kind("done", 30);
    ASSERT_TRUE(done);
    // A settled value of 0 means that no dropped fetch was either fulfilled or rejected; a single
    // failed one would make it 1.
    EXPECT_EQ(*done, (nlohmann::json{{"kind", "done"}, {"twice", "first"}, {"ok", "ok"}, {"settled", 0}}));
    EXPECT_EQ(dropped, 200);
}

// Both windows are alive at once, and only the first lists the scheme. The second page's fetch
// must fail instead of finding its way to the first view's hook.
TEST(WebviewBridge, SchemeRequestsReachOnlyTheViewThatServesTheScheme) {
    TestServer server;
    server.page("/idle", page(""));
    server.page("/other", page(R"JS(
        fetch('brintletest://localhost/x', {method: 'POST'})
          .then(() => report({kind: 'other', answered: true}), () => report({kind: 'other', answered: false}));)JS"));
    int calls = 0;
    shell::WebviewSetup serving;
    serving.schemes = {"brintletest"};
    shell::gtk::WebviewHooks serving_hooks;
    serving_hooks.on_scheme_request = [&](SchemeRequest, std::unique_ptr<SchemeResponder> responder) {
        ++calls;
        responder->respond(text_reply("served"));
    };
    TestWindow first(test_config(server.url("/idle")), std::move(serving), std::move(serving_hooks));
    // The serving view has to be fully up before the other page asks, otherwise a refusal might
    // only mean that the scheme was not there yet.
    ASSERT_TRUE(first.wait_loaded());
    TestWindow second(test_config(server.url("/other")), shell::WebviewSetup{});

    auto other = server.report_kind("other");
    ASSERT_TRUE(other);
    // The two checks cover different leaks: the page could get an answer from elsewhere, or the
    // hook could run although the page's fetch failed.
    EXPECT_EQ((*other)["answered"], false);
    EXPECT_EQ(calls, 0);
}

TEST(WebviewBridge, SchemeNamesTheEngineServesAreRefused) {
    struct Row {
        const char* name;
        bool ours;
    };
    // Besides the engine's own schemes, the refused names are malformed: empty, starting with a
    // digit, holding a capital or holding a space. The row "x-brintle.a+b" shows that '-', '.' and
    // '+' are accepted after the first letter.
    for (Row row :
         {Row{"ipc", true}, Row{"brintle", true}, Row{"x-brintle.a+b", true}, Row{"http", false}, Row{"https", false},
          Row{"file", false}, Row{"blob", false}, Row{"data", false}, Row{"about", false}, Row{"", false},
          Row{"1abc", false}, Row{"Brintle", false}, Row{"bad scheme", false}})
        EXPECT_EQ(shell::gtk::is_custom_scheme_name(row.name), row.ours) << row.name;

    // The same rule has to hold when a view is created: a refused name makes create return an
    // error that names the scheme.
    shell::WebviewSetup setup;
    setup.schemes = {"https"};
    auto created = shell::gtk::Webview::create(test_config("about:blank"), std::move(setup));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message, config::webview_creation_error("cannot serve the URL scheme 'https'").message);
}

TEST(WebviewBridge, IpcMessagesArriveWithThePageUrlAndOnlyAsText) {
    TestServer server;
    server.page("/ipc", page(R"JS(
        const ipc = window.webkit.messageHandlers.ipc;
        ipc.postMessage({not: 'text'});
        ipc.postMessage(42);
        ipc.postMessage('first');
        history.pushState({}, '', '/moved?x=1');
        ipc.postMessage('second');
        ipc.postMessage('{"cmd":"foo"}\u0000 trailing \u00e9');)JS"));
    std::vector<Message> messages;
    shell::WebviewSetup setup;
    setup.message_handler = "ipc";
    shell::gtk::WebviewHooks hooks;
    hooks.on_script_message = [&](const std::string& label, std::string body, std::string url) {
        messages.push_back({body, url, label});
    };
    auto config = test_config(server.url("/ipc"));
    TestWindow window(config, std::move(setup), std::move(hooks));

    ASSERT_TRUE(spin_until([&] { return messages.size() >= 3; }));
    // Waits a little past the third message so that an unwanted fourth would still arrive and
    // break the count.
    spin_for(0.3);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].body, "first");
    EXPECT_EQ(messages[0].url, server.url("/ipc"));
    EXPECT_EQ(messages[0].label, config.label);
    EXPECT_EQ(messages[1].body, "second");
    EXPECT_EQ(messages[1].url, server.url("/moved?x=1"));
    // Whole, past a U+0000, in UTF-8.
    static constexpr char kWhole[] = "{\"cmd\":\"foo\"}\0 trailing \xc3\xa9";
    // The explicit length keeps the inner null and drops only the terminator: 13 bytes of JSON,
    // the null, 10 bytes of " trailing " and 2 for the accented letter make 26. Built from the
    // bare pointer, the string would end at the closing brace.
    EXPECT_EQ(messages[2].body, std::string(kWhole, sizeof kWhole - 1));
}

TEST(WebviewBridge, DocumentStartScriptsRunFirstAndInTheMainFrameOnly) {
    TestServer server;
    // The reporting script sits in the head, ahead of the body, so it sees the array only if the
    // start scripts ran before the page's own. The "|| null" matters because JSON.stringify leaves
    // out a key whose value is undefined.
    server.page("/start",
                "<!DOCTYPE html><html><head><script>"
                "fetch('/report', {method: 'POST', body: JSON.stringify({kind: 'main', "
                "order: window.__brintleOrder || null})});"
                "</script></head><body><iframe src=\"/frame\"></iframe></body></html>");
    server.page("/frame", page("report({kind: 'frame', order: window.__brintleOrder || null});"));
    shell::WebviewSetup setup;
    // The second script pushes onto the array that the first creates, so the expected value can
    // only come from both having run in this order.
    setup.document_start_scripts = {"window.__brintleOrder = ['first'];", "window.__brintleOrder.push('second');"};
    TestWindow window(test_config(server.url("/start")), std::move(setup));

    auto main_frame = server.report_kind("main");
    ASSERT_TRUE(main_frame);
    EXPECT_EQ((*main_frame)["order"], (nlohmann::json{"first", "second"}));
    auto frame = server.report_kind("frame");
    ASSERT_TRUE(frame);
    EXPECT_TRUE((*frame)["order"].is_null()) << *frame;
}

// The scripts are handed over right after the window is made, while the page is still loading.
// Each one posts location.pathname, so "/held" shows that it ran in the loaded page and not in an
// earlier blank document.
TEST(WebviewBridge, ScriptsEvaluatedBeforeTheFirstCommitRunAfterItInOrder) {
    TestServer server;
    server.page("/held", page(""));
    std::vector<Message> messages;
    shell::WebviewSetup setup;
    setup.message_handler = "ipc";
    shell::gtk::WebviewHooks hooks;
    hooks.on_script_message = [&](const std::string&, std::string body, std::string url) {
        // The label is not checked in this test and stays empty.
        messages.push_back({body, url, ""});
    };
    TestWindow window(test_config(server.url("/held")), std::move(setup), std::move(hooks));
    // For "held-1" the script becomes postMessage('held-1 ' + location.pathname), which arrives as
    // "held-1 /held".
    for (const char* name : {"held-1", "held-2", "held-3"})
        window.webview().evaluate(std::string("window.webkit.messageHandlers.ipc.postMessage('") + name +
                                  " ' + location.pathname)");

    ASSERT_TRUE(spin_until([&] { return messages.size() >= 3; }));
    EXPECT_EQ(messages[0].body, "held-1 /held");
    EXPECT_EQ(messages[1].body, "held-2 /held");
    EXPECT_EQ(messages[2].body, "held-3 /held");

    // With the page in place, a script no longer has to wait for a load, and its message follows
    // the three held ones.
    window.webview().evaluate("window.webkit.messageHandlers.ipc.postMessage('at once')");
    ASSERT_TRUE(spin_until([&] { return messages.size() >= 4; }));
    EXPECT_EQ(messages[3].body, "at once");
}

}  // namespace
}  // namespace brintle::test
