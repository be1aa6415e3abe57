/*
 * Writes the line to standard error and flushes it before the log call runs.
 */
#include "corvane/ipc/ipclog.h"

#include "corvane/log/log.h"

#include <cstdio>

namespace corvane {

void ipcLogError(const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    log::error(message);
}

} // namespace corvane
