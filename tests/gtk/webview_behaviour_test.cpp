// How the web view answers a crashed content process, device and permission
// requests and print requests, and what the configuration's web-view fields do.
#include "config/window_label.h"
#include "toolkit_fixture.h"

namespace brintle::test {
namespace {

GtkWindow* media_prompt() {
    for (GtkWindow* w : toplevels())
        if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(w)), "brintle-media-prompt") == 0) return w;
    return nullptr;
}

GtkWidget* find_named(GtkWidget* root, const char* name) {
    if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = find_named(c, name)) return found;
    return nullptr;
}

std::string label_text(GtkWidget* root) {
    std::string text;
    if (GTK_IS_LABEL(root)) text += gtk_label_get_text(GTK_LABEL(root));
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) text += label_text(c);
    return text;
}

TEST(WebviewBehaviour, ACrashIsReloadedOnceAndAFailedReloadIsNotRetried) {
    TestServer server;
    server.page("/crash", page("report({kind: 'load'});"));
    TestWindow window(test_config(server.url("/crash")), {});
    ASSERT_TRUE(server.report_kind("load"));
    ASSERT_TRUE(window.wait_loaded());

    webkit_web_view_terminate_web_process(window.view());
    ASSERT_TRUE(server.report_kind("load")) << "the page must come back";
    ASSERT_TRUE(window.wait_loaded());
    EXPECT_EQ(server.hits("/crash"), 2);

    // A later crash is answered again; a crash before that reload commits is not.
    server.hold("/crash");
    webkit_web_view_terminate_web_process(window.view());
    ASSERT_TRUE(spin_until([&] { return server.hits("/crash") == 3; }));
    webkit_web_view_terminate_web_process(window.view());
    spin_for(1.5);
    EXPECT_EQ(server.hits("/crash"), 3);
    server.release();
}

TEST(WebviewBehaviour, CameraAndMicrophoneWaitForTheUsersAnswer) {
    struct Row {
        const char* constraints;
        const char* button;
        const char* devices;
        nlohmann::json outcome;
    };
    for (const Row& row : {Row{"{video: true}", "deny", "camera", "NotAllowedError"},
                           Row{"{audio: true}", "allow", "microphone", "granted"},
                           Row{"{video: true, audio: true}", "allow", "camera and microphone", "granted"}}) {
        SCOPED_TRACE(row.constraints);
        TestServer server;
        server.page("/media", page(std::string("navigator.mediaDevices.getUserMedia(") + row.constraints +
                                   ").then(() => report({kind: 'media', outcome: 'granted'}),"
                                   " (e) => report({kind: 'media', outcome: e.name}));"));
        auto config = test_config("about:blank");
        TestWindow window(config, {});
        // Devices that exist without hardware, so that the request reaches the prompt.
        webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(window.view()), TRUE);
        webkit_web_view_load_uri(window.view(), server.url("/media").c_str());

        ASSERT_TRUE(spin_until([] { return media_prompt() != nullptr; })) << "no prompt";
        GtkWindow* prompt = media_prompt();
        EXPECT_TRUE(gtk_window_get_modal(prompt));
        EXPECT_EQ(gtk_window_get_transient_for(prompt), window.window());
        std::string text = label_text(GTK_WIDGET(prompt));
        EXPECT_NE(text.find(server.origin()), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("use your ") + row.devices + "."), std::string::npos) << text;

        // Nothing is granted while the user has not answered.
        spin_for(1.0);
        EXPECT_FALSE(server.has_report_kind("media"));
        g_signal_emit_by_name(find_named(GTK_WIDGET(prompt), row.button), "clicked");
        auto media = server.report_kind("media");
        ASSERT_TRUE(media);
        EXPECT_EQ((*media)["outcome"], row.outcome);
        EXPECT_EQ(media_prompt(), nullptr);
    }
}

TEST(WebviewBehaviour, ClosingTheWebViewRefusesAnOpenCameraRequest) {
    TestServer server;
    server.page("/media", page("navigator.mediaDevices.getUserMedia({video: true});"));
    {
        TestWindow window(test_config("about:blank"), {});
        webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(window.view()), TRUE);
        webkit_web_view_load_uri(window.view(), server.url("/media").c_str());
        ASSERT_TRUE(spin_until([] { return media_prompt() != nullptr; }));
    }
    EXPECT_EQ(media_prompt(), nullptr);
}

