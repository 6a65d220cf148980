// Page listeners for events and their delivery. A page registers a listener
// through the event plugin's `listen` command; the shell raises events (its
// own carry the reserved prefix) and each web view whose page listens for
// the name gets one evaluation of the page's listener function.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "bridge/plugin.h"

namespace brintle::bridge {

// Runs a script in the page of the web view with that label.
using PageEvaluator = std::function<void(const std::string& webview_label, const std::string& script)>;

// Whom an event is for, or whose events a listener wants.
struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
    Kind kind = Kind::Any;
    std::string label;  // for every kind but Any and App

    static base::Result<EventTarget> from_json(const nlohmann::json& value);
    nlohmann::json to_json() const;
    // Whether a listener with this target receives an event sent to `to`.
    bool receives(const EventTarget& to) const;
    bool operator==(const EventTarget&) const = default;
};

// Event names: letters, digits, '-', '/', ':' and '_'.
bool is_event_name(std::string_view name);

class ListenerTable {
public:
    struct Listener {
        EventTarget target;
        uint32_t handler = 0;  // the page's callback identifier
    };

    // The new listener's identifier, unique within the run.
    uint32_t listen(const std::string& webview_label, const std::string& event, EventTarget target, uint32_t handler);
    bool unlisten(const std::string& webview_label, const std::string& event, uint32_t id);
    // A web view whose page went away loses its listeners.
    void forget(const std::string& webview_label) { m_by_webview.erase(webview_label); }
    bool empty() const { return m_by_webview.empty(); }
    std::size_t size() const;

    // Evaluates the delivery in every web view that listens for `event`, with
    // the identifiers of its listeners whose target receives it.
    void deliver(const std::string& event, const EventTarget& to, const nlohmann::json& payload,
                 const PageEvaluator& evaluate) const;

private:
    using ByEvent = std::map<std::string, std::map<uint32_t, Listener>, std::less<>>;
    std::map<std::string, ByEvent, std::less<>> m_by_webview;
    uint32_t m_next_id = 1;
};

// The script the shell evaluates to hand an event to the page's listeners.
std::string delivery_script(std::string_view event, const nlohmann::json& payload, const std::vector<uint32_t>& ids);

// The event plugin: listen, unlisten, emit and emit_to, over one table.
class EventPlugin final : public Plugin {
public:
    EventPlugin(ListenerTable& table, PageEvaluator evaluate) : m_table(table), m_evaluate(std::move(evaluate)) {}
    std::string_view name() const override { return "event"; }
    bool handle(std::string_view command, InvokeRequest& call, const CallSite& site,
                InvokeResponder& responder) override;

private:
    ListenerTable& m_table;
    PageEvaluator m_evaluate;
};

}  // namespace brintle::bridge
