#include "shell/gtk/lost_display.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include "base/fatal.h"

namespace brintle::shell::gtk {

void report_lost_x_server() {
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        XSetIOErrorHandler(
            +[](Display*) -> int { base::stop_process("the display", "the connection to the X server was lost"); });
#endif
}

}  // namespace brintle::shell::gtk
