// The page scripts as built: every one parses, inserted values stay inert,
// and the key reaches the native side intact by both transports. Scripts run
// in node against a small stand-in for the page's window.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge/names.h"
#include "bridge/scripts.h"

namespace brintle::bridge {
namespace {

namespace fs = std::filesystem;

// The outcome of one node run. `status` holds what pclose returns, a wait status and not a plain
// exit code, so the tests compare it with 0 only. It stays -1 when the shell could not be started.
struct Node {
    int status = -1;
    std::string output;  // standard output and error
};

class NodeTest : public testing::Test {
protected:
    // mkdtemp replaces the X's inside the buffer it is given, which is why the path is built as a
    // mutable string first and stored in m_dir only once the directory exists. A failure here is
    // fatal, so the test body does not run.
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "brintle-scripts-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        m_dir = dir;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Runs node on a file holding `script`, with `args` before its path.
    Node node(const std::string& script, const std::string& args = "") {
        // The counter gives each script of a test its own file, script1.js, script2.js and so on,
        // so a later run does not overwrite an earlier one.
        fs::path file = m_dir / ("script" + std::to_string(++m_files) + ".js");
        // The unnamed stream is flushed and closed at the end of this statement, so node finds the
        // whole script on disk.
        std::ofstream(file) << script;
        return node_file(file, args);
    }

    // Also used directly on the script sources, which are checked in place rather than copied, so
    // it is static and takes nothing from the fixture.
    static Node node_file(const fs::path& file, const std::string& args) {
        Node result;
        // The quotes let the path hold spaces; it must not hold a single quote itself. `args` is
        // left unquoted so that the shell splits it into options. Standard error is merged so that
        // a syntax error shows up in the failure message.
        std::string command = "node " + args + " '" + file.string() + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return result;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
        // pclose waits for node to end. The output has been read to its end by then, so node
        // cannot be left blocked on a full pipe.
        result.status = pclose(pipe);
        return result;
    }

    // Runs `scripts` in order in a stand-in page, then `then`, whose last
    // output line must be the JSON it prints with out(...).
    nlohmann::json run_page(const std::vector<std::string>& scripts, const std::string& then) {
        std::string text = R"JS(
            globalThis.window = globalThis;
            const posted = [];
            const fetched = [];
            let fetchReply = () => new Promise(() => {});
            window.webkit = {messageHandlers: {ipc: {postMessage(s) { posted.push(s); }}}};
            window.fetch = (url, init) => { fetched.push({url, init}); return fetchReply(); };
            const out = (value) => console.log('RESULT ' + JSON.stringify(value));
        )JS";
        // The newline keeps a script that ends in a line comment from swallowing the start of the
        // next one.
        for (const std::string& s : scripts) text += s + "\n";
        text += then;
        Node result = node(text);
        EXPECT_EQ(result.status, 0) << result.output;
        // The last marker wins, so anything the scripts print earlier is ignored. "RESULT " is 7
        // characters long, hence the offset below. All text after it must be JSON; the parse does
        // not throw, and malformed text gives a discarded value that matches no expectation.
        size_t at = result.output.rfind("RESULT ");
        if (at == std::string::npos) {
            ADD_FAILURE() << "no result: " << result.output;
            return nullptr;
        }
        return nlohmann::json::parse(result.output.substr(at + 7), nullptr, false);
    }

