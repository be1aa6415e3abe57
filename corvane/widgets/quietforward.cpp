#include "quietforward.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace corvane::QuietForward {

namespace {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// The 32-bit values of a property of a window.
std::vector<uint32_t> values(xcb_connection_t* c, xcb_window_t window, const char* name, xcb_atom_t type)
{
    std::vector<uint32_t> result;
    const xcb_atom_t property = atom(c, name);
    if (property == XCB_ATOM_NONE)
        return result;
    xcb_get_property_reply_t* reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr);
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        result.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return result;
}

bool holdsAny(const std::vector<uint32_t>& list, std::initializer_list<xcb_atom_t> atoms)
{
    for (uint32_t a : list) {
        for (xcb_atom_t wanted : atoms) {
            if (a == wanted)
                return true;
        }
    }
    return false;
}

xcb_window_t rootWindow(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Asked each time: a window manager may come or go while the program runs.
bool windowManagerRuns(xcb_connection_t* c, xcb_window_t root)
{
    return !values(c, root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty();
}

bool offersRestack(xcb_connection_t* c, xcb_window_t root)
{
    const xcb_atom_t restack = atom(c, "_NET_RESTACK_WINDOW");
    for (uint32_t a : values(c, root, "_NET_SUPPORTED", XCB_ATOM_ATOM)) {
        if (a == restack)
            return true;
    }
    return false;
}

// Whether a managed window lies in the stacking layer of ordinary windows,
// the one the suite's windows are in. A window manager stacks each layer apart
// and may refuse, or fail on (openbox aborts), a restack against a window of
// another layer: a panel, a window kept above, a full-screen one.
bool inNormalLayer(xcb_connection_t* c, xcb_window_t window)
{
    const std::vector<uint32_t> types = values(c, window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
    if (!types.empty()
        && !holdsAny({ types.front() }, { atom(c, "_NET_WM_WINDOW_TYPE_NORMAL"), atom(c, "_NET_WM_WINDOW_TYPE_DIALOG") }))
        return false;
    return !holdsAny(values(c, window, "_NET_WM_STATE", XCB_ATOM_ATOM),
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
    const std::vector<uint32_t> stacking = values(c, root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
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

bool managed(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return !(window->windowFlags() & (Qt::X11BypassWindowManagerHint | Qt::BypassWindowManagerHint))
        && type != Qt::Popup && type != Qt::ToolTip;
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
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    const xcb_window_t root = rootWindow(c);
    return windowManagerRuns(c, root) && offersRestack(c, root);
}

void bringForward(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !managed(window)) {
        window->raise();
        return;
    }
    if (!window->isVisible() || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_window_t root = rootWindow(c);
    if (!windowManagerRuns(c, root)) {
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
    if (!connection() || !managed(window)) {
        window->show();
        return;
    }
    window->winId();
    setTakesKeyboard(window, false);
    new KeyboardReturn(window);
    window->show();
}

} // namespace corvane::QuietForward
