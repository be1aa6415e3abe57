#include "corvane/runtime/activethread.h"

#include "corvane/ipc/ipclog.h"
#include "corvane/runtime/threadsanitizer.h"

#include <exception>

namespace corvane {

void ActiveJobQueue::push(ActiveJob job)
{
    {
        QMutexLocker lock(&mutex);
        jobs.append(std::move(job));
    }
    // Released after the unlock: a worker woken by it finds the mutex free
    // instead of blocking on it again. The job is queued before the release,
    // so every acquire still finds one.
    available.release();
}

ActiveJob ActiveJobQueue::take()
{
    available.acquire();
    QMutexLocker lock(&mutex);
    return jobs.takeFirst();
}

void stopAThreadCallback()
{
    if (ActiveThread* self = ActiveThread::current())
        self->requestStop();
}

ActiveThread::ActiveThread(ActiveJobQueue* queue, QObject* parent)
    : QThread(parent)
    , m_queue(queue)
{
}

ActiveThread::~ActiveThread() = default;

ActiveThread* ActiveThread::current()
{
    return qobject_cast<ActiveThread*>(QThread::currentThread());
}

void ActiveThread::waitForEnd()
{
    QThread::wait();
    m_end.wait();
}

void ActiveThread::run()
{
    m_end.markStart();
    m_stop = false;
    Q_EMIT threadStarted();
    while (!m_stop) {
        ActiveJob job = m_queue->take();
        if (job.func.empty())
            continue;
        // A job that throws must not take the worker (and every job queued
        // behind it) down with it.
        try {
            job.func();
        } catch (const std::exception& e) {
            ipcLogError(QStringLiteral("Worker job from %1:%2 threw: %3")
                            .arg(QString::fromStdString(job.origin))
                            .arg(job.line)
                            .arg(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            ipcLogError(QStringLiteral("Worker job from %1:%2 threw an unknown exception")
                            .arg(QString::fromStdString(job.origin))
                            .arg(job.line));
        }
    }
    Q_EMIT threadStopped();
    // Paired with the acquire after QThread::wait() in ActiveObject::wait().
    tsanRelease(this);
}

} // namespace corvane
