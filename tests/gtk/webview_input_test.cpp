// Real input on the web view: the context menu and inspector keys, zoom keys,
// the Tab key, the file chooser, and drags over the window.
#include <glib/gstdio.h>

#include <cmath>

#include "toolkit_fixture.h"

namespace brintle::test {
namespace {

// Matches the report of a page that reports each keydown as {kind: 'key', key}.
std::function<bool(const nlohmann::json&)> key_report(const std::string& key) {
    return [key](const nlohmann::json& r) { return r.value("kind", "") == "key" && r.value("key", "") == key; };
}

TEST(WebviewInput, NoInspectorFromTheContextMenuOrTheKeyboard) {
    TestServer server;
    server.page("/menu", page("addEventListener('keydown', e => report({kind: 'key', key: e.key}));"
                              "report({kind: 'ready'});",
                              "<p style=\"font-size:40px\">Some text</p>"));
    TestWindow window(test_config(server.url("/menu")), {});
    ASSERT_TRUE(server.report_kind("ready"));

    std::vector<WebKitContextMenuAction> actions;
    // After the web view's own handler: what would be shown.
    gulong id = g_signal_connect_after(
        window.view(), "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer data) -> gboolean {
            auto* out = static_cast<std::vector<WebKitContextMenuAction>*>(data);
            for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
                out->push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)));
            return TRUE;
        }),
        &actions);
    click(window, 100, 100, 3);
    ASSERT_TRUE(spin_until([&] { return !actions.empty(); })) << "no context menu";
    g_signal_handler_disconnect(window.view(), id);
    for (auto action : actions) EXPECT_NE(action, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT);

    int opened = 0;
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(window.view());
    auto count = G_CALLBACK(+[](WebKitWebInspector*, gpointer n) -> gboolean {
        ++*static_cast<int*>(n);
        return FALSE;
    });
    gulong open_id = g_signal_connect(inspector, "open-window", count, &opened);
    gulong attach_id = g_signal_connect(inspector, "attach", count, &opened);
    // A plain key after them reaches the page only once they were handled.
    keys(window, {"ctrl+shift+i", "ctrl+shift+d", "ctrl+shift+c", "ctrl+shift+j", "F12", "ctrl+alt+i", "b"});
    ASSERT_TRUE(server.report(key_report("b"))) << "the keys did not reach the web view";
    spin_for(0.5);
    EXPECT_EQ(opened, 0);
    for (GtkWindow* w : toplevels())
        EXPECT_EQ(w, window.window()) << G_OBJECT_TYPE_NAME(w) << " "
                                      << (gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
    g_signal_handler_disconnect(inspector, open_id);
    g_signal_handler_disconnect(inspector, attach_id);
}

TEST(WebviewInput, ZoomKeysAndCtrlScrollLeaveThePageAtItsOwnZoom) {
    TestServer server;
    server.page("/zoom", page("addEventListener('keydown', e => report({kind: 'key', key: e.key}));"
                              "addEventListener('wheel', e => report({kind: 'wheel', ctrl: e.ctrlKey}));"
                              "report({kind: 'ready'});",
                              "<div style=\"height:3000px\">tall</div>"));
    TestWindow window(test_config(server.url("/zoom")), {});
    ASSERT_TRUE(server.report_kind("ready"));
    auto before = window.eval("[devicePixelRatio, innerWidth, visualViewport.scale]");
    ASSERT_TRUE(before);

    // Each kind of input is followed by a plain one that the page reports, so
    // that the zoom is read after the engine has seen all of them.
    keys(window, {"ctrl+plus", "ctrl+equal", "ctrl+shift+equal", "ctrl+KP_Add", "ctrl+minus", "ctrl+KP_Subtract",
                  "ctrl+0", "b"});
    ASSERT_TRUE(server.report(key_report("b"))) << "the zoom keys did not reach the web view";
    xdotool({"mousemove", "--window", window.xid(), "200", "200"});
    xdotool({"keydown", "ctrl"});
    xdotool({"click", "--repeat", "3", "4"});
    xdotool({"keyup", "ctrl"});
    xdotool({"click", "5"});
    auto wheel = [](bool ctrl) {
        return [ctrl](const nlohmann::json& r) {
            return r.value("kind", "") == "wheel" && r.value("ctrl", !ctrl) == ctrl;
        };
    };
    ASSERT_TRUE(server.report(wheel(true))) << "the page saw no Ctrl+wheel";
    ASSERT_TRUE(server.report(wheel(false))) << "the plain wheel after Ctrl+wheel did not reach the page";
    spin_for(0.5);
    EXPECT_EQ(webkit_web_view_get_zoom_level(window.view()), 1.0);
    EXPECT_EQ(window.eval("[devicePixelRatio, innerWidth, visualViewport.scale]"), before);
}

