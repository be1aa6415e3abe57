#ifndef X11CONNECTION_H
#define X11CONNECTION_H

#include <xcb/xcb.h>

// The panel's X connection, for the few window states Qt does not set itself.
namespace X11Connection {

// Qt's connection to the X server; null when Qt does not run on X11.
xcb_connection_t* get();

// The atom of that name, or XCB_ATOM_NONE when the server gives none.
xcb_atom_t atom(xcb_connection_t* c, const char* name);

} // namespace X11Connection

#endif
