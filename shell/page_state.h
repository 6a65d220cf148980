// What a web view keeps track of about the page it shows: scripts evaluated
// before the first page commits (held, then run in order), the committed
// page's URL (where posted messages come from) and the reload after a crash
// of the content process.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace brintle::shell {

class PageState {
public:
    // True: run it now. False: it is held until the first commit.
    bool evaluate(std::string script);

    void load_started();
    // A page committed: the held scripts to run now, in order (only once).
    std::vector<std::string> load_committed(std::string url);
    // Finished or failed: no load is under way any more.
    void load_ended();
    // The engine's URL moved. Followed only for a same-document navigation
    // (history.pushState, a fragment) of a committed page.
    void url_changed(std::string url);

    // The committed page's URL: the frame of every posted message.
    const std::string& page_url() const { return m_page_url; }

    using Clock = std::chrono::steady_clock;
    // A page that crashes its content process on every load would be
    // reloaded for ever: the third crash within this time is left as the
    // engine shows it. A reload takes a few seconds at most, even on a busy
    // machine, so a loop reaches three well inside it; crashes that happen
    // now and then during a long session are each reloaded.
    static constexpr std::size_t kCrashesToGiveUp = 3;
    static constexpr std::chrono::seconds kCrashWindow{30};

    enum class CrashAction { None, Reload, LoadAgain };
    // The content process ended at `now`. Reloaded once; a crash before that
    // reload commits means it failed, and it is not retried. With no history
    // entry yet, the address being shown is loaded again. A page committed
    // by a load of its own (not the reload) starts the count afresh.
    CrashAction crashed(bool has_history_entry, bool has_url, Clock::time_point now);

private:
    std::vector<Clock::time_point> m_crashes;  // those counted towards giving up
    bool m_committed_once = false;
    bool m_provisional = false;
    bool m_recovering = false;
    std::vector<std::string> m_held;
    std::string m_page_url;
};

}  // namespace brintle::shell