TEST(WebviewInput, TabReachesLinks) {
    TestServer server;
    server.page("/tab", page("report({kind: 'ready'});", "<a id=\"link\" href=\"#x\">link</a> <input id=\"field\">"));
    TestWindow window(test_config(server.url("/tab")), {});
    ASSERT_TRUE(server.report_kind("ready"));
    click(window, 400, 400);
    keys(window, {"Tab"});
    // The key reaches the page's process on its own time: a loaded machine
    // can take longer than the pause after it.
    std::optional<nlohmann::json> focused;
    spin_until([&] { return (focused = window.eval("document.activeElement.id")) == "link"; }, 5);
    EXPECT_EQ(focused, "link");
}

GtkWindow* new_toplevel(const std::vector<GtkWindow*>& before) {
    for (GtkWindow* w : toplevels())
        if (std::find(before.begin(), before.end(), w) == before.end()) return w;
    return nullptr;
}

TEST(WebviewInput, FileInputOpensAModalChooserAsTheInputAsks) {
    for (bool multiple : {false, true}) {
        SCOPED_TRACE(multiple ? "multiple" : "single");
        TestServer server;
        server.page("/file", page("const f = document.getElementById('f');"
                                  "f.addEventListener('cancel', () => report({kind: 'cancel', files: f.files.length}));"
                                  "f.addEventListener('change', () => report({kind: 'change'}));"
                                  "report({kind: 'ready'});",
                                  std::string("<input type=\"file\" id=\"f\" ") + (multiple ? "multiple " : "") +
                                      "style=\"position:absolute;left:0;top:0;width:300px;height:200px\">"));
        TestWindow window(test_config(server.url("/file")), {});
        ASSERT_TRUE(server.report_kind("ready"));
        auto before = toplevels();
        click(window, 100, 100);
        ASSERT_TRUE(spin_until([&] { return new_toplevel(before) != nullptr; })) << "no chooser";
        GtkWindow* chooser = new_toplevel(before);
        ASSERT_TRUE(GTK_IS_FILE_CHOOSER(chooser));
        EXPECT_TRUE(gtk_window_get_modal(chooser));
        EXPECT_EQ(gtk_window_get_transient_for(chooser), window.window());
        EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
        EXPECT_EQ(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)), multiple);

        gtk_window_close(chooser);
        auto cancelled = server.report_kind("cancel");
        ASSERT_TRUE(cancelled) << "cancelling must give the page no files";
        EXPECT_EQ((*cancelled)["files"], 0);
        EXPECT_FALSE(server.has_report_kind("change"));
    }
}

// A window of the test's own that offers two files for dragging.
class DragSource {
public:
    explicit DragSource(std::vector<std::string> paths) : m_paths(std::move(paths)) {
        m_window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_title(m_window, "brintle-drag-source");
        gtk_window_set_default_size(m_window, 200, 200);
        GtkWidget* label = gtk_label_new("drag me");
        gtk_widget_set_size_request(label, 200, 200);
        GtkDragSource* source = gtk_drag_source_new();
        gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
        GSList* files = nullptr;
        for (const auto& p : m_paths) files = g_slist_append(files, g_file_new_for_path(p.c_str()));
        GdkFileList* list = gdk_file_list_new_from_list(files);
        g_slist_free_full(files, g_object_unref);
        GValue value = G_VALUE_INIT;
        g_value_init(&value, GDK_TYPE_FILE_LIST);
        g_value_take_boxed(&value, list);
        GdkContentProvider* content = gdk_content_provider_new_for_value(&value);
        g_value_unset(&value);
        gtk_drag_source_set_content(source, content);
        g_object_unref(content);
        gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
        gtk_window_set_child(m_window, label);
        gtk_window_present(m_window);
        spin_for(0.3);
    }
    ~DragSource() { gtk_window_destroy(m_window); }

private:
    std::vector<std::string> m_paths;
    GtkWindow* m_window;
};

// A drag notice as the test reads it.
struct Seen {
    std::string kind;
    std::vector<std::string> paths;
    double x = 0, y = 0;
};

