#include "taskbarexclusion.h"
#include "x11connection.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <QVector>
#include <QWidget>

#include <cstdlib>

TaskbarExclusion::TaskbarExclusion(QWidget* window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
}

namespace {

// How long after a hide a show waits for the window manager, at most.
constexpr qint64 withdrawalLimitMs = 2000;

// The window's _NET_WM_STATE as it stands.
QVector<xcb_atom_t> windowStates(xcb_connection_t* c, xcb_window_t id, xcb_atom_t state)
{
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
    return states;
}

// Whether the window manager still holds the window as its own: WM_STATE
// says normal or iconic. It drops or resets WM_STATE once it has taken in the
// window's withdrawal.
bool heldByWindowManager(xcb_connection_t* c, xcb_window_t id, xcb_atom_t wmState)
{
    bool held = false;
    const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, id, wmState, wmState, 0, 2);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->format == 32 && xcb_get_property_value_length(reply) >= int(sizeof(uint32_t)))
            held = *static_cast<const uint32_t*>(xcb_get_property_value(reply)) != 0;
        std::free(reply);
    }
    return held;
}

}

bool TaskbarExclusion::awaitWithdrawal(QWidget* window, int limitMs)
{
    xcb_connection_t* c = X11Connection::get();
    if (!c || !window->isWindow() || !window->internalWinId())
        return true;
    const xcb_window_t id = xcb_window_t(window->internalWinId());
    const xcb_atom_t wmState = X11Connection::atom(c, "WM_STATE");
    if (wmState == XCB_ATOM_NONE)
        return true;
    QElapsedTimer waited;
    waited.start();
    while (heldByWindowManager(c, id, wmState)) {
        if (waited.elapsed() >= limitMs)
            return false;
        QThread::msleep(5);
    }
    return true;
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
    QVector<xcb_atom_t> states = windowStates(c, id, state);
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
    // Qt's show event comes before it maps the window. A window hidden a
    // moment ago is mapped again only once the window manager has taken in
    // its withdrawal (a map it sees before that is lost or loses the states).
    // The wait is bounded by the time since the hide, so a window manager
    // that has gone (leaving WM_STATE behind) holds no show up.
    if (watched == m_window && !event->spontaneous()) {
        if (event->type() == QEvent::Hide) {
            m_hidden.start();
        } else if (event->type() == QEvent::Show) {
            if (m_hidden.isValid() && m_hidden.elapsed() < withdrawalLimitMs)
                awaitWithdrawal(m_window, int(withdrawalLimitMs - m_hidden.elapsed()));
            markWindow(m_window);
        }
    }
    return QObject::eventFilter(watched, event);
}
