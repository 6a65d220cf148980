/*
 * Builds page scripts by replacing $NAME$ placeholders in fixed script texts with values written
 * as JSON literals. Values pass through literal, which makes them fit to stand in script, and then
 * through fill, which checks that placeholders and values match exactly and ends in base::fatal if
 * they do not. webview_scripts puts the whole list together from a transport text made beforehand
 * by transport_script, the core parts and one script per plugin that has one.
 */
#include "bridge/scripts.h"

#include <algorithm>
#include <initializer_list>

#include "base/fatal.h"
#include "bridge/invoke.h"
#include "bridge/names.h"
#include "bridge/page_scripts.h"

namespace brintle::bridge {

namespace {

namespace text = script_text;

// The name pages see for the platform; the drag-region script branches on it.
#if defined(__APPLE__)
constexpr std::string_view kPlatformName = "macos";
#else
constexpr std::string_view kPlatformName = "linux";
#endif

// A value for the placeholder $NAME$ of a script, already written as script text.
struct Slot {
    // A view, so the name must outlive the slot; the callers here pass string literals.
    std::string_view name;
    std::string text;
};

std::string literal(const nlohmann::json& value) {
    std::string json = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    // "<" and ">" occur only inside strings here, where the escapes mean the same.
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else
            out += c;
    }
    return out;
}

Slot json_value(std::string_view name, const nlohmann::json& v) { return {name, literal(v)}; }
// Always yields a quoted string, so value("SEP", "/") inserts the slash with its quotes; numbers
// and objects go through json_value directly.
Slot value(std::string_view name, std::string_view s) { return json_value(name, nlohmann::json(std::string(s))); }

bool placeholder_char(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

// One pass over the text: an inserted value is never scanned again. A
// placeholder without a value, or a value without its placeholder, means the
// script and this file disagree.
std::string fill(std::string_view script, std::string_view what, std::initializer_list<Slot> slots) {
    std::string out;
    out.reserve(script.size());
    // One flag per slot, set when its placeholder is met. A placeholder may occur several times.
    std::vector<bool> used(slots.size());
    size_t at = 0;
    while (at < script.size()) {
        size_t dollar = script.find('$', at);
        if (dollar == std::string_view::npos) {
            out.append(script.substr(at));
            break;
        }
        out.append(script.substr(at, dollar - at));
        size_t end = dollar + 1;
        while (end < script.size() && placeholder_char(script[end])) ++end;
        // A "$" that does not open a complete $NAME$ is ordinary text, and the scan resumes at the
        // very next character. In "$$SEP$" the first "$" is copied and $SEP$ is then filled;
        // "${x}" and an unclosed "$SEP" stay as they are.
        if (end == dollar + 1 || end == script.size() || script[end] != '$') {
            out += '$';
            at = dollar + 1;
            continue;
        }
        std::string_view name = script.substr(dollar + 1, end - dollar - 1);
        auto slot = std::find_if(slots.begin(), slots.end(), [&](const Slot& s) { return s.name == name; });
        // The code after this relies on base::fatal not returning, since slot is dereferenced
        // next.
        if (slot == slots.end())
            base::fatal("page script " + std::string(what) + ": no value for $" + std::string(name) + "$");
        out += slot->text;
        used[static_cast<size_t>(slot - slots.begin())] = true;
        at = end + 1;
    }
    // This also catches a name listed twice: find_if stops at the first slot, so the second is
    // never marked.
    for (size_t i = 0; i < slots.size(); ++i)
        if (!used[i])
            base::fatal("page script " + std::string(what) + ": no placeholder $" + std::string(slots.begin()[i].name) +
                        "$");
    return out;
}

Slot bridge_name() { return value("BRIDGE", names::kBridgeGlobal); }

// The function keeps a plugin's declarations out of the global scope. The closing text follows on
// the same line, so a script must not end in a line comment without a newline.
std::string wrap_plugin(const std::string& script) { return "(function () { " + script + " })();"; }

// The plugins that bring a page script, by name.
std::string plugin_script(std::string_view plugin) {
    if (plugin == "path")
        return fill(text::kPluginPath, "plugin_path", {bridge_name(), value("SEP", "/"), value("DELIMITER", ":")});
    if (plugin == "event")
        return fill(text::kPluginEvent, "plugin_event",
                    {bridge_name(), value("LISTENERS_OBJECT", names::kListenersObject),
                     value("EVENT_PLUGIN_GLOBAL", names::kEventPluginGlobal)});
    if (plugin == "window")
        return fill(
            text::kPluginWindow, "plugin_window",
            {bridge_name(), value("DRAG_ATTRIBUTE", names::kDragRegionAttribute), value("OS_NAME", kPlatformName)});
    if (plugin == "webview") return fill(text::kPluginWebview, "plugin_webview", {bridge_name()});
    // An empty result means no page script, and webview_scripts adds no entry for that plugin.
    return {};
}

}  // namespace

std::string ipc_stub_script() {
    return fill(text::kIpcStub, "ipc_stub", {value("MESSAGE_HANDLER", names::kMessageHandler)});
}

std::string transport_script(std::string_view invoke_key) {
    // Filled separately and inserted through a plain Slot, because it is code: value would turn it
    // into a quoted string.
    std::string serialize = fill(text::kSerialize, "serialize", {value("TO_IPC_KEY", names::kToIpcKey)});
    return fill(text::kTransport, "transport",
                {bridge_name(), value("IPC_SCHEME", names::kIpcScheme),
                 value("CALLBACK_HEADER", names::kCallbackHeader), value("ERROR_HEADER", names::kErrorHeader),
                 value("INVOKE_KEY_HEADER", names::kInvokeKeyHeader), value("RESPONSE_HEADER", names::kResponseHeader),
                 value("INVOKE_KEY_FIELD", names::kInvokeKeyField), value("INVOKE_KEY", invoke_key),
                 json_value("MAX_BODY", kMaxBodyBytes), Slot{"SERIALIZE", std::move(serialize)}});
}

std::vector<std::string> core_script_parts(bool freeze_prototype) {
    // The list has five entries either way; with freezing off the first is empty, so the other
    // parts keep their positions.
    return {
        freeze_prototype ? std::string(text::kCoreFreeze) : std::string(),
        fill(text::kCorePattern, "core_pattern",
             {bridge_name(), value("PATTERN_MEMBER", names::kPatternMember),
              json_value("PATTERN", nlohmann::json{{"pattern", "brownfield"}})}),
        fill(text::kCoreIpc, "core_ipc", {bridge_name()}),
        fill(text::kCoreInvoke, "core_invoke", {bridge_name()}),
        fill(text::kCoreListeners, "core_listeners",
             {bridge_name(), value("LISTENERS_FUNCTION", names::kListenersFunction),
              value("LISTENERS_OBJECT", names::kListenersObject)}),
    };
}

std::vector<std::string> webview_scripts(std::string_view transport, const WebviewScriptOptions& options) {
    std::string core;
    for (const std::string& part : core_script_parts(options.freeze_prototype)) {
        if (part.empty()) continue;
        core += part;
        // The newline keeps a part that ends in a line comment from swallowing the start of the
        // next one.
        core += '\n';
    }
    // These four entries are always present, and the plugins follow in the order given. With
    // "path", "event" and an unknown name the result has six scripts.
    std::vector<std::string> scripts{
        fill(text::kBootstrap, "bootstrap",
             {value("SHELL_FLAG", names::kShellFlag), value("BRIDGE", names::kBridgeGlobal)}),
        std::string(transport),
        fill(text::kMetadata, "metadata",
             {bridge_name(), value("WINDOW_LABEL", options.window_label),
              value("WEBVIEW_LABEL", options.webview_label)}),
        std::move(core),
    };
    for (const std::string& plugin : options.plugins) {
        std::string script = plugin_script(plugin);
        if (!script.empty()) scripts.push_back(wrap_plugin(script));
    }
    return scripts;
}

std::string mouse_button_script(const nlohmann::json& event) {
    // The event goes in as an object literal rather than as a string to be parsed.
    return fill(text::kMouseButton, "mouse_button", {json_value("EVENT", event)});
}

}  // namespace brintle::bridge
