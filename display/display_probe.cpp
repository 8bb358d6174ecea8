// Whether there is an X display to open a window on, asked of Xlib
// directly so that SDL's fallbacks (a terminal through libcaca, the
// framebuffer) never come into play. Xlib's own Display type would clash
// with ours, so display.h, which declares this function, is not included.
#include <X11/Xlib.h>

bool XDisplayReachable() {
    Display* connection = XOpenDisplay(nullptr);
    if (!connection) return false;
    XCloseDisplay(connection);
    return true;
}
