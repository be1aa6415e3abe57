#ifndef QV_TARVIK_RESTARTBACKOFF_H
#define QV_TARVIK_RESTARTBACKOFF_H

#include <QtGlobal>

// How long to wait before starting a program again that ended badly. A program
// that ran for a while and then crashed is started again at once; one that dies
// soon after its start waits 1 s, then 2, 4, ... up to 60 s, so a program that
// cannot run never turns the tray into a busy loop. A run of a minute or more
// forgives the past failures.
class RestartBackoff {
public:
    static constexpr qint64 FirstDelayMs = 1000;
    static constexpr qint64 MaxDelayMs = 60000;
    static constexpr qint64 HealthyRunMs = 60000;

    // The delay before the next start of a program whose last run lasted runMs.
    qint64 nextDelay(qint64 runMs);
    // Forgets the failures (an explicit start by the user).
    void reset() { m_delayMs = 0; }

private:
    qint64 m_delayMs = 0; // the delay handed out last, 0 after a healthy run
};

#endif
