#ifndef CORVANE_BANDWIDTHTRACKER_H
#define CORVANE_BANDWIDTHTRACKER_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>

namespace corvane {

// Bytes transferred per second over the last 120 buckets, plus a peak that survives
// the program in the setting "BandwidthEst" (fading by 5 % per run). Time is taken
// from a monotonic clock. Used from its owner's thread only.
class BandwidthTracker : public QObject {
    Q_OBJECT
public:
    static const int MAX_BUCKETS = 120;

    explicit BandwidthTracker(QObject* parent = nullptr);
    ~BandwidthTracker() override;

    void reset();
    qint64 estimate();

    const QList<qint64>& buckets() const { return m_buckets; }
    qint64 peak() const { return m_peak; }
    bool hasBucketStart() const { return m_hasStart; }

public Q_SLOTS:
    void addBandwidth(qint64 bytes);

protected:
    // Milliseconds on a monotonic clock; tests override it.
    virtual qint64 nowMs() const;

private:
    void startBucket(qint64 now, qint64 bytes);

    QElapsedTimer m_clock;
    bool m_hasStart = false;
    qint64 m_bucketStart = 0;
    QList<qint64> m_buckets;
    qint64 m_peak = 0;
};

} // namespace corvane

#endif
