#include "bridge/events.h"

#include <array>
#include <utility>

#include "bridge/json.h"
#include "bridge/names.h"

namespace brintle::bridge {

namespace {

using nlohmann::json;
using Kind = EventTarget::Kind;

constexpr std::array<std::pair<Kind, std::string_view>, 6> kKinds{{
    {Kind::Any, "Any"},
    {Kind::AnyLabel, "AnyLabel"},
    {Kind::App, "App"},
    {Kind::Window, "Window"},
    {Kind::Webview, "Webview"},
    {Kind::WebviewWindow, "WebviewWindow"},
}};

bool has_label(Kind k) { return k != Kind::Any && k != Kind::App; }

std::string global(std::string_view name) { return "window[" + dump_json(name) + "]"; }

std::string listener_added_script(const std::string& event, uint32_t id, const ListenerTable::Listener& l) {
    const std::string table = global(names::kListenersObject);
    return "(function () { const t = " + table + " || (" + table + " = {}); const e = t[" + dump_json(event) +
           "] || (t[" + dump_json(event) + "] = {}); e[" + std::to_string(id) +
           "] = {target: " + dump_json(l.target.to_json()) + ", handlerId: " + std::to_string(l.handler) + "}; })()";
}

std::string listener_removed_script(const std::string& event, uint32_t id) {
    const std::string table = global(names::kListenersObject);
    return "(function () { const e = (" + table + " || {})[" + dump_json(event) + "]; if (e) delete e[" +
           std::to_string(id) + "]; })()";
}

base::Result<std::string> event_name(const json& args) {
    auto it = args.find("event");
    if (it == args.end() || !it->is_string() || !is_event_name(it->get_ref<const std::string&>()))
        return base::fail(base::ErrorKind::Event, "invalid event name");
    return it->get<std::string>();
}

base::Result<uint32_t> u32_member(const json& args, const char* name) {
    auto it = args.find(name);
    if (it == args.end() || !it->is_number_unsigned() || it->get<uint64_t>() > UINT32_MAX)
        return base::fail(base::ErrorKind::Event, std::string("invalid `") + name + "`");
    return static_cast<uint32_t>(it->get<uint64_t>());
}

}  // namespace

base::Result<EventTarget> EventTarget::from_json(const json& value) {
    if (!value.is_object()) return base::fail(base::ErrorKind::Event, "invalid event target");
    auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string()) return base::fail(base::ErrorKind::Event, "invalid event target");
    for (const auto& [k, text] : kKinds) {
        if (kind->get_ref<const std::string&>() != text) continue;
        EventTarget target{k, {}};
        if (has_label(k)) {
            auto label = value.find("label");
            if (label == value.end() || !label->is_string())
                return base::fail(base::ErrorKind::Event, "invalid event target");
            target.label = label->get<std::string>();
        }
        return target;
    }
    return base::fail(base::ErrorKind::Event, "invalid event target");
}

json EventTarget::to_json() const {
    json out{{"kind", kKinds[static_cast<std::size_t>(kind)].second}};
    if (has_label(kind)) out["label"] = label;
    return out;
}

bool EventTarget::receives(const EventTarget& to) const {
    if (kind == Kind::Any || to.kind == Kind::Any) return true;
    if (kind == Kind::App || to.kind == Kind::App) return kind == to.kind;
    if (label != to.label) return false;
    if (kind == to.kind || kind == Kind::AnyLabel || to.kind == Kind::AnyLabel) return true;
    // A window with its web view answers to either name.
    return kind == Kind::WebviewWindow || to.kind == Kind::WebviewWindow;
}

bool is_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
                  c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

uint32_t ListenerTable::listen(const std::string& webview_label, const std::string& event, EventTarget target,
                               uint32_t handler) {
    const uint32_t id = m_next_id++;
    m_by_webview[webview_label][event][id] = Listener{std::move(target), handler};
    return id;
}

bool ListenerTable::unlisten(const std::string& webview_label, const std::string& event, uint32_t id) {
    auto wv = m_by_webview.find(webview_label);
    if (wv == m_by_webview.end()) return false;
    auto ev = wv->second.find(event);
    if (ev == wv->second.end() || ev->second.erase(id) == 0) return false;
    if (ev->second.empty()) wv->second.erase(ev);
    if (wv->second.empty()) m_by_webview.erase(wv);
    return true;
}

std::size_t ListenerTable::size() const {
    std::size_t n = 0;
    for (const auto& [webview, by_event] : m_by_webview)
        for (const auto& [event, listeners] : by_event) n += listeners.size();
    return n;
}

void ListenerTable::deliver(const std::string& event, const EventTarget& to, const json& payload,
                            const PageEvaluator& evaluate) const {
    for (const auto& [webview, by_event] : m_by_webview) {
        auto listeners = by_event.find(event);
        if (listeners == by_event.end()) continue;
        std::vector<uint32_t> ids;
        for (const auto& [id, listener] : listeners->second)
            if (listener.target.receives(to)) ids.push_back(id);
        if (!ids.empty()) evaluate(webview, delivery_script(event, payload, ids));
    }
}

std::string delivery_script(std::string_view event, const json& payload, const std::vector<uint32_t>& ids) {
    const json data{{"event", event}, {"payload", payload}};
    return "(function () { const f = " + global(names::kListenersFunction) + "; if (typeof f === 'function') f(" +
           dump_json(data) + ", " + dump_json(ids) + "); })()";
}

bool EventPlugin::handle(std::string_view command, InvokeRequest& call, const CallSite& site,
                         InvokeResponder& responder) {
    if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to") return false;
    auto respond = std::move(responder);
    const json* args = std::get_if<json>(&call.body);
    if (!args || !args->is_object())
        return respond(reply::Failure{"invalid args for command " + std::string(command)}), true;
    auto failed = [&](const base::Error& e) { respond(reply::Failure{e.message}); };

    auto name = event_name(*args);
    if (!name) return failed(name.error()), true;

    if (command == "listen") {
        auto target = EventTarget::from_json(args->value("target", json::object({{"kind", "Any"}})));
        if (!target) return failed(target.error()), true;
        auto handler = u32_member(*args, "handler");
        if (!handler) return failed(handler.error()), true;
        ListenerTable::Listener listener{std::move(*target), *handler};
        const uint32_t id = m_table.listen(site.webview_label, *name, listener.target, listener.handler);
        m_evaluate(site.webview_label, listener_added_script(*name, id, listener));
        respond(reply::Json{std::to_string(id)});
    } else if (command == "unlisten") {
        auto id = u32_member(*args, "eventId");
        if (!id) return failed(id.error()), true;
        if (m_table.unlisten(site.webview_label, *name, *id))
            m_evaluate(site.webview_label, listener_removed_script(*name, *id));
        respond(reply::Json{"null"});
    } else {
        EventTarget to;
        if (command == "emit_to") {
            auto target = EventTarget::from_json(args->value("target", json()));
            if (!target) return failed(target.error()), true;
            to = std::move(*target);
        }
        m_table.deliver(*name, to, args->value("payload", json()), m_evaluate);
        respond(reply::Json{"null"});
    }
    return true;
}

}  // namespace brintle::bridge
