#include "taskbarexclusion.h"
#include "corvane/widgets/x11connection.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <QVector>
#include <QWidget>


TaskbarExclusion::TaskbarExclusion(QWidget* window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
}

namespace {

// How long after a hide a show waits for the window manager, at most.
constexpr qint64 withdrawalLimitMs = 2000;

// Whether the window manager still holds the window as its own: WM_STATE
// says normal or iconic. It drops or resets WM_STATE once it has taken in the
// window's withdrawal.
bool heldByWindowManager(xcb_connection_t* c, xcb_window_t id, xcb_atom_t wmState)
{
    const QVector<quint32> state = corvane::X11Connection::values(c, id, wmState, wmState);
    return !state.isEmpty() && state.first() != 0;
}

}

bool TaskbarExclusion::awaitWithdrawal(QWidget* window, int limitMs)
{
    xcb_connection_t* c = corvane::X11Connection::get();
    if (!c || !window->isWindow() || !window->internalWinId())
        return true;
    const xcb_window_t id = xcb_window_t(window->internalWinId());
    const xcb_atom_t wmState = corvane::X11Connection::atom(c, "WM_STATE");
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
    xcb_connection_t* c = corvane::X11Connection::get();
    if (!c || !window->isWindow())
        return false;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t state = corvane::X11Connection::atom(c, "_NET_WM_STATE");
    const xcb_atom_t wanted[]
        = { corvane::X11Connection::atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), corvane::X11Connection::atom(c, "_NET_WM_STATE_SKIP_PAGER") };
    if (state == XCB_ATOM_NONE || wanted[0] == XCB_ATOM_NONE || wanted[1] == XCB_ATOM_NONE)
        return false;

    // States already set (by Qt or the window manager) stay.
    QVector<xcb_atom_t> states = corvane::X11Connection::values(c, id, state, XCB_ATOM_ATOM);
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
