/*
 * Doubles the wait after each short run: 1000, 2000, up to 32000, then 60000, not 64000.
 */
#include "restartbackoff.h"

#include <algorithm>

qint64 RestartBackoff::nextDelay(qint64 runMs)
{
    if (runMs >= HealthyRunMs) {
        m_delayMs = 0;
        return 0;
    }
    m_delayMs = m_delayMs == 0 ? FirstDelayMs : std::min(m_delayMs * 2, MaxDelayMs);
    return m_delayMs;
}
