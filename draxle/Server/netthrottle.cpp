/*
 * Estimates a byte rate from the traffic reported to addBandwidth and shares 90 percent of it
 * among the registered clients through setBandwidth. State 3 sends -1 in place of a share while
 * traffic is measured for two seconds; maxTimeout then takes the result as the target. Afterwards
 * recalculate compares fresh measurements with that target every three seconds and lowers it if
 * traffic stays weak. When an interval timer ends, an earlier target is tried again, or state 3
 * returns if none is stored. The timers need a running event loop.
 */
#include "draxle/Server/netthrottle.h"

#include <QElapsedTimer>

namespace Draxle {

namespace {
qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Offset so that the first second is not second 0 of every throttle.
    return timer.elapsed() + 1000000;
}
}

NetThrottle::NetThrottle(QObject* parent)
    : QObject(parent)
{
    init();
}

NetThrottle::NetThrottle(Clock clock, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
{
    init();
}

void NetThrottle::init()
{
    m_maxTimer = new QTimer(this);
    m_maxTimer->setSingleShot(true);
    m_maxTimer->setInterval(2000);
    connect(m_maxTimer, &QTimer::timeout, this, &NetThrottle::maxTimeout);

    m_intervalTimer = new QTimer(this);
    m_intervalTimer->setSingleShot(true);
    m_intervalTimer->setInterval(15000);
    connect(m_intervalTimer, &QTimer::timeout, this, &NetThrottle::intervalTimeout);

    m_secondIntervalTimer = new QTimer(this);
    m_secondIntervalTimer->setSingleShot(true);
    m_secondIntervalTimer->setInterval(2000);
    connect(m_secondIntervalTimer, &QTimer::timeout, this, &NetThrottle::intervalTimeout);

    m_recalcTimer = new QTimer(this);
    m_recalcTimer->setInterval(3000);
    connect(m_recalcTimer, &QTimer::timeout, this, &NetThrottle::recalculate);

    // The first measurement starts here without a signal: while m_maxTimer runs, entering state 3
    // does not send -1.
    m_maxTimer->start();
    m_recalcTimer->start();
}

NetThrottle::~NetThrottle() = default;

qint64 NetThrottle::nowMs() const
{
    return m_clock ? m_clock() : monotonicMs();
}

// A target of 1000000 with two clients gives 450000 to each. Without clients there is nothing to
// divide by, so nothing is sent.
void NetThrottle::announce()
{
    if (m_clients != 0)
        Q_EMIT setBandwidth(qint64(0.9 * m_target / m_clients));
}

// Timers already running are not restarted, so the repeated calls from recalculate cannot keep
// postponing a timeout.
void NetThrottle::changeState(int s)
{
    switch (s) {
    case 1:
        m_maxTimer->stop();
        if (!m_secondIntervalTimer->isActive())
            m_secondIntervalTimer->start();
        break;
    case 3:
        m_storedTargets.clear();
        m_intervalTimer->stop();
        m_secondIntervalTimer->stop();
        if (!m_maxTimer->isActive()) {
            Q_EMIT setBandwidth(-1);
            m_maxTimer->start();
        }
        break;
    default:
        m_maxTimer->stop();
        m_secondIntervalTimer->stop();
        if (!m_intervalTimer->isActive()) {
            m_intervalTimer->setInterval(s == 2 ? 7000 : 15000);
            m_intervalTimer->start();
        }
        break;
    }
    m_state = s;
}

// Seconds are counted by clock boundaries: samples at 5900 and 6100 ms are one second apart and
// get separate entries. A first sample or a gap above two seconds discards the history and enters
// state 3.
void NetThrottle::addBandwidth(qint64 bytes)
{
    const qint64 now = nowMs();
    if (bytes < 0)
        return;
    // Whole seconds between the sampling seconds of the two times.
    const qint64 d = m_haveSample ? (now / 1000 - m_lastSampleMs / 1000) : 3;
    if (d < 0) {
        m_lastSampleMs = now;
        m_haveSample = true;
        m_samples.clear();
        changeState(3);
        m_samples.append(bytes);
    } else if (d == 0) {
        if (m_samples.isEmpty())
            m_samples.append(bytes);
        else
            m_samples.last() += bytes;
        return;
    } else {
        m_lastSampleMs = now;
        m_haveSample = true;
        if (d > 2) {
            m_samples.clear();
            changeState(3);
        }
        m_samples.append(bytes);
    }
    // Keeps at most two finished seconds plus the one under way.
    while (m_samples.size() > 3)
        m_samples.removeFirst();
}

qint64 NetThrottle::measuredRate()
{
    addBandwidth(0);
    if (m_samples.isEmpty())
        return 0;
    // The newest sample is the second under way. Counted as a whole second
    // it pulls every measurement low, and since the budget follows the
    // measurement, the target would ratchet down to a fraction of the link.
    // Only finished seconds count; with none yet there is no measurement.
    const int count = int(m_samples.size()) - 1;
    if (count < 1)
        return 0;
    qint64 sum = 0;
    for (int i = 0; i < count; ++i)
        sum += m_samples.at(i);
    qint64 rate = sum / count;
    // One byte over two seconds would round down to 0, which recalculate takes as no traffic.
    if (rate == 0 && sum > 0)
        rate = 1;
    return rate;
}

// Restarting m_intervalTimer gives the lower target a full interval before the stored one is tried
// again.
void NetThrottle::lowerTarget(qint64 m)
{
    m_storedTargets.append(m_target);
    m_state = 0;
    m_maxTimer->stop();
    m_secondIntervalTimer->stop();
    m_intervalTimer->start();
    m_target = double(m);
}

void NetThrottle::recalculate()
{
    if (m_state == 3)
        return;
    const qint64 m = measuredRate();
    if (m == 0) {
        changeState(3);
        return;
    }
    int next = 0;
    if (m_target > double(m)) {
        // With a target of 1000, a rate of 200 leads to state 1 and its two-second timer, while
        // 600 must persist for over three seconds before it becomes the target.
        if (double(m) < 0.3 * m_target) {
            next = 1;
        } else if (double(m) < 0.75 * m_target) {
            next = 0;
            if (!m_low) {
                m_low = true;
                m_lowSinceMs = nowMs();
            } else if (nowMs() - m_lowSinceMs > 3000) {
                lowerTarget(m);
            }
        } else {
            next = 0;
        }
    } else {
        m_low = false;
        next = 0;
    }
    announce();
    changeState(next);
}

void NetThrottle::intervalTimeout()
{
    if (m_storedTargets.isEmpty()) {
        changeState(3);
        return;
    }
    // The oldest stored target comes back first.
    m_target = m_storedTargets.takeFirst();
    announce();
    changeState(2);
}

void NetThrottle::maxTimeout()
{
    m_target = double(measuredRate());
    m_low = false;
    // State 3 must be left first, or recalculate would return without announcing the new target.
    changeState(0);
    recalculate();
}

void NetThrottle::registerClient()
{
    ++m_clients;
    recalculate();
}

void NetThrottle::unregisterClient()
{
    --m_clients;
    recalculate();
}

void NetThrottle::setPauseState(bool isPaused)
{
    Q_UNUSED(isPaused);
    changeState(3);
    recalculate();
}

void NetThrottle::SendCloseMessage()
{
}

} // namespace Draxle
