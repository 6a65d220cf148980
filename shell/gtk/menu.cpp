#include "shell/gtk/menu.h"

#include <algorithm>

namespace brintle::shell::gtk {

namespace {

void add_items(GMenu* into, const std::vector<MenuItem>& items);

GPtr<GMenu> submenu_model(const Submenu& submenu) {
    auto model = GPtr<GMenu>::adopt(g_menu_new());
    add_items(model.get(), submenu.items);
    return model;
}

void add_items(GMenu* into, const std::vector<MenuItem>& items) {
    // GMenu draws separators between sections, so each run of items between
    // separators becomes one section.
    auto section = GPtr<GMenu>::adopt(g_menu_new());
    auto flush = [&] {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
            g_menu_append_section(into, nullptr, G_MENU_MODEL(section.get()));
        section = GPtr<GMenu>::adopt(g_menu_new());
    };
    for (const MenuItem& item : items) {
        if (std::holds_alternative<Separator>(item)) {
            flush();
        } else if (const auto* sub = std::get_if<Submenu>(&item)) {
            g_menu_append_submenu(section.get(), shown_title(*sub).c_str(), G_MENU_MODEL(submenu_model(*sub).get()));
        } else {
            const auto& standard = std::get<StandardItem>(item);
            if (!acts_on_linux(standard.kind)) continue;
            auto entry =
                GPtr<GMenuItem>::adopt(g_menu_item_new(shown_label(standard).c_str(), action_name(standard.kind)));
            if (standard.key) g_menu_item_set_attribute(entry.get(), "accel", "s", accelerator(*standard.key).c_str());
            g_menu_append_item(section.get(), entry.get());
        }
    }
    flush();
}

void collect_accelerators(const std::vector<MenuItem>& items, MenuAccelerators& accels) {
    for (const MenuItem& item : items) {
        if (const auto* sub = std::get_if<Submenu>(&item)) collect_accelerators(sub->items, accels);
        const auto* standard = std::get_if<StandardItem>(&item);
        if (!standard || !acts_on_linux(standard->kind) || !standard->key) continue;
        auto& keys = accels[action_name(standard->kind)];
        std::string accel = accelerator(*standard->key);
        if (std::ranges::find(keys, accel) == keys.end()) keys.push_back(accel);
    }
}

}  // namespace

bool acts_on_linux(StandardItemKind kind) {
    return kind != StandardItemKind::Services && kind != StandardItemKind::HideOthers;
}

const char* action_name(StandardItemKind kind) {
    switch (kind) {
        case StandardItemKind::About:
            return "app.about";
        case StandardItemKind::Services:
            return "app.services";
        case StandardItemKind::Hide:
            return "app.hide";
        case StandardItemKind::HideOthers:
            return "app.hide-others";
        case StandardItemKind::Quit:
            return "app.quit";
        case StandardItemKind::CloseWindow:
            return "app.close-window";
        case StandardItemKind::Undo:
            return "app.undo";
        case StandardItemKind::Redo:
            return "app.redo";
        case StandardItemKind::Cut:
            return "app.cut";
        case StandardItemKind::Copy:
            return "app.copy";
        case StandardItemKind::Paste:
            return "app.paste";
        case StandardItemKind::SelectAll:
            return "app.select-all";
        case StandardItemKind::ToggleFullScreen:
            return "app.toggle-fullscreen";
        case StandardItemKind::Minimize:
            return "app.minimize";
        case StandardItemKind::Zoom:
            return "app.zoom";
    }
    return "app.none";
}

std::string accelerator(const KeyEquivalent& key) {
    std::string out;
    if (key.control) out += "<Super>";
    if (key.option) out += "<Alt>";
    if (key.shift) out += "<Shift>";
    if (key.command) out += "<Control>";
    out += key.key;
    return out;
}

GPtr<GMenu> to_gmenu(const Menu& menu) {
    auto bar = GPtr<GMenu>::adopt(g_menu_new());
    for (const Submenu& submenu : menu.submenus)
        g_menu_append_submenu(bar.get(), shown_title(submenu).c_str(), G_MENU_MODEL(submenu_model(submenu).get()));
    return bar;
}

MenuAccelerators menu_accelerators(const Menu& menu) {
    MenuAccelerators accels;
    for (const Submenu& submenu : menu.submenus) collect_accelerators(submenu.items, accels);
    return accels;
}

GtkEventController* add_menu_shortcuts(GtkWindow* window, const MenuAccelerators& accels, GtkPropagationPhase phase) {
    if (accels.empty()) return nullptr;
    GtkEventController* controller = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(controller, phase);
    for (const auto& [action, keys] : accels)
        for (const auto& key : keys)
            if (GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(key.c_str()))
                gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(controller),
                                                     gtk_shortcut_new(trigger, gtk_named_action_new(action.c_str())));
    gtk_widget_add_controller(GTK_WIDGET(window), controller);
    return controller;
}

}  // namespace brintle::shell::gtk
