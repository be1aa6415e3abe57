/*
 * Sends the stop messages on a worker thread while the calling thread keeps its events running,
 * and gives up waiting after a time limit. A worker that is still blocked is left behind and
 * remembered in a flag, which the start-up reads before teardown.
 */
#include "services-manager/suiteshutdown.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/log/log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace selkor {

namespace {
// Set when a worker is abandoned and not cleared again.
std::atomic<bool> g_leftBehind { false };
}

bool SuiteShutdown::stopSuite(corvane::Communication* channel, bool daemonSync, int maxWaitMs)
{
    if (!channel)
        return true;
    // Shared with the worker, because a detached worker can outlive this call and still write the
    // flag.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([channel, daemonSync, finished] {
        channel->shutdown(corvane::LISTENER_OLVEX, true);
        channel->shutdown(corvane::LISTENER_TARVIK, true);
        channel->send(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_SHUTDOWN_DRAXLE, QByteArray(), QByteArray(),
                      daemonSync);
        *finished = true;
    });
    QDeadlineTimer deadline(maxWaitMs);
    while (!*finished && !deadline.hasExpired()) {
        // Slots can run inside this call, so callers must be ready for re-entry.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    if (*finished) {
        worker.join();
        return true;
    }
    // Destroying a std::thread that is neither joined nor detached would terminate the program.
    worker.detach();
    g_leftBehind = true;
    corvane::log::warning(__FILE__, __LINE__,
                          QStringLiteral("Stopping the suite: a program's queue did not take the message."));
    return false;
}

bool SuiteShutdown::sendsLeftBehind()
{
    return g_leftBehind;
}

} // namespace selkor
