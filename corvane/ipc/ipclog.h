#ifndef CORVANE_IPCLOG_H
#define CORVANE_IPCLOG_H

#include <QString>

namespace corvane {

// Where the transport and the worker pools report what went wrong: an ERROR
// record in the debug log, and the same line on standard error.
void ipcLogError(const QString& message);

} // namespace corvane

#endif
