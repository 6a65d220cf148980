/*
 * Keeps plugins in a list searched by name and hands out queued byte data by numeric id. The
 * registry owns its plugins, so a pointer from find lasts until add replaces that plugin or the
 * registry goes.
 */
#include "bridge/plugin.h"

#include <algorithm>
#include <charconv>

#include "bridge/names.h"

namespace brintle::bridge {

void PluginRegistry::add(std::unique_ptr<Plugin> plugin) {
    // Erasing first keeps names unique; plugin must not be null, as its name is read here.
    std::erase_if(m_plugins, [&](const auto& p) { return p->name() == plugin->name(); });
    m_plugins.push_back(std::move(plugin));
}

Plugin* PluginRegistry::find(std::string_view name) const {
    for (const auto& p : m_plugins)
        if (p->name() == name) return p.get();
    return nullptr;
}

std::vector<std::string> PluginRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& p : m_plugins) out.emplace_back(p->name());
    return out;
}

std::string_view ChannelPlugin::name() const { return names::kChannelPlugin; }

bool ChannelPlugin::handle(std::string_view command, InvokeRequest& call, const CallSite&, InvokeResponder& responder) {
    if (command != "fetch") return false;
    // From here the call is taken: every path below answers and returns true.
    auto respond = std::move(responder);
    uint32_t id = 0;
    auto header = find_header(call.headers, names::kChannelIdHeader);
    if (!header) return respond(reply::Failure{"missing channel id header"}), true;
    auto [end, ec] = std::from_chars(header->data(), header->data() + header->size(), id);
    // from_chars stops at the first non-digit, so "12x" parses as 12 but leaves end short and is
    // refused.
    if (header->empty() || ec != std::errc() || end != header->data() + header->size())
        return respond(reply::Failure{"missing channel id header"}), true;
    auto it = m_queued.find(id);
    if (it == m_queued.end()) return respond(reply::Failure{"data not found"}), true;
    Bytes data = std::move(it->second);
    // Each entry is served once; a second fetch of the id gets "data not found".
    m_queued.erase(it);
    respond(reply::Raw{std::move(data)});
    return true;
}

}  // namespace brintle::bridge
