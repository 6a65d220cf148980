// The floor for the start-up benchmarks: the least a GTK 4 + WebKitGTK program
// does to show a page in a window. Takes the page's URL as its argument and,
// optionally, a data and a cache directory: then its website data (HTTP cache,
// cookies) persists there from one start to the next, as the app's does.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

const char* g_url = nullptr;
const char* g_data_dir = nullptr;
const char* g_cache_dir = nullptr;

GtkWidget* make_view() {
    if (!g_data_dir) return webkit_web_view_new();
    WebKitNetworkSession* session = webkit_network_session_new(g_data_dir, g_cache_dir);
    // Cookies stay in memory unless the session is told where to keep them.
    gchar* cookies = g_build_filename(g_data_dir, "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session), cookies,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(cookies);
    auto* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
    g_object_unref(session);
    return view;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) return 2;
    g_url = argv[1];
    if (argc == 4) {
        g_data_dir = argv[2];
        g_cache_dir = argv[3];
    }
    GtkApplication* app = gtk_application_new("com.brintle.bench.bare", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* a, gpointer) {
                         GtkWidget* window = gtk_application_window_new(a);
                         gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
                         gtk_window_set_title(GTK_WINDOW(window), "Bare");
                         GtkWidget* view = make_view();
                         gtk_window_set_child(GTK_WINDOW(window), view);
                         webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), g_url);
                         gtk_window_present(GTK_WINDOW(window));
                     }),
                     nullptr);
    int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    g_object_unref(app);
    return status;
}