TEST(WebviewBehaviour, OtherPermissionRequestsAreRefusedWithoutAPrompt) {
    TestServer server;
    server.page("/ask", page(R"JS(
        Notification.requestPermission().then((answer) => report({kind: 'notification', answer}));
        navigator.geolocation.getCurrentPosition(() => report({kind: 'geo', code: 0}),
                                                 (e) => report({kind: 'geo', code: e.code}));)JS"));
    TestWindow window(test_config(server.url("/ask")), {});
    auto notification = server.report_kind("notification");
    ASSERT_TRUE(notification);
    EXPECT_EQ((*notification)["answer"], "denied");
    auto geo = server.report_kind("geo");
    ASSERT_TRUE(geo);
    EXPECT_EQ((*geo)["code"], 1) << "PERMISSION_DENIED";
    EXPECT_EQ(media_prompt(), nullptr);
}

TEST(WebviewBehaviour, PrintOpensNoDialog) {
    TestServer server;
    server.page("/print", page("window.print(); report({kind: 'printed'});"));
    // The request reaches the view, whatever its handlers answer.
    int asked = 0;
    gpointer view_class = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);  // the signal exists once the class does
    guint print = g_signal_lookup("print", WEBKIT_TYPE_WEB_VIEW);
    gulong hook = g_signal_add_emission_hook(
        print, 0,
        +[](GSignalInvocationHint*, guint, const GValue*, gpointer n) -> gboolean {
            ++*static_cast<int*>(n);
            return TRUE;
        },
        &asked, nullptr);
    TestWindow window(test_config(server.url("/print")), {});
    // A dialog runs a loop of its own, in which the checks below would never
    // get a turn: a source of that loop looks for other windows from inside
    // it, and closes them, so that the test fails instead of hanging.
    struct Watch {
        GtkWindow* main;
        std::vector<std::string> seen;
        guint id = 0;
        ~Watch() {
            if (id) g_source_remove(id);
        }
    } watch{window.window(), {}};
    watch.id = g_timeout_add(
        50,
        +[](gpointer p) -> gboolean {
            auto* w = static_cast<Watch*>(p);
            for (GtkWindow* t : toplevels())
                if (t != w->main) {
                    w->seen.push_back(G_OBJECT_TYPE_NAME(t));
                    gtk_window_close(t);
                }
            return G_SOURCE_CONTINUE;
        },
        &watch);
    ASSERT_TRUE(server.report_kind("printed", 10)) << "the page must go on at once";
    // The engine holds a print asked for during the load until the load ends.
    EXPECT_TRUE(spin_until([&] { return asked > 0; }, 10)) << "the print request must reach the view";
    g_signal_remove_emission_hook(print, hook);
    g_type_class_unref(view_class);
    spin_for(0.5);
    EXPECT_TRUE(watch.seen.empty()) << "a window opened: " << watch.seen.front();
    EXPECT_EQ(toplevels().size(), 1u);
}

// Cookies written by one web view, read by another: which stores share them.
TEST(WebviewBehaviour, WebsiteDataStores) {
    using Store = std::array<std::uint8_t, 16>;
    const Store a{1, 2, 3}, b{4, 5, 6};
    struct Side {
        bool incognito = false;
        std::optional<Store> store;
    };
    struct Row {
        const char* name;
        Side writer, reader;
        bool shared;
    };
    const Row rows[] = {
        {"default to default", {}, {}, true},
        {"default to incognito", {}, {true, {}}, false},
        {"incognito to incognito", {true, {}}, {true, {}}, false},
        {"incognito to default", {true, {}}, {}, false},
        {"default to a separate store", {}, {false, a}, false},
        {"a store to itself", {false, a}, {false, a}, true},
        {"a store to another", {false, a}, {false, b}, false},
        {"incognito wins over a store", {true, a}, {false, a}, false},
    };
    TestServer server;
    server.page("/write", page("document.cookie = location.search.slice(1) + '=1; max-age=600; path=/';"
                               "report({kind: 'written'});"));
    server.page("/read", page("report({kind: 'read', cookie: document.cookie});"));
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string cookie = "row" + std::to_string(++n);
        auto make = [&](const Side& side, const std::string& path) {
            auto config = test_config(server.url(path));
            config.incognito = side.incognito;
            config.data_store_identifier = side.store;
            return config;
        };
        // Both views stay open: an incognito store lives as long as its view.
        TestWindow writer(make(row.writer, "/write?" + cookie), {});
        ASSERT_TRUE(server.report_kind("written"));
        TestWindow reader(make(row.reader, "/read"), {});
        auto read = server.report_kind("read");
        ASSERT_TRUE(read);
        bool seen = (*read)["cookie"].get<std::string>().find(cookie + "=1") != std::string::npos;
        EXPECT_EQ(seen, row.shared) << (*read)["cookie"];
    }
}

