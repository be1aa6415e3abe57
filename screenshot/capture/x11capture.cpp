#include "screenshot/capture/x11capture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <cstdlib>

X11Capture* X11Capture::create()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return nullptr;
    return new X11Capture(x11->display());
}

X11Capture::X11Capture(void* display)
    : m_display(display)
{
}

QRect X11Capture::desktopRect() const
{
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->virtualGeometry() : QRect();
}

QList<QRect> X11Capture::screenGeometries() const
{
    QList<QRect> list;
    for (QScreen* s : QGuiApplication::screens())
        list.append(s->geometry());
    return list;
}

QRect X11Capture::availableGeometry(const QPoint& global) const
{
    QScreen* s = QGuiApplication::screenAt(global);
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

QImage X11Capture::grabDesktop()
{
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return QImage();
    const QRect d = desktopRect();
    auto* dpy = static_cast<Display*>(m_display);
    // Qt takes the logical rectangle and hands back the device pixels, carrying
    // their ratio: on a scaled desktop the picture keeps its full resolution.
    const QPixmap pix = primary->grabWindow(WId(XDefaultRootWindow(dpy)), d.x(), d.y(), d.width(), d.height());
    return pix.toImage();
}

QList<WindowEntry> X11Capture::topLevelWindows()
{
    auto* dpy = static_cast<Display*>(m_display);
    QList<WindowEntry> list;
    // The X server speaks device pixels; everything after the grab is logical.
    QList<ScreenScale> scales;
    for (QScreen* s : QGuiApplication::screens())
        scales.append({ s->geometry(), s->devicePixelRatio() });
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, XDefaultRootWindow(dpy), &root, &parent, &children, &count)) {
        // Children come bottom-to-top; the list is wanted top-most first.
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attr;
            if (!XGetWindowAttributes(dpy, children[i], &attr) || attr.map_state != IsViewable)
                continue;
            WindowEntry e;
            e.rect = deviceToLogical(QRect(attr.x, attr.y, attr.width, attr.height), scales);
            char* name = nullptr;
            if (XFetchName(dpy, children[i], &name) && name) {
                e.name = QString::fromLatin1(name);
                XFree(name);
            }
            list.prepend(e);
        }
    }
    if (children)
        XFree(children);
    return list;
}

CaptureBackend::KeyboardResult X11Capture::giveKeyboard(WId window, bool hold)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return KeyboardResult::Refused;
    const auto w = xcb_window_t(window);
    // Focus and grab are refused for a window that is not viewable; the backdrop
    // is asked for right after its show, before the server has mapped it.
    xcb_get_window_attributes_reply_t* attr
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    if (!attr)
        return KeyboardResult::Refused;
    const bool viewable = attr->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attr);
    if (!viewable)
        return KeyboardResult::NotYet;
    // The server's own time: a focus change carrying an older time than the last
    // one (the window manager's, when it handed the focus to another program
    // after one of our windows went away) would be dropped without a word.
    if (xcb_generic_error_t* e
        = xcb_request_check(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME))) {
        free(e);
        return KeyboardResult::NotYet; // unmapped in between
    }
    if (!hold) {
        xcb_flush(c);
        return KeyboardResult::Given;
    }
    // Not owner events: every key goes to the capture, whichever window the
    // window manager may focus meanwhile.
    xcb_grab_keyboard_reply_t* grab = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, w, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    if (!grab)
        return KeyboardResult::Refused;
    const uint8_t status = grab->status;
    free(grab);
    switch (status) {
    case XCB_GRAB_STATUS_SUCCESS: return KeyboardResult::Given;
    case XCB_GRAB_STATUS_ALREADY_GRABBED:
    case XCB_GRAB_STATUS_NOT_VIEWABLE:
    case XCB_GRAB_STATUS_FROZEN: return KeyboardResult::NotYet;
    default: return KeyboardResult::Refused;
    }
}

void X11Capture::releaseKeyboard()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* c = x11 ? x11->connection() : nullptr) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}
