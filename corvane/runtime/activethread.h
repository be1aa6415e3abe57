#ifndef CORVANE_ACTIVETHREAD_H
#define CORVANE_ACTIVETHREAD_H

#include "corvane/runtime/threadend.h"
#include "corvane/runtime/voidfunc.h"

#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <string>

namespace corvane {

// One queued job: the function and where it was made (for diagnosis only).
struct ActiveJob {
    VoidFunc func;
    std::string origin;
    int line = 0;
};

// The part of an active object that its workers share: a first-in, first-out
// queue whose semaphore count equals the number of queued jobs.
struct ActiveJobQueue {
    QList<ActiveJob> jobs;
    QMutex mutex;
    QSemaphore available;

    void push(ActiveJob job);
    ActiveJob take(); // blocks until a job is queued
};

// The body of every stop job: ends the worker that runs it after this job.
void stopAThreadCallback();

// One worker of an ActiveObject. Takes jobs until it runs a stop job.
class ActiveThread : public QThread {
    Q_OBJECT
public:
    explicit ActiveThread(ActiveJobQueue* queue, QObject* parent = nullptr);
    ~ActiveThread() override;

    // The worker running the calling code, or null outside a worker.
    static ActiveThread* current();

    void requestStop() { m_stop = true; }
    // QThread::wait(), then until the thread is gone for good.
    void waitForEnd();

Q_SIGNALS:
    void threadStarted();
    void threadStopped();

protected:
    void run() override;

private:
    ActiveJobQueue* m_queue;
    bool m_stop = false; // written and read only by this worker's own thread
    ThreadEnd m_end;
};

} // namespace corvane

#endif
