#ifndef DRAXLE_CONNECTIONMAINTAINER_H
#define DRAXLE_CONNECTIONMAINTAINER_H

#include "corvane/runtime/voidfunc.h"
#include "corvane/runtime/qqueuetsw.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

class QTimer;

namespace Draxle {

// The daemon's view of whether the service can be reached.
//
//   start --answered--> good --no connection--> suspect --4 s, still not good--> bad
//     ^                   ^                        |                                |
//     |                   +------answered----------+-----------answered-------------+
//
// Every service call reports its outcome (-2 = no connection, anything else =
// the service answered); while the connection is in doubt the robots.txt
// probe runs every 3 s, and once more every 30 s while it is bad. The state is
// published by connectionGood()/connectionBad() and by session status bit 4
// ("bad connection"), which a failing probe sets and any answer clears.
//
// One place decides: the flag, bit 4 and the timers belong to the main thread,
// and every outcome, from whatever thread, is applied there in the order it
// became known. Each outcome carries the stamp taken when its call started
// (stamp()); an outcome whose call started before that of one already applied
// is out of date and changes nothing, so a probe that gave up after 15 s
// cannot set bit 4 again over an answer that came meanwhile, nor a call held
// since before the probe clear what the probe found. While bit 4 is set the
// frequent probe always runs, so the newest probe decides in the end.
class ConnectionMaintainer : public QObject {
    Q_OBJECT
public:
    // Taken when a service call starts; strictly increasing over the process.
    using Stamp = quint64;
    static Stamp stamp();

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
    // Main thread: `call` runs in the main thread once the service answers
    // again (at once when no failure is shown now), unless `context` is gone.
    // While a failure is shown the frequent probe runs, so it comes soon
    // after the service is back.
    void whenAnswered(QObject* context, std::function<void()> call);

    // Outcomes of service calls, from any thread; `started` is the stamp taken
    // before the call began.
    void reportAnswered(Stamp started);
    void reportNoConnection(Stamp started);
    // A fetch that got no answer at all from a host that need not be the
    // service's: bit 4 at once and frequent probing, the connection's flag
    // left to the probes (as after a failing synchronous probe).
    void reportUnanswered(Stamp started);

    // Main thread.
    bool isConnectionGood() const { return m_connectionGood; }
    bool isProbePending() const { return m_probePending; }
    bool isBadConnectionShown() const { return m_badShown; }

Q_SIGNALS:
    void connectionBad();
    void connectionGood();
    void apiRequest(corvane::VoidFunc func, std::string filename, int linenumber);

public Q_SLOTS:
    // Reports without a stamp count as calls that started when reported.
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
    enum class Outcome {
        Answered, // a call or a probe got an answer
        NoConnection, // a call found no connection
        ProbeFailed, // the asynchronous probe got no 200
        CheckFailed, // the synchronous probe got no 200, or a fetch no answer
    };

    // The asynchronous probe; runs on an API worker.
    void probeConnection();
    // Posts probeConnection unless one is already outstanding.
    void postProbe(int line);
    static long fetchRobots();
    bool inOwnThread() const;
    void probeForWaiters();
    void probeForWaitersEnded(bool good);

    // From any thread: applies the outcome in the main thread, in the order
    // of the calls to report().
    void report(Outcome outcome, Stamp started);
    // Main thread: the one place where the flag, bit 4 and the timers change.
    void apply(Outcome outcome, Stamp started);
    void resolved();
    void detected();
    void showBadConnection(bool bad);

    struct ProbeWaiter {
        QPointer<QObject> context;
        std::function<void(bool)> done;
    };

    corvane::QQueueTSW<corvane::VoidFunc> m_waiting;
    QTimer* m_checkTimer;
    QTimer* m_bufferTimer;
    bool m_connectionGood = false;
    QTimer* m_frequentTimer;
    // Main thread only, like the flag.
    bool m_badShown = false;
    bool m_probePending = false;
    Stamp m_newestApplied = 0;
    QList<ProbeWaiter> m_probeWaiters;
    struct AnswerWaiter {
        QPointer<QObject> context;
        std::function<void()> call;
    };
    QList<AnswerWaiter> m_answerWaiters;
    bool m_probeForWaitersRunning = false;
};

} // namespace Draxle

#endif
