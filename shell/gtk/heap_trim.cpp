#include "shell/gtk/heap_trim.h"

#include <glib.h>
#include <malloc.h>

namespace brintle::shell::gtk {

void trim_heap_when_idle() {
    static guint pending = 0;
    if (pending) return;
    // Below the redraws: the first frames of the page come first, and reuse
    // some of what they free.
    pending = g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer) -> gboolean {
            pending = 0;
            malloc_trim(0);
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}

}  // namespace brintle::shell::gtk
