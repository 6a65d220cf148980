#include "bridge/dispatch.h"

#include "base/fatal.h"
#include "bridge/names.h"
#include "bridge/origin.h"

namespace brintle::bridge {

bool keys_match(std::string_view presented, std::string_view expected) {
    unsigned diff = presented.size() != expected.size() ? 1u : 0u;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const char p = i < presented.size() ? presented[i] : '\0';
        diff |= static_cast<unsigned char>(p ^ expected[i]);
    }
    return diff == 0;
}

KeyMismatchLog::KeyMismatchLog()
    : KeyMismatchLog([] { return std::chrono::steady_clock::now(); },
                     [](std::string_view line) { base::write_report_line(line); }) {}

void KeyMismatchLog::record() {
    const auto now = m_clock();
    if (m_last && now - *m_last < std::chrono::seconds(1)) {
        ++m_left_out;
        return;
    }
    std::string line = "the invoke key of a bridge call did not match; the call was dropped";
    if (m_left_out > 0) line += " (and " + std::to_string(m_left_out) + " more since the last such line)";
    m_writer(line);
    m_last = now;
    m_left_out = 0;
}

std::string refusal_text(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

void Dispatcher::dispatch(const CallSite& site, InvokeRequest call, InvokeResponder responder) {
    const CallOrigin origin = classify_origin(call.url, m_frontend);
    if (!keys_match(call.invoke_key, m_invoke_key)) {
        m_log.record();
        return;
    }

    const bool granted = m_authority.decide(call.command, site.window_label, site.webview_label, origin).has_value();
    const bool has_app_manifest = m_authority.has_app_manifest();

    constexpr std::string_view kPrefix = "plugin:";
    const bool is_plugin = call.command.starts_with(kPrefix);
    std::string plugin_name;
    std::string bare;
    if (is_plugin) {
        std::string_view rest = std::string_view(call.command).substr(kPrefix.size());
        const auto bar = rest.find('|');
        plugin_name = rest.substr(0, bar);
        if (bar != std::string_view::npos) {
            rest.remove_prefix(bar + 1);
            bare = rest.substr(0, rest.find('|'));
        }
    }

    if ((is_plugin || has_app_manifest) && call.command != names::kChannelFetchCommand && !granted) {
        responder(reply::Failure{refusal_text(call.command)});
        return;
    }
    if (is_plugin) {
        if (Plugin* plugin = m_plugins.find(plugin_name))
            if (plugin->handle(bare, call, site, responder)) return;
        responder(reply::Failure{not_found_text(bare)});
        return;
    }
    // The application registers no commands of its own.
    responder(reply::Failure{not_found_text(call.command)});
}

}  // namespace brintle::bridge
