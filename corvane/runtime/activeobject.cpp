/*
 * Runs queued jobs on worker threads that share one queue. Starting and growing create threads,
 * while stopping and shrinking lower m_live and push stop jobs, each ending whichever worker takes
 * it. Ended workers stay in m_workers until the destructor, which must stop and join them before
 * deleting.
 */
#include "corvane/runtime/activeobject.h"

#include "corvane/runtime/threadsanitizer.h"

namespace corvane {

ActiveObject::ActiveObject(QObject* parent)
    : QObject(parent)
    , m_queue(new ActiveJobQueue)
{
    tsanWatchQtEvents();
}

ActiveObject::~ActiveObject()
{
    stop();
    wait();
    for (ActiveThread* worker : m_workers)
        delete worker;
    m_workers.clear();
    // Jobs still queued (added after the stop jobs, or never given a worker)
    // go with the queue, unrun.
}

void ActiveObject::createWorker()
{
    // Counts workers not yet promised a stop job, so it can be lower than the number of threads
    // still running.
    ++m_live;
    auto* worker = new ActiveThread(m_queue.get());
    m_workers.push_back(worker);
    connect(worker, &ActiveThread::threadStarted, this, &ActiveObject::threadStarted);
    connect(worker, &ActiveThread::threadStopped, this, &ActiveObject::threadStopped);
    worker->start(QThread::InheritPriority);
}

void ActiveObject::queueStopJob()
{
    m_queue->push(ActiveJob { &stopAThreadCallback, __FILE__, 60 });
}

void ActiveObject::start(int workers)
{
    if (workers == -1)
        workers = m_configured;
    if (m_started)
        return;
    m_started = true;
    for (int i = 0; i < workers; ++i)
        createWorker();
}

void ActiveObject::start()
{
    start(-1);
}

void ActiveObject::stop()
{
    if (!m_started)
        return;
    m_started = false;
    while (m_live >= 1) {
        --m_live;
        queueStopJob();
    }
}

void ActiveObject::add(corvane::VoidFunc func)
{
    add(std::move(func), "unknown", 0);
}

void ActiveObject::add(corvane::VoidFunc func, std::string origin, int line)
{
    m_queue->push(ActiveJob { std::move(func), std::move(origin), line });
}

void ActiveObject::wait()
{
    // Needs stop() first: a worker with no stop job queued keeps waiting for work, and this loop
    // with it.
    for (ActiveThread* worker : m_workers) {
        worker->waitForEnd();
        tsanAcquire(worker); // everything the worker did is ours now
    }
}

void ActiveObject::setWorkers(int workers)
{
    if (!m_started) {
        m_configured = workers;
        return;
    }
    // At most one loop runs: with 4 live and workers = 1, three stop jobs are queued and m_live
    // ends at 1.
    while (m_live < workers)
        createWorker();
    while (workers < m_live) {
        --m_live;
        queueStopJob();
    }
}

} // namespace corvane
