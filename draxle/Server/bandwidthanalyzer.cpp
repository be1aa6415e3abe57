/*
 * Measures recent throughput by adding bytes to time slots that are reused in a circle. Adding and
 * reading both call advance() first, which clears the slots time has passed over, so old bytes
 * stay out of the sums without a timer. rate() then divides by the time since counting began.
 */
#include "draxle/Server/bandwidthanalyzer.h"

#include <chrono>
#include <cstdio>

std::shared_ptr<BandwidthAnalyzer> BandwidthAnalyzer::create(Clock clock)
{
    return std::shared_ptr<BandwidthAnalyzer>(new BandwidthAnalyzer(std::move(clock)));
}

BandwidthAnalyzer::BandwidthAnalyzer(Clock clock)
    : m_clock(std::move(clock))
{
    m_origin = now();
    m_windowStart = m_origin;
}

qint64 BandwidthAnalyzer::now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BandwidthAnalyzer::advance()
{
    const qint64 t = now();
    const qint64 step = ((t - m_origin) / 1000) / 250;
    m_currentSlot = int(step % SlotCount);

    bool empty = true;
    for (quint64 v : m_slots) {
        if (v) {
            empty = false;
            break;
        }
    }
    if (empty) {
        // After a quiet spell the elapsed time counts from the next bytes.
        m_lastStep = step;
        m_windowStart = t;
        return;
    }
    if (step - m_lastStep > SlotCount - 1) {
        reset();
    } else if (step > m_lastStep) {
        // Clears the slots entered since the last call, the current one included: from step 118 to
        // 121 it zeroes slots 119, 0 and 1.
        for (qint64 s = m_lastStep + 1; s <= step; ++s)
            m_slots[size_t(s % SlotCount)] = 0;
    }
    m_lastStep = step;
}

void BandwidthAnalyzer::addBytes(quint64 count)
{
    advance();
    m_slots[size_t(m_currentSlot)] += count;
}

quint64 BandwidthAnalyzer::rate()
{
    advance();
    quint64 sum = 0;
    for (quint64 v : m_slots)
        sum += v;
    // The floor of 3 seconds damps a first burst: 6000 bytes right after a quiet spell give 2000
    // per second.
    const int seconds = qMax(3, elapsedSeconds());
    return sum / quint64(seconds);
}

int BandwidthAnalyzer::elapsedSeconds()
{
    advance();
    const qint64 seconds = (now() - m_windowStart) / 1000000 + 1;
    return int(qMin<qint64>(seconds, 30));
}

quint64 BandwidthAnalyzer::bytesInLastSeconds(int n)
{
    advance();
    // The current slot is still filling and is left out, so at most 119 remain; n = 2 sums 8
    // slots, a negative n none.
    const int count = qMin(4 * qMax(n, 0), SlotCount - 1);
    quint64 sum = 0;
    for (int i = 1; i <= count; ++i)
        sum += m_slots[size_t((m_currentSlot - i + SlotCount) % SlotCount)];
    std::printf("Bytes transmitted in %d second(s): %llu\n", n, static_cast<unsigned long long>(sum));
    std::fflush(stdout);
    return sum;
}

void BandwidthAnalyzer::reset()
{
    m_slots.fill(0);
    m_windowStart = now();
}
