/*
 * Turns the menu's optional About details into a GTK about dialog, setting only the fields that
 * are present, choosing a logo and returning the window unshown for the caller to present.
 */
#include "shell/gtk/about_dialog.h"

#include <vector>

#include "shell/gtk/app_icon.h"
#include "shell/gtk/gobject_ptr.h"

namespace brintle::shell::gtk {

GtkWindow* make_about_dialog(const AboutDetails& details, GtkWindow* parent) {
    GtkWidget* dialog = gtk_about_dialog_new();
    auto* about = GTK_ABOUT_DIALOG(dialog);
    if (details.name) gtk_about_dialog_set_program_name(about, details.name->c_str());
    if (details.version) gtk_about_dialog_set_version(about, details.version->c_str());
    if (details.copyright) gtk_about_dialog_set_copyright(about, details.copyright->c_str());
    if (details.authors) {
        std::vector<const char*> names;
        for (const auto& a : *details.authors) names.push_back(a.c_str());
        // The setter finds the end of the list by this null; it copies the strings, so the
        // borrowed pointers need only last for the call.
        names.push_back(nullptr);
        gtk_about_dialog_set_authors(about, names.data());
    }
    // The details' icon, else the app's own, as the system's panel falls
    // back to the application icon.
    if (details.icon && details.icon->width > 0 &&
        details.icon->rgba.size() == std::size_t{details.icon->width} * details.icon->height * 4) {
        // Copies the pixels, so the texture doesn't depend on the details' lifetime. A 64x64 icon
        // gets here only with exactly 16384 bytes, in rows of 256.
        GBytesPtr bytes(g_bytes_new(details.icon->rgba.data(), details.icon->rgba.size()));
        auto texture = GPtr<GdkTexture>::adopt(
            gdk_memory_texture_new(static_cast<int>(details.icon->width), static_cast<int>(details.icon->height),
                                   GDK_MEMORY_R8G8B8A8, bytes.get(), details.icon->width * 4));
        gtk_about_dialog_set_logo(about, GDK_PAINTABLE(texture.get()));
    } else if (GdkTexture* logo = app_icon_logo()) {
        gtk_about_dialog_set_logo(about, GDK_PAINTABLE(logo));
    }
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    // Closing must destroy the dialog, not hide it: show_about's weak pointer then empties and the
    // next About builds a new one.
    gtk_window_set_hide_on_close(GTK_WINDOW(dialog), FALSE);
    return GTK_WINDOW(dialog);
}

}  // namespace brintle::shell::gtk
