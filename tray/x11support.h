#ifndef QV_TARVIK_X11SUPPORT_H
#define QV_TARVIK_X11SUPPORT_H

#include <QList>
#include <QPoint>
#include <QRect>

typedef struct _XDisplay Display;

// The tray's few direct X11 needs, through the application's X connection.
// Every call is safe on a platform without X (offscreen): it then reports
// nothing.
namespace x11support {

// The application's X display, or null when Qt does not run on X11.
Display* display();
// True when a compositing manager owns the screen's _NET_WM_CM selection.
bool compositingManagerRunning();
// The pointer's position on the root window, in X's device pixels; false
// without X.
bool queryPointer(QPoint* root);

// One screen as Qt lays it out: its geometry in logical pixels and the
// ratio of device pixels to logical ones.
struct ScreenScale {
    QRect geometry;
    qreal ratio = 1.0;
};
// The screens of the application.
QList<ScreenScale> screenScales();
// A point in device pixels (as X reports it) in Qt's logical pixels: each
// screen keeps its top-left corner and scales the rest by its ratio. A point
// on no screen is taken by the first one.
QPoint toLogical(const QPoint& device, const QList<ScreenScale>& screens);

} // namespace x11support

#endif
