#include "shell/page_state.h"

#include <algorithm>
#include <utility>

namespace brintle::shell {

bool PageState::evaluate(std::string script) {
    if (m_committed_once) return true;
    m_held.push_back(std::move(script));
    return false;
}

void PageState::load_started() { m_provisional = true; }

std::vector<std::string> PageState::load_committed(std::string url) {
    m_provisional = false;
    if (!std::exchange(m_recovering, false)) m_crashes.clear();
    m_page_url = std::move(url);
    if (m_committed_once) return {};
    m_committed_once = true;
    return std::exchange(m_held, {});
}

void PageState::load_ended() { m_provisional = false; }

void PageState::url_changed(std::string url) {
    if (m_provisional || !m_committed_once) return;
    m_page_url = std::move(url);
}

PageState::CrashAction PageState::crashed(bool has_history_entry, bool has_url, Clock::time_point now) {
    if (m_recovering) return CrashAction::None;
    m_provisional = false;
    std::erase_if(m_crashes, [&](Clock::time_point at) { return now - at >= kCrashWindow; });
    m_crashes.push_back(now);
    if (m_crashes.size() >= kCrashesToGiveUp) return CrashAction::None;
    m_recovering = true;
    // Before the engine has recorded the first commit there is nothing to reload.
    return !has_history_entry && has_url ? CrashAction::LoadAgain : CrashAction::Reload;
}

}  // namespace brintle::shell
