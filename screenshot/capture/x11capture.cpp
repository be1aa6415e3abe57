#include "screenshot/capture/x11capture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

void X11Capture::focusPointerRoot()
{
    auto* dpy = static_cast<Display*>(m_display);
    XSetInputFocus(dpy, PointerRoot, RevertToParent, CurrentTime);
    XFlush(dpy);
}