    fs::path m_dir;
    int m_files = 0;
};

std::vector<std::string> all_plugins() {
    return {"path", "event", "window", "webview", "app", "resources", "image", "menu"};
}

// `--check` parses without running, so scripts that need a page pass here too. The sources must be
// valid JavaScript even before their placeholders are filled in.
TEST_F(NodeTest, EveryScriptParsesAsWrittenAndAsBuilt) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(BRINTLE_SOURCE_DIR) / "bridge" / "scripts")) {
        if (entry.path().extension() != ".js") continue;
        ++files;
        Node checked = node_file(entry.path(), "--check");
        EXPECT_EQ(checked.status, 0) << entry.path() << "\n" << checked.output;
    }
    // Without a lower bound the loop would pass on a directory that holds no scripts.
    EXPECT_GE(files, 10) << "the script directory was not found";

    // These two are not part of the list webview_scripts returns, so they are added by hand.
    std::vector<std::string> built{ipc_stub_script(), mouse_button_script({{"type", "mousedown"}})};
    // With the prototype freeze on, every part of every script is there.
    for (std::string& s :
         webview_scripts(transport_script("0123456789abcdefghij"), {"main", "main", all_plugins(), true}))
        built.push_back(std::move(s));
    for (const std::string& script : built) {
        Node checked = node(script, "--check");
        EXPECT_EQ(checked.status, 0) << script << "\n" << checked.output;
    }
}

// Each value would break out of a naive insertion: it closes a string, escapes the closing quote,
// ends a script element, breaks a line, or looks like a placeholder or template syntax.
TEST_F(NodeTest, InsertedValuesStayInert) {
    const std::vector<std::string> values{
        "it's \"quoted\"",
        "back\\slash\\",
        "</script><script>throw 1</script>",
        "line\u2028separator\u2029",
        "$WEBVIEW_LABEL$ and ${x} and `tick`",
        "\n\r\t\x01",
    };
    for (const std::string& label : values) {
        // The webview label gets a prefix so that a mix-up of the two labels shows in the
        // metadata.
        WebviewScriptOptions options{label, "v:" + label, {}, false};
        auto scripts = webview_scripts(transport_script("0123456789abcdefghij"), options);
        for (const std::string& s : scripts) {
            // An HTML parser ends an inline script at this text even inside a string literal, and
            // older JavaScript engines treat a raw U+2028 as a line end. Both must therefore
            // appear only in escaped form.
            EXPECT_EQ(s.find("</script"), std::string::npos);
            EXPECT_EQ(s.find("\u2028"), std::string::npos);
        }
        auto result =
            run_page({ipc_stub_script(), scripts[0], scripts[1], scripts[2]}, "out(window.__BRINTLE__.metadata);");
        EXPECT_EQ(result, (nlohmann::json{{"currentWindow", {{"label", label}}},
                                          {"currentWebview", {{"label", "v:" + label}}}}))
            << label;
    }

    // Bytes that are not UTF-8 arrive replaced, and nothing else changes.
    WebviewScriptOptions options{
        "a\xff"
        "b",
        "main",
        {},
        false};
    // The label's literal is split because `\xffb` would be read as one hex escape. Its single bad
    // byte becomes one U+FFFD.
    auto scripts = webview_scripts(transport_script("0123456789abcdefghij"), options);
    auto result = run_page({scripts[0], scripts[2]}, "out(window.__BRINTLE__.metadata.currentWindow.label);");
    EXPECT_EQ(result, "a\uFFFDb");
}