TEST(WebviewBehaviour, ProxyCarriesThePagesTraffic) {
    TestServer proxy;
    proxy.page("/through", page("report({kind: 'through', host: location.host});"));
    auto config = test_config("http://brintle-proxy-test.invalid/through");
    config.proxy_url = proxy.origin();
    // A store of its own: the proxy belongs to the store's session.
    config.data_store_identifier = std::array<std::uint8_t, 16>{0xb0};
    TestWindow window(config, {});
    auto through = proxy.report_kind("through");
    ASSERT_TRUE(through);
    EXPECT_EQ((*through)["host"], "brintle-proxy-test.invalid");
    EXPECT_EQ(proxy.hosts().front(), "brintle-proxy-test.invalid");
}

TEST(WebviewBehaviour, UnusableProxiesFailCreation) {
    for (const char* url : {"ftp://127.0.0.1:21", "http://", "not a url", "file:///tmp/proxy"}) {
        auto config = test_config("about:blank");
        config.proxy_url = url;
        shell::WebviewSetup setup;
        setup.website_data.store = shell::WebsiteData::Store::NonPersistent;
        auto created = shell::gtk::Webview::create(config, std::move(setup));
        ASSERT_FALSE(created) << url;
        EXPECT_NE(created.error().message.find("failed to create webview: unsupported proxy URL"), std::string::npos)
            << created.error().message;
    }
}

TEST(WebviewBehaviour, UserAgentReplacesTheEnginesOwn) {
    TestServer server;
    server.page("/agent", page("report({kind: 'agent', agent: navigator.userAgent});"));
    auto config = test_config(server.url("/agent"));
    config.user_agent = "BrintleTest/1.0";
    TestWindow window(config, {});
    auto agent = server.report_kind("agent");
    ASSERT_TRUE(agent);
    EXPECT_EQ((*agent)["agent"], "BrintleTest/1.0");
    EXPECT_EQ(server.user_agents().front(), "BrintleTest/1.0");
}

TEST(WebviewBehaviour, DisabledScriptsStopThePageButNotTheProgramsOwn) {
    TestServer server;
    server.page("/quiet",
                page("window.webkit.messageHandlers.ipc.postMessage('page');",
                     "<button onclick=\"window.webkit.messageHandlers.ipc.postMessage('handler')\">b</button>"));
    std::vector<std::string> messages;
    shell::WebviewSetup setup;
    setup.message_handler = "ipc";
    setup.document_start_scripts = {"window.webkit.messageHandlers.ipc.postMessage('start');"};
    shell::gtk::WebviewHooks hooks;
    hooks.on_script_message = [&](const std::string&, std::string body, std::string) { messages.push_back(body); };
    auto config = test_config(server.url("/quiet"));
    config.javascript_disabled = true;
    TestWindow window(config, std::move(setup), std::move(hooks));
    ASSERT_TRUE(window.wait_loaded());
    window.webview().evaluate(
        "document.querySelector('button').click(); "
        "window.webkit.messageHandlers.ipc.postMessage('evaluated');");
    ASSERT_TRUE(spin_until([&] { return messages.size() >= 2; }));
    spin_for(0.5);
    EXPECT_EQ(messages, (std::vector<std::string>{"start", "evaluated"}));
}

}  // namespace
}  // namespace brintle::test
