/*
 * Asks the X server for atoms and window properties over Qt's own connection, blocking until the
 * reply comes. Callers get the connection first and pass it on; the window manager test combines
 * the root, atom and property lookups, while the last check reads only Qt's window flags.
 */
#include "corvane/widgets/x11connection.h"

#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>
#include <cstring>

namespace corvane::X11Connection {

xcb_connection_t* get()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 0 lets the server create a missing atom, so XCB_ATOM_NONE comes back only when the
    // request fails.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

QVector<quint32> values(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    QVector<quint32> out;
    if (property == XCB_ATOM_NONE)
        return out;
    // The limit counts 32-bit units: at most 16384 bytes, 4096 values, are read.
    xcb_get_property_reply_t* reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr);
    if (reply && reply->format == 32) {
        const auto* v = static_cast<const quint32*>(xcb_get_property_value(reply));
        // The length is in bytes: 12 give three values.
        out = QVector<quint32>(v, v + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

xcb_window_t root(xcb_connection_t* c)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

bool windowManagerRuns(xcb_connection_t* c)
{
    return !values(c, root(c), atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).isEmpty();
}

bool managedByWindowManager(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return !(window->windowFlags() & (Qt::X11BypassWindowManagerHint | Qt::BypassWindowManagerHint))
        && type != Qt::Popup && type != Qt::ToolTip;
}

} // namespace corvane::X11Connection
