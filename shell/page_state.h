// What a web view keeps track of about the page it shows: scripts evaluated
// before the first page commits (held, then run in order), the committed
// page's URL (where posted messages come from) and the one reload after a
// crash of the content process.
#pragma once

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

    enum class CrashAction { None, Reload, LoadAgain };
    // The content process ended. Reloaded once; a crash before that reload
    // commits means it failed, and it is not retried. With no history entry
    // yet, the address being shown is loaded again.
    CrashAction crashed(bool has_history_entry, bool has_url);

private:
    bool m_committed_once = false;
    bool m_provisional = false;
    bool m_recovering = false;
    std::vector<std::string> m_held;
    std::string m_page_url;
};

}  // namespace brintle::shell
