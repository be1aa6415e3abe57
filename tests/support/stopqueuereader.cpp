#include "stopqueuereader.h"

#include "corvane/ipc/ipcqueue.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

namespace {

// The stop signal takes each thread at its own next step, so a process is
// stopped only once every one of its threads is.
bool allThreadsStopped(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return false;
    for (const QString& id : ids) {
        QFile stat(tasks.filePath(id + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        // "tid (name) state ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        if (close < 0 || close + 2 >= line.size())
            return false;
        const char state = line.at(close + 2);
        if (state != 'T' && state != 't')
            return false;
    }
    return true;
}

} // namespace

bool stopQueueReader(qint64 pid, const QByteArray& queueName, int timeoutMs)
{
    std::unique_ptr<corvane::IpcQueue::Queue> queue = corvane::IpcQueue::openMine(queueName);
    if (!queue)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (::kill(pid_t(pid), SIGSTOP) != 0)
            return false;
        const QDeadlineTimer stopping(10000);
        bool stopped = false;
        while (!(stopped = allThreadsStopped(pid)) && !stopping.hasExpired())
            QThread::msleep(5);
        // The lock is asked for from a thread of our own: while the stopped
        // reader holds it, that thread waits until the reader runs again.
        std::atomic<bool> answered { false };
        std::thread probe([&queue, &answered] {
            queue->get_num_msg();
            answered = true;
        });
        const QDeadlineTimer probing(2000);
        while (!answered && !probing.hasExpired())
            QThread::msleep(5);
        if (stopped && answered) {
            probe.join();
            return true;
        }
        qInfo("stopQueueReader: process %lld %s; letting it go on and stopping it again", pid,
              stopped ? "held its queue's lock" : "did not stop");
        ::kill(pid_t(pid), SIGCONT);
        probe.join();
    }
    return false;
}
