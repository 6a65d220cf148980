// Hands the heap's free pages back to the system once a page has loaded.
#pragma once

namespace brintle::shell::gtk {

// Start-up and a page load free megabytes (configuration, manifests, the
// engine's and the renderer's scratch) that the allocator keeps mapped.
// Gives them back once the loop is idle; calls before that are one trim.
void trim_heap_when_idle();

}  // namespace brintle::shell::gtk