TEST_F(NodeTest, TheKeyReachesBothTransportsIntactAndNothingElse) {
    // Z85 holds none of these, but the key must survive whatever it holds.
    const std::string key = "k\"e\\y</script>\u2028$INVOKE_KEY$";
    // The key ends in text shaped like a placeholder, so a second substitution pass over the
    // finished script would damage it.
    std::string transport = transport_script(key);
    auto scripts = webview_scripts(transport, {"main", "main", all_plugins(), false});
    for (size_t i = 0; i < scripts.size(); ++i) {
        // Index 1 is the transport script, the one place where the key belongs.
        if (i == 1) continue;
        EXPECT_EQ(scripts[i].find("INVOKE_KEY"), std::string::npos) << i;
    }

    // The first invoke goes out by fetch and stays pending. The second meets a rejected fetch and
    // falls back to the message handler, so fetched[0] shows the key in a header and posted[0]
    // shows it in a message field. The timer gives the rejection time to travel through the
    // promise chain before the result is printed.
    auto result = run_page({ipc_stub_script(), scripts[0], scripts[1], scripts[2], scripts[3]}, R"JS(
        const bridge = window.__BRINTLE__;
        bridge.invoke('plugin:a|b', {x: 1});
        fetchReply = () => Promise.reject(new TypeError('blocked'));
        bridge.invoke('plugin:a|c', new Map([['m', 1]]));
        setTimeout(() => {
          const viaScheme = fetched[0].init.headers;
          const viaHandler = JSON.parse(posted[0]);
          out({scheme: viaScheme[)JS" + nlohmann::json(std::string(names::kInvokeKeyHeader)).dump() +
                                                                                                    R"JS(],
               handler: viaHandler[)JS" + nlohmann::json(std::string(names::kInvokeKeyField)).dump() +
                                                                                                    R"JS(],
               cmd: viaHandler.cmd, payload: viaHandler.payload, options: viaHandler.options,
               fetches: fetched.length, posts: posted.length,
               // The key's last part is inserted as it is: no function the
               // page can print holds it.
               postSource: [bridge.postMessage, bridge.ipc, bridge.invoke, window.ipc.postMessage]
                             .some((f) => String(f).includes('$INVOKE_KEY$'))});
        }, 100);)JS");
    EXPECT_EQ(result["scheme"], key);
    EXPECT_EQ(result["handler"], key);
    EXPECT_EQ(result["cmd"], "plugin:a|c");
    // The Map passed as payload arrives as a plain object.
    EXPECT_EQ(result["payload"], (nlohmann::json{{"m", 1}}));
    EXPECT_EQ(result["options"], (nlohmann::json{{"customProtocolIpcBlocked", true}}));
    EXPECT_EQ(result["fetches"], 2);
    // Two fetches but one post: the handler is used only after a fetch fails, not alongside it.
    EXPECT_EQ(result["posts"], 1);
    EXPECT_EQ(result["postSource"], false);
}

// A frozen Object.prototype also blocks plain assignment of inherited names such as `toString` on
// ordinary objects, so bridge or plugin code relying on that would fail here. scripts[4] is the
// path plugin, the first entry after the four core scripts.
TEST_F(NodeTest, AFrozenPrototypeLeavesTheBridgeWorking) {
    auto scripts = webview_scripts(transport_script("0123456789abcdefghij"), {"main", "main", {"path"}, true});
    EXPECT_EQ(core_script_parts(true)[0], "Object.freeze(Object.prototype);\n");
    EXPECT_EQ(core_script_parts(false)[0], "");
    auto result = run_page({ipc_stub_script(), scripts[0], scripts[1], scripts[2], scripts[3], scripts[4]}, R"JS(
        window.__BRINTLE__.invoke('plugin:a|b', [1, 2]);
        out({frozen: Object.isFrozen(Object.prototype), sep: window.__BRINTLE__.plugins.path.sep,
             body: fetched[0].init.body, type: fetched[0].init.headers['Content-Type']});)JS");
    EXPECT_EQ(result,
              (nlohmann::json{{"frozen", true}, {"sep", "/"}, {"body", "[1,2]"}, {"type", "application/json"}}));
}

