/*
 * Answers questions about the compositor, pointer and screens from Qt's X display and screen list;
 * the X calls give up when display() returns null.
 */
#include "x11support.h"

#include <QGuiApplication>
#include <QScreen>

#include <X11/Xlib.h>

namespace x11support {

Display* display()
{
    auto* app = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->display() : nullptr;
}

bool compositingManagerRunning()
{
    Display* d = display();
    if (!d)
        return false;
    // For screen 0 the name is _NET_WM_CM_S0.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(d));
    const Atom atom = XInternAtom(d, name.constData(), False);
    return XGetSelectionOwner(d, atom) != None;
}

bool queryPointer(QPoint* root)
{
    Display* d = display();
    if (!d)
        return false;
    Window rootWindow = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned int mask = 0;
    // X also reports failure when the pointer is on another X screen; *root is then left
    // unchanged.
    if (!XQueryPointer(d, XDefaultRootWindow(d), &rootWindow, &child, &rootX, &rootY, &winX, &winY, &mask))
        return false;
    *root = QPoint(rootX, rootY);
    return true;
}

QList<ScreenScale> screenScales()
{
    QList<ScreenScale> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append({ screen->geometry(), screen->devicePixelRatio() });
    return screens;
}

QPoint toLogical(const QPoint& device, const QList<ScreenScale>& screens)
{
    auto onScreen = [&device](const ScreenScale& s) {
        const QPointF origin = s.geometry.topLeft();
        const qreal ratio = s.ratio > 0 ? s.ratio : 1.0;
        return (origin + (QPointF(device) - origin) / ratio).toPoint();
    };
    // The geometry is logical, so the point is scaled first and tested afterwards. For a screen at
    // (1920, 0) of 1280x720 with ratio 2, device point (2120, 100) becomes (2020, 50), which lies
    // inside.
    for (const ScreenScale& s : screens) {
        const QPoint logical = onScreen(s);
        if (s.geometry.contains(logical))
            return logical;
    }
    return screens.isEmpty() ? device : onScreen(screens.first());
}

} // namespace x11support
