/*
 * Decides whether the service counts as reachable and announces when that changes. Outcomes of
 * calls and probes enter through report() or probeConnection(), move to this object's thread and
 * meet in apply(), which drops stale ones and then updates the flag, the status bit and the
 * timers. The timers ask for further probes through the apiRequest signal, so an unreachable
 * service is retried until an answer ends the cycle. Callers waiting for a probe or for an answer
 * are kept in lists and released on that same thread.
 */
#include "draxle/Server/connectionmaintainer.h"

#include "corvane/draxle/enums.h"
#include "draxle/Server/alertservice.h"
#include "draxle/Server/apirequests.h"
#include "corvane/settings/servicehost.h"
#include "corvane/runtime/threadsanitizer.h"
#include "quovra-binding/quovraapi.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <boost/bind/bind.hpp>
#include <atomic>
#include <utility>

namespace Draxle {

namespace {
ConnectionMaintainer* s_instance = nullptr;
constexpr long ProbeTimeoutSeconds = 15;
}

ConnectionMaintainer::ConnectionMaintainer(QObject* parent)
    : QObject(parent)
    , m_checkTimer(new QTimer(this))
    , m_bufferTimer(new QTimer(this))
    , m_frequentTimer(new QTimer(this))
{
    m_checkTimer->setSingleShot(true);
    m_checkTimer->setInterval(30000);
    m_bufferTimer->setSingleShot(true);
    m_bufferTimer->setInterval(4000);
    m_frequentTimer->setSingleShot(false);
    m_frequentTimer->setInterval(3000);

    connect(m_checkTimer, &QTimer::timeout, this, &ConnectionMaintainer::slotTimerFired);
    connect(m_bufferTimer, &QTimer::timeout, this, &ConnectionMaintainer::slotBadConnectionBufferedTimerFired);
    connect(m_frequentTimer, &QTimer::timeout, this, &ConnectionMaintainer::slotTimerFiredFrequent);
    connect(this, &ConnectionMaintainer::connectionGood, this, &ConnectionMaintainer::slotReleaseWaitingMessages);
    connect(this, &ConnectionMaintainer::connectionBad, this, &ConnectionMaintainer::slotStartCheck);
    s_instance = this;
}

ConnectionMaintainer::~ConnectionMaintainer()
{
    if (s_instance == this)
        s_instance = nullptr;
}

ConnectionMaintainer* ConnectionMaintainer::instance()
{
    return s_instance;
}

bool ConnectionMaintainer::inOwnThread() const
{
    return QThread::currentThread() == thread();
}

ConnectionMaintainer::Stamp ConnectionMaintainer::stamp()
{
    static std::atomic<Stamp> last { 0 };
    // fetch_add returns the old value, so the first stamp is 1 and the initial 0 in
    // m_newestApplied is older than every stamp handed out.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

long ConnectionMaintainer::fetchRobots()
{
    const QByteArray url = QByteArray("https://") + corvane::uploadServerHost().toLatin1() + "/robots.txt";
    char* body = nullptr;
    long length = 0;
    const long status
        = QuovraAPI::get_response_from_url(url.constData(), nullptr, 0, &body, &length, ProbeTimeoutSeconds);
    if (body)
        QuovraAPI::api_free(body);
    return status;
}

void ConnectionMaintainer::postProbe(int line)
{
    // One probe at a time: a tick while one is outstanding is skipped, so a
    // slow or dead service never piles probes onto the two API workers.
    if (m_probePending)
        return;
    m_probePending = true;
    Q_EMIT apiRequest(boost::bind(&ConnectionMaintainer::probeConnection, this), __FILE__, line);
}

void ConnectionMaintainer::probeConnection()
{
    // Taken before the fetch so that a slow probe ranks by its start. If it holds 7 and a call
    // stamped 8 is applied meanwhile, its late result fails the 7 < 8 test in apply() and changes
    // nothing.
    const Stamp started = stamp();
    const bool answered = fetchRobots() == 200;
    corvane::runInThreadOf(this, [this, answered, started] {
        // Cleared first, and even for a result that turns out stale: apply() can reach detected(),
        // whose postProbe() would be skipped while the old probe still counted as pending.
        m_probePending = false;
        apply(answered ? Outcome::Answered : Outcome::ProbeFailed, started);
    });
}

bool ConnectionMaintainer::probeConnectionNow()
{
    const Stamp started = stamp();
    const bool answered = fetchRobots() == 200;
    report(answered ? Outcome::Answered : Outcome::CheckFailed, started);
    return answered;
}

void ConnectionMaintainer::probeThen(QObject* context, std::function<void(bool)> done)
{
    // Queued before the running check, so a request made during a probe joins that probe's waiters
    // instead of starting a second one.
    m_probeWaiters.append(ProbeWaiter { QPointer<QObject>(context), std::move(done) });
    if (m_probeForWaitersRunning)
        return;
    m_probeForWaitersRunning = true;
    Q_EMIT apiRequest(boost::bind(&ConnectionMaintainer::probeForWaiters, this), __FILE__, __LINE__);
}

void ConnectionMaintainer::probeForWaiters()
{
    const bool good = probeConnectionNow();
    // Handed over after probeConnectionNow() has reported, so the outcome goes to the main thread
    // ahead of the waiters' callbacks.
    corvane::invokeMethodSeen(this, [this, good] { probeForWaitersEnded(good); });
}

void ConnectionMaintainer::probeForWaitersEnded(bool good)
{
    m_probeForWaitersRunning = false;
    // The list is emptied before any callback runs. A callback that calls probeThen() again then
    // adds to a fresh list and starts a new probe, rather than changing the list being walked.
    const QList<ProbeWaiter> waiters = std::exchange(m_probeWaiters, {});
    for (const ProbeWaiter& waiter : waiters) {
        if (waiter.context)
            waiter.done(good);
    }
}

void ConnectionMaintainer::whenAnswered(QObject* context, std::function<void()> call)
{
    // Tests the shown failure, not m_connectionGood: before the first outcome, or after a mere
    // NoConnection, the call still runs at once.
    if (!m_badShown) {
        call();
        return;
    }
    m_answerWaiters.append(AnswerWaiter { QPointer<QObject>(context), std::move(call) });
}

void ConnectionMaintainer::reportAnswered(Stamp started)
{
    report(Outcome::Answered, started);
}

void ConnectionMaintainer::reportNoConnection(Stamp started)
{
    report(Outcome::NoConnection, started);
}

void ConnectionMaintainer::reportUnanswered(Stamp started)
{
    report(Outcome::CheckFailed, started);
}

void ConnectionMaintainer::report(Outcome outcome, Stamp started)
{
    if (inOwnThread())
        apply(outcome, started);
    else
        corvane::invokeMethodSeen(this, [this, outcome, started] { apply(outcome, started); });
}

void ConnectionMaintainer::apply(Outcome outcome, Stamp started)
{
    // What a call that started later has shown stands.
    if (started < m_newestApplied)
        return;
    // An equal stamp passes the test above, so two reports carrying the same stamp are both
    // applied in turn.
    m_newestApplied = started;
    switch (outcome) {
    case Outcome::Answered: resolved(); break;
    // Does not set the status bit by itself; that waits for a probe to fail.
    case Outcome::NoConnection: detected(); break;
    case Outcome::ProbeFailed:
        showBadConnection(true);
        detected();
        break;
    case Outcome::CheckFailed:
        // The flag stays: the first frequent probe that fails moves it.
        m_frequentTimer->start();
        showBadConnection(true);
        break;
    }
    // Whatever ran before: bit 4 never stands without a probe to come.
    if (m_badShown && !m_frequentTimer->isActive())
        m_frequentTimer->start();
}

void ConnectionMaintainer::resolved()
{
    m_frequentTimer->stop();
    showBadConnection(false);
    // Released before the early return below, because a failed synchronous check shows the bad
    // state while m_connectionGood is still true; returning first would leave these waiters
    // stranded.
    const QList<AnswerWaiter> waiters = std::exchange(m_answerWaiters, {});
    for (const AnswerWaiter& waiter : waiters) {
        if (waiter.context)
            waiter.call();
    }
    if (m_connectionGood)
        return;
    m_connectionGood = true;
    // An answer within the 4 s window cancels it, so a short dropout emits no connectionBad().
    m_bufferTimer->stop();
    Q_EMIT connectionGood();
}

void ConnectionMaintainer::detected()
{
    // Only the change from good to suspect posts an immediate probe and opens the 4 s window;
    // further failures just keep the frequent timer running.
    if (m_connectionGood) {
        m_connectionGood = false;
        postProbe(__LINE__);
        if (!m_bufferTimer->isActive())
            m_bufferTimer->start();
    }
    if (!m_frequentTimer->isActive())
        m_frequentTimer->start();
}

void ConnectionMaintainer::showBadConnection(bool bad)
{
    // Recorded before the null check, since whenAnswered() and apply() rely on it even when there
    // is no AlertService.
    m_badShown = bad;
    AlertService* alerts = AlertService::instance();
    if (!alerts)
        return;
    if (bad)
        alerts->setSessionStatusBits(DRAXLE_STATUS_BAD_CONNECTION);
    else
        alerts->clearSessionStatusBits(DRAXLE_STATUS_BAD_CONNECTION);
}

void ConnectionMaintainer::connectionProblemResolved()
{
    // A fresh stamp is newer than that of any call already under way, so this report outranks
    // their later results.
    reportAnswered(stamp());
}

void ConnectionMaintainer::connectionProblemDetected()
{
    reportNoConnection(stamp());
}

void ConnectionMaintainer::connectionProblemDetected(corvane::VoidFunc call)
{
    // Nothing in the daemon hands calls here; a call given while the
    // connection is already bad is kept too, so it is never lost silently.
    if (call)
        m_waiting.push(call);
    connectionProblemDetected();
}

void ConnectionMaintainer::slotReleaseWaitingMessages()
{
    // Held calls are not run here but posted again as API requests.
    m_waiting.drain([this](const corvane::VoidFunc& call) { Q_EMIT apiRequest(call, __FILE__, __LINE__); });
}

void ConnectionMaintainer::slotStartCheck()
{
    // start() on a running QTimer begins its interval anew, so the check keeps a repeated signal
    // from pushing the 30 s probe back.
    if (!m_checkTimer->isActive())
        m_checkTimer->start();
    if (!m_frequentTimer->isActive())
        m_frequentTimer->start();
}

void ConnectionMaintainer::slotTimerFired()
{
    // resolved() leaves this timer running; after a recovery it fires once more, ends here and is
    // not armed again.
    if (m_connectionGood)
        return;
    postProbe(__LINE__);
    if (!m_checkTimer->isActive())
        m_checkTimer->start();
    if (!m_frequentTimer->isActive())
        m_frequentTimer->start();
}

void ConnectionMaintainer::slotBadConnectionBufferedTimerStart()
{
    if (!m_bufferTimer->isActive())
        m_bufferTimer->start();
}

void ConnectionMaintainer::slotBadConnectionBufferedTimerStop()
{
    m_bufferTimer->stop();
}

void ConnectionMaintainer::slotBadConnectionBufferedTimerFired()
{
    // The flag is tested again because the public start slot can open the window while the
    // connection is good.
    if (!m_connectionGood)
        Q_EMIT connectionBad();
}

void ConnectionMaintainer::slotTimerFiredFrequent()
{
    postProbe(__LINE__);
}

void ConnectionMaintainer::slotStartBatchUploadConnectionCheck()
{
    // Restarts the interval even if it is running, so the next tick is 3 s away. The next applied
    // answer stops it in resolved().
    m_frequentTimer->start();
}

} // namespace Draxle
