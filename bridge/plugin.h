// Plugins: named owners of commands ("plugin:<name>|<command>"), kept in the
// order they were registered, which is also the order of their page scripts
// (see webview_scripts in bridge/scripts.h).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.h"

namespace brintle::bridge {

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Takes the call by moving the responder out and answering (now or
    // later), or leaves both alone and returns false: "not found".
    virtual bool handle(std::string_view command, InvokeRequest& call, const CallSite& site,
                        InvokeResponder& responder) = 0;
};

class PluginRegistry {
public:
    // A plugin of a name already present replaces it and goes to the end.
    void add(std::unique_ptr<Plugin> plugin);
    Plugin* find(std::string_view name) const;
    const std::vector<std::unique_ptr<Plugin>>& plugins() const { return m_plugins; }
    std::vector<std::string> names() const;

private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
};

// A plugin that answers none of its commands: every one it would own is
// refused before it is asked, so it needs no implementation.
class NamedPlugin final : public Plugin {
public:
    explicit NamedPlugin(std::string name) : m_name(std::move(name)) {}
    std::string_view name() const override { return m_name; }
    bool handle(std::string_view, InvokeRequest&, const CallSite&, InvokeResponder&) override { return false; }

private:
    std::string m_name;
};

// Large data a native command queued for a page to fetch by channel id.
// Nothing queues any in this program.
class ChannelPlugin final : public Plugin {
public:
    std::string_view name() const override;
    bool handle(std::string_view command, InvokeRequest& call, const CallSite& site,
                InvokeResponder& responder) override;
    void queue(uint32_t id, Bytes data) { m_queued[id] = std::move(data); }
    std::size_t queued() const { return m_queued.size(); }

private:
    std::map<uint32_t, Bytes> m_queued;
};

}  // namespace brintle::bridge
