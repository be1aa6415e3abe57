// The suite as the end-to-end tests run it against the reference service:
// the real daemon with the service's environment, a stand-in tray that only
// answers pings (so nothing starts the rest of the suite), and a client
// registered for batch and file alerts, as the status panel registers.
#ifndef QV_TESTS_SUPPORT_E2ESUITE_H
#define QV_TESTS_SUPPORT_E2ESUITE_H

#include "draxleclient.h"
#include "draxleprocess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

class RefService;

class E2eSuite {
public:
    E2eSuite();
    ~E2eSuite(); // stop()

    // Starts the tray, the daemon with the environment and the watcher.
    // Returns what went wrong; empty when the daemon answers.
    QString start(const QProcessEnvironment& serviceEnvironment);
    // Waits until the daemon has had the account's first folder listing from
    // the service, and a moment for it to read it (a folder made before then
    // has no known parent). False on time-out.
    bool waitForFirstListing(const RefService& service);
    // The daemon, then the tray.
    void stop();

    DraxleProcess daemon;
    DraxleClient& watcher() { return *m_watcher; }

private:
    QProcess m_tray;
    std::unique_ptr<DraxleClient> m_watcher;
};

#endif
