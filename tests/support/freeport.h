#pragma once

#include <QtGlobal>

// A loopback port nobody listens on right now, for a service a test starts
// through a script that takes its port as a setting; 0 when none was found.
quint16 freeLoopbackPort();
