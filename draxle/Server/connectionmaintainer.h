#ifndef DRAXLE_CONNECTIONMAINTAINER_H
#define DRAXLE_CONNECTIONMAINTAINER_H

#include "corvane/runtime/voidfunc.h"
#include "corvane/runtime/qqueuetsw.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <string>

class QTimer;

namespace Draxle {

// The daemon's view of whether the service can be reached.
//
//   start --resolved--> good --detected--> suspect --4 s, still not good--> bad
//     ^                   ^                   |                              |
//     |                   +----resolved-------+------------resolved----------+
//
// Every service call reports its outcome (-2 = no connection, anything else =
// the service answered); while the connection is in doubt the robots.txt
// probe runs every 3 s, and once more every 30 s while it is bad. The state is
// published by connectionGood()/connectionBad() and by session status bit 4.
//
// The flag and the timers belong to the main thread; reports made on API
// workers are forwarded there by queued invocation, in the order they came.
class ConnectionMaintainer : public QObject {
    Q_OBJECT
public:
    explicit ConnectionMaintainer(QObject* parent = nullptr);
    ~ConnectionMaintainer() override;

    // The single instance of the daemon (null before it exists).
    static ConnectionMaintainer* instance();

    // Synchronous probe on the calling thread; true when the service answered
    // 200. It may take the probe's whole time-out: never on the main thread.
    bool probeConnectionNow();
    // The same probe on an API worker, for the main thread: `done` runs in the
    // main thread with the outcome once it ends, unless `context` is gone by
    // then. Probes asked for while one runs share its outcome.
    void probeThen(QObject* context, std::function<void(bool)> done);

    bool isConnectionGood() const { return m_connectionGood; }
    bool isProbePending() const { return m_probePending.load(); }

Q_SIGNALS:
    void connectionBad();
    void connectionGood();
    void apiRequest(corvane::VoidFunc func, std::string filename, int linenumber);

public Q_SLOTS:
    void connectionProblemDetected();
    void connectionProblemDetected(corvane::VoidFunc call);
    void connectionProblemResolved();
    void slotReleaseWaitingMessages();
    void slotStartCheck();
    void slotTimerFired();
    void slotBadConnectionBufferedTimerStart();
    void slotBadConnectionBufferedTimerStop();
    void slotBadConnectionBufferedTimerFired();
    void slotTimerFiredFrequent();
    void slotStartBatchUploadConnectionCheck();

private:
    // The asynchronous probe; runs on an API worker.
    void probeConnection();
    // Posts probeConnection unless one is already outstanding.
    void postProbe(int line);
    static long fetchRobots();
    bool inOwnThread() const;
    void probeForWaiters();
    void probeForWaitersEnded(bool good);

    struct ProbeWaiter {
        QPointer<QObject> context;
        std::function<void(bool)> done;
    };

    corvane::QQueueTSW<corvane::VoidFunc> m_waiting;
    QTimer* m_checkTimer;
    QTimer* m_bufferTimer;
    bool m_connectionGood = false;
    QTimer* m_frequentTimer;
    std::atomic<bool> m_probePending { false };
    QList<ProbeWaiter> m_probeWaiters; // main thread only
    bool m_probeForWaitersRunning = false; // main thread only
};

} // namespace Draxle

#endif
