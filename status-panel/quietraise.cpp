#include "quietraise.h"
#include "corvane/widgets/x11connection.h"

#include <QWidget>

namespace {

// Whether the window is on screen under a window manager, which then keeps
// its place in the stack.
bool leftToWindowManager(const QWidget* window)
{
    xcb_connection_t* c = corvane::X11Connection::get();
    // A window shown a moment ago counts as on screen: its map request went
    // before this, and the window manager takes it on first.
    return c && window->isWindow() && window->isVisible() && window->testAttribute(Qt::WA_WState_Created)
        && corvane::X11Connection::managedByWindowManager(window) && corvane::X11Connection::windowManagerRuns(c);
}

}

void QuietRaise::raise(QWidget* window)
{
    if (!leftToWindowManager(window))
        window->raise();
}
