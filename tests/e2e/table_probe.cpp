#include "tests/e2e/table_probe.h"

#include <glib-unix.h>
#include <malloc.h>

#include <csignal>
#include <string>

#include "base/fatal.h"
#include "bridge/bridge.h"
#include "shell/gtk/scheme.h"

namespace brintle::test {

void report_tables_on_signal(shell::ShellApp&, bridge::Bridge& bridge) {
    // Runs in the main loop, where the tables live; the bridge outlives the loop.
    // Not SIGUSR1: the engine's threads take that one for themselves.
    g_unix_signal_add(
        SIGUSR2,
        +[](gpointer data) -> gboolean {
            auto& b = *static_cast<bridge::Bridge*>(data);
            // Free heap pages go back first, so that a resident size read
            // after the line counts what is live.
            malloc_trim(0);
            // Bytes the allocator has handed out and not got back, all arenas
            // and mapped blocks: unlike the resident size, this does not move
            // with how far a backlog once grew the heap or the machine's load.
            const struct mallinfo2 heap = mallinfo2();
            const std::string line = "brintle-tables held=" + std::to_string(shell::gtk::held_scheme_requests()) +
                                     " listeners=" + std::to_string(b.listeners().size()) +
                                     " channel=" + std::to_string(b.channel().queued()) +
                                     " heap=" + std::to_string(heap.uordblks + heap.hblkhd);
            // Standard error proper: the toolkit's own is moved aside.
            base::write_report_line(line);
            return G_SOURCE_CONTINUE;
        },
        &bridge);
}

}  // namespace brintle::test
