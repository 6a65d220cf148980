#include "shell/menu.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "base/fatal.h"

namespace brintle::shell {

namespace {

using K = StandardItemKind;

constexpr KeyEquivalent command(char key) { return {.key = key, .command = true}; }
constexpr KeyEquivalent shift_command(char key) { return {.key = key, .command = true, .shift = true}; }
constexpr KeyEquivalent option_command(char key) { return {.key = key, .command = true, .option = true}; }
constexpr KeyEquivalent control_command(char key) { return {.key = key, .command = true, .control = true}; }

struct ItemRow {
    std::optional<K> kind;   // none: a separator
    std::string_view label;  // the base word when with_app_name
    std::optional<KeyEquivalent> key;
    bool with_app_name = false;
};
constexpr ItemRow kSeparator{};

struct SubmenuRow {
    std::string_view title;     // empty: the package name
    std::string_view fixed_id;  // empty: a generated one
    std::span<const ItemRow> items;
};

constexpr ItemRow kAppItems[] = {
    {K::About, "About", std::nullopt, true},
    kSeparator,
    {K::Services, "Services", std::nullopt},
    kSeparator,
    {K::Hide, "Hide", command('h'), true},
    {K::HideOthers, "Hide Others", option_command('h')},
    kSeparator,
    {K::Quit, "Quit", command('q'), true},
};
constexpr ItemRow kFileItems[] = {
    {K::CloseWindow, "C&lose Window", command('w')},
};
constexpr ItemRow kEditItems[] = {
    {K::Undo, "Undo", command('z')},
    {K::Redo, "Redo", shift_command('z')},
    kSeparator,
    {K::Cut, "Cu&t", command('x')},
    {K::Copy, "&Copy", command('c')},
    {K::Paste, "&Paste", command('v')},
    {K::SelectAll, "Select &All", command('a')},
};
constexpr ItemRow kViewItems[] = {
    {K::ToggleFullScreen, "Toggle Full Screen", control_command('f')},
};
constexpr ItemRow kWindowItems[] = {
    {K::Minimize, "&Minimize", command('m')},
    {K::Zoom, "Zoom", std::nullopt},
    kSeparator,
    {K::CloseWindow, "C&lose Window", command('w')},
};

// The menu in its shown order.
constexpr std::array<SubmenuRow, 6> kMenuTable{{
    {"", "", kAppItems},
    {"File", "", kFileItems},
    {"Edit", "", kEditItems},
    {"View", "", kViewItems},
    {"Window", kWindowSubmenuId, kWindowItems},
    {"Help", kHelpSubmenuId, {}},
}};

// The order in which the submenus are created (indices into kMenuTable):
// Window and Help first, then the rest in menu order.
constexpr std::array<std::size_t, 6> kBuildOrder{4, 5, 0, 1, 2, 3};

std::string next_generated_id() {
    static std::atomic<std::uint64_t> counter{0};
    return "brintle-menu-" + std::to_string(counter.fetch_add(1, std::memory_order_relaxed) + 1);
}

// Trims Unicode white space, as the system's own name trimming does.
std::string_view trim_white_space(std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto length = static_cast<std::int32_t>(s.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(p, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t prev = end;
        UChar32 c = 0;
        U8_PREV(p, begin, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Creates menu elements; every one of them, only on the main thread.
class ElementMaker {
public:
    explicit ElementMaker(std::thread::id main_thread) : m_main_thread(main_thread) {}

    Separator separator() { return {.id = new_id()}; }

    StandardItem item(K kind, std::string label, std::optional<KeyEquivalent> key, std::optional<AboutDetails> about) {
        return {.id = new_id(),
                .kind = kind,
                .label = std::move(label),
                .key = key,
                .enabled = true,
                .about = std::move(about)};
    }

    Submenu submenu(std::string title, std::string_view fixed_id, std::vector<MenuItem> items) {
        check_thread();
        return {.id = fixed_id.empty() ? new_id() : std::string(fixed_id),
                .title = std::move(title),
                .enabled = true,
                .items = std::move(items)};
    }

private:
    void check_thread() const {
        if (std::this_thread::get_id() != m_main_thread)
            base::fatal("menu elements can only be created on the main thread");
    }
    std::string new_id() {
        check_thread();
        return next_generated_id();
    }

    std::thread::id m_main_thread;
};

AboutDetails default_about_details(const PackageInfo& package, const config::BundleSettings& bundle) {
    AboutDetails about;
    about.name = package.name;
    about.version = package.version.to_string();
    if (bundle.publisher) about.authors = std::vector<std::string>{*bundle.publisher};
    about.copyright = bundle.copyright;
    return about;
}

}  // namespace

std::string strip_mnemonics(std::string_view label) {
    std::string out;
    out.reserve(label.size());
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '&') {
            out += label[i];
        } else if (i + 1 < label.size()) {
            out += label[++i];  // "&&" keeps one, "&x" keeps the x
        }
    }
    return out;
}

std::string app_name_label(std::string_view base_word, std::optional<std::string_view> app_name) {
    std::string label(base_word);
    const std::string_view name = app_name ? trim_white_space(*app_name) : std::string_view{};
    if (name.empty()) return label;
    label += ' ';
    for (char c : name) {
        if (c == '&') label += '&';
        label += c;
    }
    return label;
}

namespace {

// One row per kind that does something: on the application, on the focused
// window, or as an editing command in the focused window's web view.
struct ActionRow {
    K kind;
    void (*app)(Platform&, const AboutDetails&) = nullptr;
    void (*window)(Platform&, WindowId) = nullptr;
    std::optional<EditCommand> edit = std::nullopt;
};

constexpr ActionRow kActions[] = {
    {K::About, [](Platform& p, const AboutDetails& about) { p.show_about(about); }},
    {K::Hide, [](Platform& p, const AboutDetails&) { p.hide_app(); }},
    {K::Quit, [](Platform& p, const AboutDetails&) { p.quit(); }},
    {K::CloseWindow, nullptr, [](Platform& p, WindowId w) { p.request_close(w); }},
    {K::Minimize, nullptr, [](Platform& p, WindowId w) { p.minimize(w); }},
    {K::Zoom, nullptr, [](Platform& p, WindowId w) { p.toggle_maximize(w); }},
    {K::ToggleFullScreen, nullptr, [](Platform& p, WindowId w) { p.toggle_fullscreen(w); }},
    {K::Undo, nullptr, nullptr, EditCommand::Undo},
    {K::Redo, nullptr, nullptr, EditCommand::Redo},
    {K::Cut, nullptr, nullptr, EditCommand::Cut},
    {K::Copy, nullptr, nullptr, EditCommand::Copy},
    {K::Paste, nullptr, nullptr, EditCommand::Paste},
    {K::SelectAll, nullptr, nullptr, EditCommand::SelectAll},
};

const AboutDetails* find_about(const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        if (const auto* sub = std::get_if<Submenu>(&item))
            if (const AboutDetails* found = find_about(sub->items)) return found;
        if (const auto* standard = std::get_if<StandardItem>(&item))
            if (standard->kind == K::About && standard->about) return &*standard->about;
    }
    return nullptr;
}

}  // namespace

std::optional<AboutDetails> about_details(const Menu& menu) {
    for (const Submenu& submenu : menu.submenus)
        if (const AboutDetails* found = find_about(submenu.items)) return *found;
    return std::nullopt;
}

void perform_standard_action(StandardItemKind kind, Platform& platform, const AboutDetails& about,
                             const std::function<std::optional<std::string>(WindowId)>& label_of) {
    const ActionRow* row = std::ranges::find(kActions, kind, &ActionRow::kind);
    if (row == std::end(kActions)) return;
    if (row->app) return row->app(platform, about);
    std::optional<WindowId> focused = platform.focused_window();
    if (!focused) return;
    if (row->window) return row->window(platform, *focused);
    if (std::optional<std::string> label = label_of(*focused)) platform.edit_command(*label, *row->edit);
}

const Submenu* find_submenu(const Menu& menu, std::string_view id) {
    for (const Submenu& submenu : menu.submenus)
        if (submenu.id == id) return &submenu;
    return nullptr;
}

Menu build_default_menu(const PackageInfo& package, const config::BundleSettings& bundle,
                        std::optional<std::string> system_app_name, std::thread::id main_thread) {
    ElementMaker make(main_thread);
    const std::optional<std::string_view> app_name =
        system_app_name ? std::optional<std::string_view>(*system_app_name) : std::nullopt;

    std::array<std::optional<Submenu>, kMenuTable.size()> built;
    for (std::size_t index : kBuildOrder) {
        const SubmenuRow& row = kMenuTable[index];
        std::vector<MenuItem> items;
        items.reserve(row.items.size());
        for (const ItemRow& r : row.items) {
            if (!r.kind) {
                items.emplace_back(make.separator());
                continue;
            }
            std::optional<AboutDetails> about;
            if (*r.kind == K::About) about = default_about_details(package, bundle);
            std::string label = r.with_app_name ? app_name_label(r.label, app_name) : std::string(r.label);
            items.emplace_back(make.item(*r.kind, std::move(label), r.key, std::move(about)));
        }
        std::string title = row.title.empty() ? package.name : std::string(row.title);
        built[index] = make.submenu(std::move(title), row.fixed_id, std::move(items));
    }

    Menu menu;
    menu.submenus.reserve(built.size());
    for (auto& submenu : built) menu.submenus.push_back(std::move(*submenu));
    return menu;
}

}  // namespace brintle::shell
