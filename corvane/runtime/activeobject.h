#ifndef CORVANE_ACTIVEOBJECT_H
#define CORVANE_ACTIVEOBJECT_H

#include "corvane/runtime/activethread.h"
#include "corvane/runtime/voidfunc.h"

#include <QObject>
#include <list>
#include <memory>
#include <string>

namespace corvane {

// A pool of worker threads behind one FIFO queue of jobs. It grows and shrinks
// while running; it shrinks and stops by queuing one stop job per worker, so
// every job queued before runs first. A job that throws is caught and logged
// and its worker goes on.
//
// start/stop/setWorkers/wait and the destructor belong to the owner's thread;
// add may be called from any thread.
class ActiveObject : public QObject {
    Q_OBJECT
public:
    explicit ActiveObject(QObject* parent = nullptr);
    ~ActiveObject() override; // stop(), wait(), then drops jobs that never ran

    int liveWorkers() const { return m_live; }
    bool isStarted() const { return m_started; }
    int configuredWorkers() const { return m_configured; }

Q_SIGNALS:
    void threadStarted();
    void threadStopped();

public Q_SLOTS:
    void start(int workers); // -1: the configured count (1 unless setWorkers said otherwise)
    void start();
    void stop(); // returns at once; queued jobs still run
    void add(corvane::VoidFunc func);
    void add(corvane::VoidFunc func, std::string origin, int line);
    void wait(); // until every worker ever created has ended
    void setWorkers(int workers);

private:
    void createWorker();
    void queueStopJob();

    int m_live = 0;
    bool m_started = false;
    int m_configured = 1;
    std::unique_ptr<ActiveJobQueue> m_queue;
    std::list<ActiveThread*> m_workers;
};

} // namespace corvane

#endif
