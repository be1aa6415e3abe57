#include "corvane/client/account_validator.h"

#include "corvane/ipc/communication.h"
#include "corvane/settings/data_store.h"
#include "corvane/draxle/communication.h"
#include "corvane/log/log.h"
#include "corvane/settings/registry.h"
#include "corvane/log/serialwriter.h"
#include "corvane/client/warningsystem.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <stdexcept>

namespace corvane {

namespace {

// The wait below runs the caller's event loop; a second validation started
// from an event handled there would nest another wait inside it.
thread_local bool validationRunning = false;

} // namespace

account_validator::account_validator(const QString& email, const QString& password, QObject* parent)
    : QObject(parent)
{
    if (validationRunning)
        throw std::runtime_error("Account validation already in progress");
    validationRunning = true;
    struct Done {
        ~Done() { validationRunning = false; }
    } done;
    validate(email, password);
}

account_validator::~account_validator() = default;

bool account_validator::validPasswordLength(const QString& password)
{
    return password.size() >= 5 && password.size() <= 15;
}

void account_validator::proc_login_attempt_outcome(QByteArray reqID, int failed)
{
    if (reqID != m_requestId)
        return;
    waiting = false;
    if (failed == 0)
        valid = true;
}

void account_validator::validate(const QString& email, const QString& password)
{
    const QString path = registry().get_user_data_path() + QStringLiteral("/.datastore");
    try {
        m_store = std::make_shared<data_store>(path.toStdString(), false);
        m_requestId = m_store->nextUploadRequestId();
    } catch (const std::exception& e) {
        // The account file's lock could not be had (its lock file cannot be made on a
        // full disk): the check does not need the counter, only an id of its own.
        log::warning(QStringLiteral("Account check: the datastore's lock failed"), QString::fromLocal8Bit(e.what()),
                     log::SerialWriter::DefaultLogfile);
    }
    if (m_requestId.isEmpty()) {
        // No number drawn (the lock failed, or the account file could not be written):
        // a random id, which no earlier attempt's late answer can carry.
        m_requestId = Communication::createRandomId(8);
    }

    Communication* endpoint = Communication::instance(LISTENER_ANONYMOUS);
    Draxle::Communication daemon(endpoint);
    connect(&daemon, &Draxle::Communication::reponseLogin, this, &account_validator::proc_login_attempt_outcome);
    daemon.relogin(m_requestId, email, password, false);

    const QByteArray pingId = Communication::createRandomId(8);
    // A monotonic clock: the bound holds across midnight and clock changes.
    QElapsedTimer clock;
    clock.start();
    if (!daemonReached)
        daemonReached = endpoint->ping(LISTENER_DRAXLE, pingId, true, kPingWaitMs);
    while (!clock.hasExpired(kTimeoutMs) && waiting) {
        if (!daemonReached)
            daemonReached = endpoint->ping(LISTENER_DRAXLE, pingId, true, kPingWaitMs);
        // Up to one tick of events; an answer ends the tick at once.
        QEventLoop tick;
        QTimer::singleShot(kPingWaitMs, &tick, &QEventLoop::quit);
        connect(&daemon, &Draxle::Communication::reponseLogin, &tick, &QEventLoop::quit);
        tick.exec();
    }

    if (daemonReached && warning_system)
        warning_system->removeProblem(WarningSystem::PROBLEM_VALIDATION_TIMEOUT);
    if (waiting && !daemonReached) {
        if (warning_system) {
            warning_system->addProblem(WarningSystem::PROBLEM_VALIDATION_TIMEOUT, QStringLiteral("Timed Out"),
                                       QStringLiteral("Account validation timed out."), QString());
        }
        log::error(QStringLiteral("Account validation timed out"), QString(), log::SerialWriter::DefaultLogfile);
        throw std::runtime_error("Timeout waiting for qv_draxle");
    }
}

} // namespace corvane
