#include "quietraise.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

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
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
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
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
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
