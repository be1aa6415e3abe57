/*
 * Writes the message to standard error only, flushed after each line.
 */
#include "corvane/ipclog.h"

#include <cstdio>

namespace corvane {

void ipcLogError(const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace corvane
