#ifndef DRAXLE_SESSIONTOKENMAINTAINER_H
#define DRAXLE_SESSIONTOKENMAINTAINER_H

#include "corvane/runtime/voidfunc.h"
#include "corvane/runtime/qqueuetsw.h"
#include "draxle/Server/userinfo.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <string>

class QEvent;
class QTimer;

namespace Draxle {

// Obtains the session token from the account's e-mail and password, renews it
// (8 minutes after a good attempt, 10 s after a failed one), tells the daemon
// when the session turns good or bad, keeps the calls that wait for a valid
// session, changes the account on a log-in request, keeps the user
// information fresh and makes the one-time installation report.
//
// Every library call runs on the API workers (posted through apiRequest); the
// timers live in the main thread and are re-armed there through event 1000.
// Lock order: the token lock, then the alert service's session lock.
class SessionTokenMaintainer : public QObject {
    Q_OBJECT
public:
    static constexpr int RearmEventType = 1000;

    SessionTokenMaintainer(QString email, QString password, QByteArray applicationId, QByteArray applicationKey,
                           QObject* parent = nullptr);
    ~SessionTokenMaintainer() override;

    static SessionTokenMaintainer* instance();

    bool isSessionValid() const;
    QByteArray sessionToken() const;
    QByteArray applicationKey() const { return m_applicationKey; }
    QByteArray applicationId() const { return m_applicationId; }

    void queueUntilSessionGood(corvane::VoidFunc call);
    void invalidateSession();
    void storeSessionToken(QByteArray token);
    // The log-in request; runs on an API worker and returns the attempt's result.
    int relogin(QString email, QString password);

    // One token attempt (on an API worker).
    static int getTokenFromAPI(SessionTokenMaintainer* maintainer, bool reportFailure);
    // Fills the record from the library; true on success.
    static bool apiGetUserInfo(QByteArray token, UserInfo* info);
    static void registerInstallation(QByteArray token);

    bool event(QEvent* event) override;
    // When the next token attempt is due, in ms after the last re-arming;
    // -1 while none is due.
    int nextTickMs() const;

Q_SIGNALS:
    void sessionBad();
    void sessionGood(QByteArray token);
    void apiRequest(corvane::VoidFunc func, std::string filename, int linenumber);
    void cancelAllUploads();
    void requestForcedUpdate();
    void newUserInfo(UserInfo info);
    void requestUpdateUserInfo(int delayMs);

public Q_SLOTS:
    void updateUserInfo();
    void updateTick();
    void mainLoopInit();
    void doRequestUpdateUserInfo(int delayMs);
    void doUpdateUserInfo();

private:
    // Emits apiRequest from this object's thread; from a worker the call gets
    // there in a hand-over the thread checker sees (Qt copies a queued
    // signal's arguments where it cannot see them).
    void postApiRequest(corvane::VoidFunc func, const char* file, int line);
    void fetchUserInfo();
    void releaseWaitingCalls();
    void markInvalid(bool badLogin);

    mutable QMutex m_tokenLock;
    QByteArray m_sessionToken;
    QString m_email;
    QString m_password;
    bool m_sessionValid = false;
    const QByteArray m_applicationId;
    const QByteArray m_applicationKey;
    QTimer* m_tickTimer;
    QTimer* m_userInfoTimer;
    std::atomic<bool> m_lastAttemptGood { false };
    std::atomic<bool> m_registrationPending { false };
    corvane::QQueueTSW<corvane::VoidFunc> m_waiting;
    std::atomic<bool> m_tickPending { false };
};

} // namespace Draxle

#endif
