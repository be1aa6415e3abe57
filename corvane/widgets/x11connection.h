#ifndef CORVANE_X11CONNECTION_H
#define CORVANE_X11CONNECTION_H

#include <QVector>

#include <xcb/xcb.h>

class QWidget;

// Qt's X connection, for the few window states and requests Qt has no call for.
namespace corvane::X11Connection {

// Qt's connection to the X server; null when Qt does not run on X11.
xcb_connection_t* get();

// The atom of that name, or XCB_ATOM_NONE when the server gives none.
xcb_atom_t atom(xcb_connection_t* c, const char* name);

// The 32-bit values of a window's property of that type; empty when it is
// missing or of another format.
QVector<quint32> values(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

// The root window of the connection's first screen.
xcb_window_t root(xcb_connection_t* c);

// Whether a window manager runs: it names its check window on the root. Ask
// each time, as a window manager may come or go while a program runs.
bool windowManagerRuns(xcb_connection_t* c);

// Whether the window is one for the window manager to manage: no menu, tool
// tip or window that bypasses it.
bool managedByWindowManager(const QWidget* window);

} // namespace corvane::X11Connection

#endif