// Runs the window plugin's script twice against a fake DOM, once as built and once with its
// platform test rewritten, so the macOS path is exercised on Linux as well.
TEST_F(NodeTest, DragRegionsTakeADoublePressHereAndTheSecondReleaseOnMacos) {
    std::string linux_script = webview_scripts("", {"main", "main", {"window"}, false})[4];
    std::string macos_script = linux_script;
    const std::string branch = "\"linux\" === 'macos'";
    // This must be fatal: replacing at npos would throw.
    ASSERT_NE(macos_script.find(branch), std::string::npos);
    macos_script.replace(macos_script.find(branch), branch.size(), "\"macos\" === 'macos'");
    // `listeners` keeps one handler per event type, and `fire` returns whether that handler called
    // preventDefault. The pointer stays at 5, 6 throughout, so the presses count as a double click
    // in one place.
    const std::string dom = R"JS(
        const invoked = [];
        window.__BRINTLE__ = {invoke: (cmd) => invoked.push(cmd)};
        const listeners = {};
        window.document = {addEventListener: (type, f) => { listeners[type] = f; }};
        window.HTMLElement = class { hasAttribute(n) { return n === 'data-brintle-drag-region'; }
                                     getAttribute(n) { return n === 'data-brintle-drag-region' ? '' : null; } };
        const region = new HTMLElement();
        const fire = (type, detail) => {
          const e = {type, button: 0, detail, clientX: 5, clientY: 6, target: region, taken: false,
                     composedPath: () => [region], preventDefault() { this.taken = true; },
                     stopImmediatePropagation() {}};
          if (listeners[type]) listeners[type](e);
          return e.taken;
        };
    )JS";
    const std::string steps = R"JS(
        const taken = [fire('mousedown', 1), fire('mousedown', 2), fire('mouseup', 2)];
        out({taken, invoked, mouseup: 'mouseup' in listeners});)JS";
    // On Linux the second press toggles maximize and is taken; no mouseup listener is registered,
    // so the release does nothing.
    EXPECT_EQ(run_page({dom, linux_script}, steps),
              (nlohmann::json{{"taken", {true, true, false}},
                              {"invoked", {"plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"}},
                              {"mouseup", false}}));
    // On macOS the second press passes untouched and the release toggles instead. The commands are
    // the same as on Linux, so `taken` and `mouseup` are what tell the two paths apart.
    EXPECT_EQ(run_page({dom, macos_script}, steps),
              (nlohmann::json{{"taken", {true, false, false}},
                              {"invoked", {"plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"}},
                              {"mouseup", true}}));
}

TEST(Scripts, PluginScriptsFollowTheRegistrationOrderEachInItsOwnFunction) {
    WebviewScriptOptions options{"main", "main", {"menu", "webview", "app", "window", "event", "path", "image"}, false};
    auto scripts = webview_scripts("/* transport */", options);
    // Seven plugins give only four scripts on top of the four core ones: menu, app and image add
    // none, and leave no gap in the order.
    ASSERT_EQ(scripts.size(), 8u);
    EXPECT_EQ(scripts[1], "/* transport */");
    const std::vector<std::string_view> marks{"plugin:webview|print", names::kDragRegionAttribute,
                                              names::kEventPluginGlobal, "'path'"};
    for (size_t i = 0; i < marks.size(); ++i) {
        const std::string& s = scripts[4 + i];
        // The wrapper gives each plugin its own scope, so equal top-level names in two scripts do
        // not collide.
        EXPECT_TRUE(s.starts_with("(function () { ") && s.ends_with(" })();")) << s;
        EXPECT_NE(s.find(marks[i]), std::string::npos) << marks[i];
    }
    // The drag-region script branches on the platform it runs on.
    EXPECT_NE(scripts[5].find("const macos = \"linux\" === 'macos';"), std::string::npos);

    // With no plugins just the core scripts remain, which is why plugin scripts start at index 4
    // in these tests.
    EXPECT_EQ(webview_scripts("", {"main", "main", {}, false}).size(), 4u);
}

TEST(Scripts, TheMouseButtonScriptTakesItsEventAsAJsonLiteral) {
    std::string script = mouse_button_script({{"type", "mouseup"}, {"x", 1.5}, {"note", "</script>"}});
    // nlohmann::json keeps object keys sorted, so `note` comes first although it was given last.
    // The angle brackets are escaped while the slash stays as it is.
    EXPECT_NE(script.find(R"(})({"note":"\u003c/script\u003e","type":"mouseup","x":1.5});)"), std::string::npos)
        << script;
}

}  // namespace
}  // namespace brintle::bridge
