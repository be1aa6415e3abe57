#ifndef DRAXLE_BANDWIDTHANALYZER_H
#define DRAXLE_BANDWIDTHANALYZER_H

#include <QtGlobal>
#include <array>
#include <functional>
#include <memory>

// The daemon's recent upload rate: a ring of 120 byte counters of 250 ms
// each, so it remembers the last 30 seconds. Used only in the main thread.
// Time is taken from a monotonic clock, so a change of the wall clock never
// empties or inflates the ring.
class BandwidthAnalyzer : public std::enable_shared_from_this<BandwidthAnalyzer> {
public:
    // Microseconds on some monotonic scale; replaceable for tests.
    using Clock = std::function<qint64()>;

    static std::shared_ptr<BandwidthAnalyzer> create(Clock clock = Clock());

    void addBytes(quint64 count);
    quint64 rate(); // bytes per second over the window
    int elapsedSeconds(); // 1 to 30
    quint64 bytesInLastSeconds(int n); // the 4n slots before the current one
    void reset();

private:
    explicit BandwidthAnalyzer(Clock clock);
    qint64 now() const;
    void advance();

    static constexpr int SlotCount = 120;
    static constexpr qint64 StepUs = 250000;

    Clock m_clock;
    std::array<quint64, SlotCount> m_slots {};
    qint64 m_origin = 0;
    qint64 m_windowStart = 0;
    qint64 m_lastStep = 0;
    int m_currentSlot = 0;
};

#endif
