#include "shell/gtk/about_dialog.h"

#include <vector>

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
        names.push_back(nullptr);
        gtk_about_dialog_set_authors(about, names.data());
    }
    // No stock logo: the dialog would otherwise show a generic placeholder.
    gtk_about_dialog_set_logo_icon_name(about, nullptr);
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_hide_on_close(GTK_WINDOW(dialog), FALSE);
    return GTK_WINDOW(dialog);
}

}  // namespace brintle::shell::gtk
