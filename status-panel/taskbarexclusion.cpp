#include "taskbarexclusion.h"
#include "x11connection.h"

#include <QEvent>
#include <QVector>
#include <QWidget>

#include <cstdlib>

TaskbarExclusion::TaskbarExclusion(QWidget* window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
}

bool TaskbarExclusion::markWindow(QWidget* window)
{
    xcb_connection_t* c = X11Connection::get();
    if (!c || !window->isWindow())
        return false;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t state = X11Connection::atom(c, "_NET_WM_STATE");
    const xcb_atom_t wanted[]
        = { X11Connection::atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), X11Connection::atom(c, "_NET_WM_STATE_SKIP_PAGER") };
    if (state == XCB_ATOM_NONE || wanted[0] == XCB_ATOM_NONE || wanted[1] == XCB_ATOM_NONE)
        return false;

    // States already set (by Qt or the window manager) stay.
    QVector<xcb_atom_t> states;
    const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int n = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
            states = QVector<xcb_atom_t>(values, values + n);
        }
        std::free(reply);
    }
    for (xcb_atom_t a : wanted) {
        if (!states.contains(a))
            states.append(a);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                        states.constData());
    xcb_flush(c);
    return true;
}

bool TaskbarExclusion::eventFilter(QObject* watched, QEvent* event)
{
    // The show event Qt sends itself comes before the map; the one the
    // window system reports comes after it.
    if (watched == m_window && event->type() == QEvent::Show && !event->spontaneous())
        markWindow(m_window);
    return QObject::eventFilter(watched, event);
}
