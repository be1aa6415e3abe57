/*
 * Ends the uploader cleanly on SIGINT or SIGTERM. The handler only writes the signal number into a
 * pipe, because locking and printing are not allowed in signal context. A detached thread reads
 * it, removes the queue named through setQueueToRemove() and exits.
 */
#include "signalexit.h"

#include "corvane/ipc/ipcqueue.h"

#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

int g_wakePipe[2] = { -1, -1 };

QMutex& queueMutex()
{
    static QMutex mutex;
    return mutex;
}

QByteArray& queueName()
{
    static QByteArray name;
    return name;
}

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    ssize_t rc;
    do {
        rc = ::write(g_wakePipe[1], &byte, 1);
    } while (rc < 0 && errno == EINTR);
    // The interrupted code may be about to read errno, so write() must not change it.
    errno = savedErrno;
}

// SIGINT (2) ends with status 130 and SIGTERM (15) with 143. An empty queue name means none was
// registered yet.
[[noreturn]] void endRun(int signalNumber)
{
    {
        QMutexLocker lock(&queueMutex());
        if (!queueName().isEmpty())
            corvane::IpcQueue::removeIfMine(queueName());
    }
    const char* name = signalNumber == SIGINT ? "SIGINT" : "SIGTERM";
    std::fprintf(stderr, "Pimsel: stopped by %s; files not yet handed over were not sent.\n", name);
    std::fflush(stderr);
    ::_exit(128 + signalNumber);
}

void watch()
{
    for (;;) {
        char byte = 0;
        const ssize_t rc = ::read(g_wakePipe[0], &byte, 1);
        if (rc == 1)
            endRun(static_cast<unsigned char>(byte));
        if (rc < 0 && errno == EINTR)
            continue;
        return;
    }
}

} // namespace

void SignalExit::install()
{
    if (::pipe2(g_wakePipe, O_CLOEXEC) != 0) {
        std::perror("Pimsel: pipe");
        return;
    }
    // Pipe and reader exist before the handlers, so the first signal already finds both.
    std::thread(watch).detach();

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void SignalExit::setQueueToRemove(const QByteArray& name)
{
    QMutexLocker lock(&queueMutex());
    queueName() = name;
}
