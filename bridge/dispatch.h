// One call, from either transport, to its answer: the caller's origin, the
// invoke key, the access decision, then the plugin or the application.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/url.h"
#include "bridge/access_authority.h"
#include "bridge/invoke.h"
#include "bridge/plugin.h"

namespace brintle::bridge {

// Compares without an early exit, so the time taken says nothing about how
// much of the key was right.
bool keys_match(std::string_view presented, std::string_view expected);

// The standard-error line for calls with a wrong key. A page can send them in
// a loop, so at most one line a second is written, and the next line says how
// many were left out since the last one.
class KeyMismatchLog {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Writer = std::function<void(std::string_view line)>;

    KeyMismatchLog();  // the steady clock and the fatal-report stream
    KeyMismatchLog(Clock clock, Writer writer) : m_clock(std::move(clock)), m_writer(std::move(writer)) {}
    void record();

private:
    Clock m_clock;
    Writer m_writer;
    std::optional<std::chrono::steady_clock::time_point> m_last;
    uint64_t m_left_out = 0;
};

class Dispatcher {
public:
    Dispatcher(std::string invoke_key, const AccessAuthority& authority, base::Url frontend, PluginRegistry plugins,
               KeyMismatchLog log = {})
        : m_invoke_key(std::move(invoke_key)),
          m_authority(authority),
          m_frontend(std::move(frontend)),
          m_plugins(std::move(plugins)),
          m_log(std::move(log)) {}

    // Answers through the responder at most once; a wrong key drops it unanswered.
    void dispatch(const CallSite& site, InvokeRequest call, InvokeResponder responder);

    const PluginRegistry& plugins() const { return m_plugins; }

private:
    std::string m_invoke_key;
    const AccessAuthority& m_authority;
    base::Url m_frontend;
    PluginRegistry m_plugins;
    KeyMismatchLog m_log;
};

// "Command {} not allowed by ACL" and "Command {} not found".
std::string refusal_text(std::string_view command);
std::string not_found_text(std::string_view command);

}  // namespace brintle::bridge
