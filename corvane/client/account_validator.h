#ifndef CORVANE_ACCOUNT_VALIDATOR_H
#define CORVANE_ACCOUNT_VALIDATOR_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

namespace corvane {

class data_store;

// Checks an e-mail address and password against the service by asking the
// daemon to log in with them, and waits for the verdict: construction blocks
// the caller for at most kTimeoutMs while its thread's events keep running.
// Only the answer to this validator's own request counts; a late answer to
// an earlier attempt cannot validate a wrong password.
//
// The request id is drawn from the account file's counter; when that cannot be
// done (its lock fails on a full disk) the check goes on under a random id.
//
// Throws std::runtime_error("Timeout waiting for qv_draxle") when the daemon
// never answered a ping within the time, and std::runtime_error when a
// validation is started while another one of this thread is still waiting.
class account_validator : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 10000;
    static constexpr int kPingWaitMs = 100;

    account_validator(const QString& email, const QString& password, QObject* parent = nullptr);
    ~account_validator() override;

    bool isValid() const { return valid; }
    bool isWaiting() const { return waiting; }
    QByteArray requestId() const { return m_requestId; }

    // 5 to 15 characters (UTF-16 code units).
    static bool validPasswordLength(const QString& password);

public Q_SLOTS:
    void proc_login_attempt_outcome(QByteArray reqID, int failed);

private:
    void validate(const QString& email, const QString& password);

    std::shared_ptr<data_store> m_store;
    bool valid = false;
    bool waiting = true;
    bool daemonReached = false;
    QByteArray m_requestId;
};

} // namespace corvane

#endif
