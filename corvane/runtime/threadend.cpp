#include "corvane/runtime/threadend.h"

#include <QDeadlineTimer>
#include <QThread>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace corvane {

void ThreadEnd::markStart()
{
    m_taskId.store(long(::syscall(SYS_gettid)), std::memory_order_release);
}

bool ThreadEnd::wait(int timeoutMs) const
{
    const long id = m_taskId.load(std::memory_order_acquire);
    if (id == 0)
        return true;
    if (id == long(::syscall(SYS_gettid)))
        return false; // the thread itself: it cannot see its own end
    // The kernel keeps a thread's entry until the thread has fully exited.
    const std::string entry = "/proc/self/task/" + std::to_string(id);
    const QDeadlineTimer deadline(timeoutMs);
    struct stat info;
    while (::stat(entry.c_str(), &info) == 0) {
        if (deadline.hasExpired())
            return false;
        QThread::usleep(200);
    }
    return true;
}

} // namespace corvane
