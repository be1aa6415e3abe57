#ifndef DRAXLE_NETTHROTTLE_H
#define DRAXLE_NETTHROTTLE_H

#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

namespace Draxle {

// Hands transferring jobs a byte budget per second: measures the rate the
// link achieves, holds the transfers to 90 % of it, lowers the target when
// the rate falls, tries earlier targets again after a while, and now and then
// runs without a budget to measure afresh.
//
//   state 3 (no budget) --max timer 2 s--> 0 (target = measured rate)
//   0/1/2 --rate < 30 % of target--> 1 --second interval 2 s--> 2 or 3
//   0 --interval 15 s--> 2 (a stored target) or 3 (none)
//   2 --interval 7 s--> 2 or 3
//   any --gap of more than 2 s in the samples, pause, no rate--> 3
//
// Lives in the main thread; byte counts from workers arrive as queued calls.
// Sample seconds and the low-rate time are read from a monotonic clock.
class NetThrottle : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    explicit NetThrottle(QObject* parent = nullptr);
    NetThrottle(Clock clock, QObject* parent);
    ~NetThrottle() override;

    // For tests and diagnosis.
    int state() const { return m_state; }
    double target() const { return m_target; }
    int clients() const { return m_clients; }
    QList<double> storedTargets() const { return m_storedTargets; }
    qint64 measuredRate();

Q_SIGNALS:
    void setBandwidth(qint64 bytesPerSecond);

public Q_SLOTS:
    void registerClient();
    void unregisterClient();
    void addBandwidth(qint64 bytesTransmitted);
    void setPauseState(bool isPaused);

private Q_SLOTS:
    void maxTimeout();
    void intervalTimeout();
    void recalculate();
    void SendCloseMessage();

private:
    void init();
    qint64 nowMs() const;
    void announce();
    void changeState(int s);
    void lowerTarget(qint64 m);

    Clock m_clock;
    double m_target = 0;
    int m_clients = 0;
    int m_state = 3;
    bool m_haveSample = false;
    qint64 m_lastSampleMs = 0;
    QList<qint64> m_samples;
    QTimer* m_maxTimer = nullptr;
    QTimer* m_intervalTimer = nullptr;
    QTimer* m_secondIntervalTimer = nullptr;
    QTimer* m_recalcTimer = nullptr;
    qint64 m_lowSinceMs = 0;
    bool m_low = false;
    QList<double> m_storedTargets;
};

} // namespace Draxle

#endif
