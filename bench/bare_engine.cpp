// The floor for the start-up benchmark: the least a GTK 4 + WebKitGTK program
// does to show a page in a window. Takes the page's URL as its argument.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    static const char* url = argv[1];
    GtkApplication* app = gtk_application_new("com.brintle.bench.bare", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* a, gpointer) {
                         GtkWidget* window = gtk_application_window_new(a);
                         gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
                         gtk_window_set_title(GTK_WINDOW(window), "Bare");
                         GtkWidget* view = webkit_web_view_new();
                         gtk_window_set_child(GTK_WINDOW(window), view);
                         webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
                         gtk_window_present(GTK_WINDOW(window));
                     }),
                     nullptr);
    int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    g_object_unref(app);
    return status;
}
