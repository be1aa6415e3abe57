#include "screenshot/capture/x11capture.h"

#include <QGuiApplication>
#include <QPainter>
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

QList<ScreenScale> X11Capture::screens() const
{
    QList<ScreenScale> list;
    for (QScreen* s : QGuiApplication::screens())
        list.append({ s->geometry(), s->devicePixelRatio(), s->availableGeometry() });
    return list;
}

namespace {

// The lowest set bit's position and the width of a colour mask.
void maskShape(unsigned long mask, int* shift, int* bits)
{
    *shift = 0;
    *bits = 0;
    if (!mask)
        return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++*shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++*bits;
    }
}

int channel(unsigned long pixel, int shift, int bits)
{
    if (bits == 0)
        return 0;
    const unsigned long v = (pixel >> shift) & ((1UL << bits) - 1);
    return int(v * 255 / ((1UL << bits) - 1));
}

QImage fromXImage(XImage* x)
{
    QImage out(x->width, x->height, QImage::Format_RGB32);
    const bool plain = x->bits_per_pixel == 32 && x->byte_order == LSBFirst && x->red_mask == 0xff0000
        && x->green_mask == 0xff00 && x->blue_mask == 0xff;
    if (plain) {
        for (int y = 0; y < x->height; ++y) {
            const auto* src = reinterpret_cast<const quint32*>(x->data + qsizetype(y) * x->bytes_per_line);
            auto* dst = reinterpret_cast<quint32*>(out.scanLine(y));
            for (int i = 0; i < x->width; ++i)
                dst[i] = 0xff000000u | src[i];
        }
        return out;
    }
    int rs, rb, gs, gb, bs, bb;
    maskShape(x->red_mask, &rs, &rb);
    maskShape(x->green_mask, &gs, &gb);
    maskShape(x->blue_mask, &bs, &bb);
    for (int y = 0; y < x->height; ++y) {
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int i = 0; i < x->width; ++i) {
            const unsigned long p = XGetPixel(x, i, y);
            dst[i] = qRgb(channel(p, rs, rb), channel(p, gs, gb), channel(p, bs, bb));
        }
    }
    return out;
}

} // namespace

QImage X11Capture::grabDesktop(const QRect& device)
{
    // Read from the X server pixel for pixel: Qt's own grab takes logical
    // coordinates, which on a scaled desktop of several screens do not name every
    // device pixel (Qt's global coordinates have gaps between the screens).
    auto* dpy = static_cast<Display*>(m_display);
    const Window root = XDefaultRootWindow(dpy);
    XWindowAttributes attr;
    if (!XGetWindowAttributes(dpy, root, &attr))
        return QImage();
    // Screens beyond the root window have no pixels to read: they stay black.
    const QRect readable = device.intersected(QRect(0, 0, attr.width, attr.height));
    QImage out(device.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    if (readable.isEmpty())
        return out;
    XImage* x = XGetImage(dpy, root, readable.x(), readable.y(), unsigned(readable.width()),
                          unsigned(readable.height()), AllPlanes, ZPixmap);
    if (!x)
        return out;
    const QImage part = fromXImage(x);
    XDestroyImage(x);
    if (readable == device)
        return part;
    QPainter p(&out);
    p.drawImage(readable.topLeft() - device.topLeft(), part);
    p.end();
    return out;
}

QList<WindowEntry> X11Capture::topLevelWindows()
{
    auto* dpy = static_cast<Display*>(m_display);
    QList<WindowEntry> list;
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
            e.rect = QRect(attr.x, attr.y, attr.width, attr.height);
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
