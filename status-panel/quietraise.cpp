#include "quietraise.h"
#include "x11connection.h"

#include <QWidget>

#include <cstdlib>

namespace {

// Whether a window manager runs on the window's screen: it names its check
// window on the root. Asked each time, as a window manager may come or go
// while the panel runs.
bool windowManagerRuns(xcb_connection_t* c, xcb_window_t window)
{
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry)
        return false;
    const xcb_window_t root = geometry->root;
    std::free(geometry);
    const xcb_atom_t check = X11Connection::atom(c, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t* reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool runs = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4;
    std::free(reply);
    return runs;
}

bool managedByWindowManager(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return !(window->windowFlags() & Qt::X11BypassWindowManagerHint) && type != Qt::Popup && type != Qt::ToolTip;
}

// Whether the window is on screen under a window manager, which then keeps
// its place in the stack.
bool leftToWindowManager(const QWidget* window)
{
    xcb_connection_t* c = X11Connection::get();
    // A window shown a moment ago counts as on screen: its map request went
    // before this, and the window manager takes it on first.
    return c && window->isWindow() && window->isVisible() && window->testAttribute(Qt::WA_WState_Created)
        && managedByWindowManager(window) && windowManagerRuns(c, xcb_window_t(window->winId()));
}

}

void QuietRaise::raise(QWidget* window)
{
    if (!leftToWindowManager(window))
        window->raise();
}
