// Helpers shared by the daemon's process tests.
#ifndef QV_TESTS_DAEMON_DAEMONTESTUTIL_H
#define QV_TESTS_DAEMON_DAEMONTESTUTIL_H

#include "draxleclient.h"
#include "draxleprocess.h"
#include "refservice.h"

#include "corvane/draxle/protocol.h"
#include "corvane/log/log.h"
#include "corvane/log/logreader.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QTest>

#include <memory>

namespace daemontest {

constexpr const char* Email = "daemon@example.com";
constexpr const char* Password = "s3cret-Pass";

// Starts the reference service with the test account, seeds the daemon's
// settings with that account and starts the daemon in that service's
// environment. A failed step fails the running test: check
// QTest::currentTestFailed() after the call.
inline void startServiceAndDaemon(RefService& service, std::unique_ptr<DraxleProcess>& daemon)
{
    QVERIFY2(service.start(), qPrintable(service.lastError()));
    service.applyToThisProcess();
    QVERIFY(service.seedAccount(QString::fromLatin1(Email), QString::fromLatin1(Password)));
    DraxleProcess::seedSettings(QString::fromLatin1(Email), QString::fromLatin1(Password));
    daemon = std::make_unique<DraxleProcess>();
    daemon->setEnvironment(service.env());
    QVERIFY(daemon->start());
}

// The session status carried by a session alert.
inline int sessionStatus(const DraxleClient::Message& m)
{
    Draxle::Protocol::SessionAlert alert;
    Draxle::Protocol::decode(m.payload, alert);
    return alert.status;
}

inline int activityState(const DraxleClient::Message& m)
{
    Draxle::Protocol::ActivityAlert alert;
    Draxle::Protocol::decode(m.payload, alert);
    return alert.activityState;
}

// Waits for a session alert whose status equals `status`; earlier ones are
// dropped. The last status seen goes to *last.
inline bool waitForSessionStatus(DraxleClient& client, int status, int timeoutMs, int* last = nullptr)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        DraxleClient::Message m;
        if (!client.waitFor(corvane::MESSAGE_TYPE_SESSION_ALERT, &m, int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        const int seen = sessionStatus(m);
        if (last)
            *last = seen;
        if (seen == status)
            return true;
    }
    return false;
}

// Waits for a session alert with the bit set (other bits may change meanwhile).
inline bool waitForSessionBit(DraxleClient& client, int bit, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        DraxleClient::Message m;
        if (!client.waitFor(corvane::MESSAGE_TYPE_SESSION_ALERT, &m, int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        if (sessionStatus(m) & bit)
            return true;
    }
    return false;
}

// The whole text of the live debug log.
inline QString debugLogText()
{
    QFile file(corvane::log::logFilePath(corvane::log::DEBUG_LOG) + QLatin1Char('0'));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace daemontest

#endif
