// A display that goes away while the app runs ends it as a fatal stop.
#pragma once

namespace brintle::shell::gtk {

// On X11, once the display is open: the toolkit's own handler would end the
// process in silence (status 1). Kept apart: the X headers define names
// (None, Status) that clash with ours.
void report_lost_x_server();

}  // namespace brintle::shell::gtk
