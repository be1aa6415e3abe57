#include "corvane/client/bandwidthtracker.h"

#include "corvane/settings/registry.h"

namespace corvane {

BandwidthTracker::BandwidthTracker(QObject* parent)
    : QObject(parent)
{
    m_clock.start();
    m_peak = registry().get_bandwidth_est();
}

BandwidthTracker::~BandwidthTracker()
{
    // The peak fades by 5 % per run of the owning program.
    registry().set_bandwidth_est(static_cast<qint64>(0.95 * static_cast<double>(m_peak)));
}

qint64 BandwidthTracker::nowMs() const
{
    return m_clock.elapsed();
}

void BandwidthTracker::reset()
{
    m_buckets.clear();
}

void BandwidthTracker::startBucket(qint64 now, qint64 bytes)
{
    m_bucketStart = now;
    m_hasStart = true;
    m_buckets.append(bytes);
    if (m_buckets.size() > MAX_BUCKETS) {
        const qint64 oldest = m_buckets.takeFirst();
        if (oldest > m_peak)
            m_peak = oldest;
    }
}

void BandwidthTracker::addBandwidth(qint64 bytes)
{
    // Drops of the uploaded byte count (re-queued or failed files) are not subtracted.
    if (bytes < 0)
        return;
    const qint64 now = nowMs();
    if (!m_hasStart) {
        m_buckets.clear();
        startBucket(now, bytes);
        return;
    }
    const qint64 seconds = (now - m_bucketStart) / 1000;
    if (seconds <= 0) {
        // A monotonic clock never goes back; same second as the newest bucket.
        if (m_buckets.isEmpty())
            m_buckets.append(bytes);
        else
            m_buckets.last() += bytes;
        return;
    }
    if (seconds >= MAX_BUCKETS)
        m_buckets.clear();
    startBucket(now, bytes);
}

qint64 BandwidthTracker::estimate()
{
    addBandwidth(0);
    if (m_buckets.isEmpty())
        return 0;
    qint64 sum = 0;
    for (qint64 b : m_buckets)
        sum += b;
    return (sum + 48 * m_peak) / MAX_BUCKETS;
}

} // namespace corvane
