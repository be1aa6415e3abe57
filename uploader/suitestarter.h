#ifndef QV_PIMSEL_SUITESTARTER_H
#define QV_PIMSEL_SUITESTARTER_H

#include <QString>

class QSystemSemaphore;

namespace corvane {
class Communication;
}

// Makes sure the suite runs before the uploader hands over its files: when the tray
// does not answer, it starts the tray (which starts the rest) and waits for the
// services manager and the status panel, all while holding the uploader semaphore,
// so that uploaders started together start the suite once.
class SuiteStarter {
public:
    explicit SuiteStarter(corvane::Communication* channel);

    // The key of the uploader semaphore. Per user: one user's uploader must never
    // wait for, or be refused by, another user's.
    static QString semaphoreKey();

    // The tray program: "qv_tarvik" in the folder of the setting "Location", or in
    // the uploader's own folder when the setting is empty.
    static QString trayProgramPath();

    // Starts the tray by its exact path, without arguments, when it is an executable
    // regular file. False when it is not or the start failed.
    static bool startTray(const QString& path);

    // Under the semaphore, ping the tray (600 ms) and start
    // the suite when it does not answer. True when the tray was started here.
    bool ensureSuiteRuns(QSystemSemaphore& semaphore);

    // True when the daemon answered within the time limit.
    bool pingDaemon(int timeLimitMs = 60000);

private:
    corvane::Communication* m_channel;
};

#endif