Seen seen(const shell::WindowChange& change) {
    Seen out{shell::event_suffix(change), {}, 0, 0};
    if (auto* e = std::get_if<shell::change::DragEnter>(&change))
        out = {out.kind, e->paths, e->position.x, e->position.y};
    if (auto* o = std::get_if<shell::change::DragOver>(&change)) out = {out.kind, {}, o->position.x, o->position.y};
    if (auto* d = std::get_if<shell::change::DragDrop>(&change))
        out = {out.kind, d->paths, d->position.x, d->position.y};
    return out;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

TEST(WebviewInput, DragsAreTakenByTheWindowAndReported) {
    gchar* dir = g_dir_make_tmp("brintle-drag-XXXXXX", nullptr);
    std::vector<std::string> paths = {std::string(dir) + "/one.txt", std::string(dir) + "/two.txt"};
    for (const auto& p : paths) g_file_set_contents(p.c_str(), "x", 1, nullptr);

    TestServer server;
    server.page("/drop", page(R"JS(
        for (const type of ['dragenter', 'dragover', 'drop', 'dragleave'])
          addEventListener(type, () => report({kind: 'page-' + type}), true);
        report({kind: 'ready'});)JS",
                              "<div style=\"width:100%;height:600px\"></div>"));
    std::vector<Seen> notices;
    shell::gtk::WebviewHooks hooks;
    hooks.on_drag = [&](const shell::WindowChange& change) { notices.push_back(seen(change)); };
    TestWindow window(test_config(server.url("/drop")), {}, std::move(hooks));
    ASSERT_TRUE(server.report_kind("ready"));
    DragSource source(paths);
    std::string source_id = trimmed(xdotool({"search", "--onlyvisible", "--name", "^brintle-drag-source$"}));
    ASSERT_FALSE(source_id.empty());
    // Side by side: the web view's window at the left, the source to its right.
    xdotool({"windowmove", window.xid(), "0", "0"});
    xdotool({"windowmove", source_id, "900", "0"});
    spin_for(0.3);

    auto drag = [&](bool drop) {
        xdotool({"mousemove", "1000", "100"});
        spin_for(0.2);
        xdotool({"mousedown", "1"});
        spin_for(0.2);
        std::vector<int> path = {980, 950, 900, 850, 700, 500, 400, 300};
        if (!drop) path.insert(path.end(), {600, 850, 1000});
        for (int x : path) {
            xdotool({"mousemove", std::to_string(x), "120"});
            spin_for(0.1);
        }
        // The button goes up only once the window has seen the pointer where
        // it ends: over the view at 300, 120, or out of it again.
        bool arrived = spin_until([&] {
            if (notices.empty()) return false;
            const Seen& last = notices.back();
            if (!drop) return last.kind == "drag-leave";
            return last.kind == "drag-over" && std::abs(last.x - 300) <= 2 && std::abs(last.y - 120) <= 2;
        });
        xdotool({"mouseup", "1"});
        return arrived;
    };

    EXPECT_TRUE(drag(true)) << "the drag never reached 300, 120 over the view";
    ASSERT_TRUE(spin_until([&] { return !notices.empty() && notices.back().kind == "drag-drop"; }))
        << "no drop reported (" << notices.size() << " notices)";
    EXPECT_EQ(notices.front().kind, "drag-enter");
    EXPECT_EQ(notices.front().paths, paths);
    for (size_t i = 1; i + 1 < notices.size(); ++i) EXPECT_EQ(notices[i].kind, "drag-over") << i;
    EXPECT_GE(notices.size(), 3u) << "moves inside the view are reported";
    EXPECT_EQ(notices.back().paths, paths);
    EXPECT_NEAR(notices.back().x, 300, 2);
    EXPECT_NEAR(notices.back().y, 120, 2);

    notices.clear();
    EXPECT_TRUE(drag(false)) << "the drag never left the view";
    ASSERT_TRUE(spin_until([&] { return !notices.empty() && notices.back().kind == "drag-leave"; }))
        << "no leave reported";
    EXPECT_EQ(notices.front().kind, "drag-enter");
    spin_for(0.5);
    for (const char* kind : {"page-dragenter", "page-dragover", "page-drop", "page-dragleave"})
        EXPECT_FALSE(server.has_report_kind(kind)) << "the page must see no drag events: " << kind;
    for (const auto& p : paths) g_remove(p.c_str());
    g_rmdir(dir);
    g_free(dir);
}

}  // namespace
}  // namespace brintle::test
