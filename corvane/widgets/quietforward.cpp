#include "quietforward.h"
#include "x11connection.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstring>
#include <initializer_list>

namespace corvane::QuietForward {

namespace {

using X11Connection::atom;
using X11Connection::values;

bool holdsAny(const QVector<quint32>& list, std::initializer_list<xcb_atom_t> atoms)
{
    for (quint32 a : list) {
        for (xcb_atom_t wanted : atoms) {
            if (a == wanted)
                return true;
        }
    }
    return false;
}

bool offersRestack(xcb_connection_t* c, xcb_window_t root)
{
    return values(c, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM).contains(atom(c, "_NET_RESTACK_WINDOW"));
}

// Whether a managed window lies in the stacking layer of ordinary windows,
// the one the suite's windows are in. A window manager stacks each layer apart
// and may refuse, or fail on (openbox aborts), a restack against a window of
// another layer: a panel, a window kept above, a full-screen one.
bool inNormalLayer(xcb_connection_t* c, xcb_window_t window)
{
    const QVector<quint32> types = values(c, window, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
    if (!types.empty()
        && !holdsAny({ types.front() }, { atom(c, "_NET_WM_WINDOW_TYPE_NORMAL"), atom(c, "_NET_WM_WINDOW_TYPE_DIALOG") }))
        return false;
    return !holdsAny(values(c, window, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM),
                     { atom(c, "_NET_WM_STATE_ABOVE"), atom(c, "_NET_WM_STATE_BELOW"),
                       atom(c, "_NET_WM_STATE_FULLSCREEN"), atom(c, "_NET_WM_STATE_HIDDEN") });
}

// The window to come above: the topmost ordinary window the window manager
// has on screen, the one the user works in. None when that is the window
// itself, or when the window is in another layer.
xcb_window_t windowToComeAbove(xcb_connection_t* c, xcb_window_t root, xcb_window_t own)
{
    if (!inNormalLayer(c, own))
        return XCB_WINDOW_NONE;
    const QVector<quint32> stacking = values(c, root, atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        if (*it == own)
            return XCB_WINDOW_NONE;
        if (inNormalLayer(c, *it))
            return *it;
    }
    return XCB_WINDOW_NONE;
}

void sendRestack(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_window_t sibling)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(c, "_NET_RESTACK_WINDOW");
    event.data.data32[0] = 2; // from a pager: carried out as asked
    event.data.data32[1] = sibling;
    event.data.data32[2] = XCB_STACK_MODE_ABOVE;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

void setTakesKeyboard(QWidget* window, bool takes)
{
    window->overrideWindowFlags(takes ? window->windowFlags() & ~Qt::WindowDoesNotAcceptFocus
                                      : window->windowFlags() | Qt::WindowDoesNotAcceptFocus);
    if (QWindow* handle = window->windowHandle())
        handle->setFlags(window->windowFlags());
}

// Watches a window mapped without the input hint: once the window manager has
// it on screen (and so has decided where the keyboard goes), the hint is set
// again and the window brought forward; a click gives it the keyboard at once.
class KeyboardReturn : public QObject {
public:
    explicit KeyboardReturn(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        m_settle.setSingleShot(true);
        m_settle.setInterval(300);
        connect(&m_settle, &QTimer::timeout, this, [this] { finish(false); });
        window->installEventFilter(this);
        if (QWindow* handle = window->windowHandle())
            handle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Expose:
            if (watched == m_window->windowHandle() && m_window->windowHandle()->isExposed() && !m_settle.isActive())
                m_settle.start();
            break;
        case QEvent::MouseButtonPress:
            if (watched == m_window)
                finish(true);
            break;
        case QEvent::Hide:
            if (watched == m_window)
                finish(false);
            break;
        default: break;
        }
        return false;
    }

private:
    void finish(bool clicked)
    {
        m_settle.stop();
        m_window->removeEventFilter(this);
        if (QWindow* handle = m_window->windowHandle())
            handle->removeEventFilter(this);
        setTakesKeyboard(m_window, true);
        if (clicked)
            m_window->activateWindow();
        else if (m_window->isVisible())
            bringForward(m_window);
        deleteLater();
    }

    QWidget* m_window;
    QTimer m_settle;
};

} // namespace

bool windowManagerRestacks()
{
    xcb_connection_t* c = X11Connection::get();
    return c && X11Connection::windowManagerRuns(c) && offersRestack(c, X11Connection::root(c));
}

void bringForward(QWidget* window)
{
    xcb_connection_t* c = X11Connection::get();
    if (!c || !X11Connection::managedByWindowManager(window)) {
        window->raise();
        return;
    }
    if (!window->isVisible() || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_window_t root = X11Connection::root(c);
    if (!X11Connection::windowManagerRuns(c)) {
        window->raise();
        return;
    }
    if (!offersRestack(c, root))
        return;
    const xcb_window_t own = xcb_window_t(window->winId());
    const xcb_window_t sibling = windowToComeAbove(c, root, own);
    if (sibling != XCB_WINDOW_NONE)
        sendRestack(c, root, own, sibling);
}

void showWithoutKeyboard(QWidget* window)
{
    if (window->isVisible()) {
        bringForward(window);
        return;
    }
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    if (!X11Connection::get() || !X11Connection::managedByWindowManager(window)) {
        window->show();
        return;
    }
    window->winId();
    setTakesKeyboard(window, false);
    new KeyboardReturn(window);
    window->show();
}

} // namespace corvane::QuietForward
