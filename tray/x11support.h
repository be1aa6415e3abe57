#ifndef QV_TARVIK_X11SUPPORT_H
#define QV_TARVIK_X11SUPPORT_H

#include <QPoint>

typedef struct _XDisplay Display;

// The tray's few direct X11 needs, through the application's X connection.
// Every call is safe on a platform without X (offscreen): it then reports
// nothing.
namespace x11support {

// The application's X display, or null when Qt does not run on X11.
Display* display();
// True when a compositing manager owns the screen's _NET_WM_CM selection.
bool compositingManagerRunning();
// The pointer's position on the root window; false without X.
bool queryPointer(QPoint* root);

} // namespace x11support

#endif
