/*
 * Keeps a session token for the service fresh and holds back calls that need one until it is
 * there. A single-shot timer drives the cycle: a tick posts getTokenFromAPI through the apiRequest
 * signal, its outcome is stored, and an event posted back to this object sets the timer for the
 * next tick. A token that makes the session good announces it and releases the waiting calls; a
 * session found invalid asks for a new token at once. User details are fetched alongside, with
 * their own daily timer and a short retry. The account, the token and its validity are shared
 * between threads and are read and written under m_tokenLock.
 */
#include "draxle/Server/sessiontokenmaintainer.h"

#include "corvane/draxle/enums.h"
#include "corvane/log/log.h"
#include "corvane/settings/machineidentity.h"
#include "corvane/log/serialwriter.h"
#include "corvane/runtime/threadsanitizer.h"
#include "corvane/version.h"
#include "draxle/Server/alertservice.h"
#include "draxle/Server/apirequests.h"
#include "draxle/Server/connectionmaintainer.h"
#include "corvane/settings/servicehost.h"
#include "quovra-binding/quovraapi.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <boost/bind/bind.hpp>

namespace Draxle {

namespace {
SessionTokenMaintainer* s_instance = nullptr;
// A good token is renewed after 8 minutes and a failed attempt repeated after 10 seconds; user
// details are retried after 5 seconds and refreshed every 24 hours.
constexpr int RenewAfterGoodMs = 480000;
constexpr int RetryAfterFailureMs = 10000;
constexpr int UserInfoRetryMs = 5000;
constexpr int UserInfoPeriodMs = 86400000;

// Takes ownership of a string the library allocated: the text is copied before the library's own
// api_free releases it, so the pointer must not be used afterwards. Null gives a null QString.
QString takeText(char* text)
{
    if (!text)
        return QString();
    QString result = QString::fromUtf8(text);
    QuovraAPI::api_free(text);
    return result;
}
}

SessionTokenMaintainer::SessionTokenMaintainer(QString email, QString password, QByteArray applicationId,
                                               QByteArray applicationKey, QObject* parent)
    : QObject(parent)
    , m_email(email)
    , m_password(password)
    , m_applicationId(applicationId)
    , m_applicationKey(applicationKey)
    , m_tickTimer(new QTimer(this))
    , m_userInfoTimer(new QTimer(this))
{
    // Only a start without any stored account leaves a registration to be made; the first token
    // stored later triggers it.
    m_registrationPending = email.isEmpty() && password.isEmpty();

    m_tickTimer->setSingleShot(true);
    // A zero interval fires once the event loop runs. Signals emitted from the constructor itself
    // would be lost, as nobody outside can have connected to them yet.
    m_tickTimer->setInterval(0);
    connect(m_tickTimer, &QTimer::timeout, this, &SessionTokenMaintainer::mainLoopInit);
    m_tickTimer->start();

    connect(this, &SessionTokenMaintainer::requestForcedUpdate, this, &SessionTokenMaintainer::updateTick);
    connect(this, &SessionTokenMaintainer::requestUpdateUserInfo, this,
            &SessionTokenMaintainer::doRequestUpdateUserInfo);

    m_userInfoTimer->setSingleShot(false);
    m_userInfoTimer->setInterval(UserInfoPeriodMs);
    connect(m_userInfoTimer, &QTimer::timeout, this, &SessionTokenMaintainer::doUpdateUserInfo);
    m_userInfoTimer->start();

    s_instance = this;
}

SessionTokenMaintainer::~SessionTokenMaintainer()
{
    // If a newer instance has registered itself meanwhile, its pointer is left alone.
    if (s_instance == this)
        s_instance = nullptr;
}

SessionTokenMaintainer* SessionTokenMaintainer::instance()
{
    return s_instance;
}

bool SessionTokenMaintainer::isSessionValid() const
{
    QMutexLocker lock(&m_tokenLock);
    return m_sessionValid;
}

// Returns the last token stored, even after the session was found invalid, because invalidation
// clears only the flag. Use isSessionValid to learn whether it still counts.
QByteArray SessionTokenMaintainer::sessionToken() const
{
    QMutexLocker lock(&m_tokenLock);
    return m_sessionToken;
}

// Hands the call over to be run once the session is good. With a good session it still passes
// through the queue, but is posted at once; an empty call is dropped.
void SessionTokenMaintainer::queueUntilSessionGood(corvane::VoidFunc call)
{
    if (call.empty())
        return;
    m_waiting.push(call);
    // A token may have arrived between the caller's check and this push; then
    // nothing would release the call until the next change of session.
    if (isSessionValid())
        releaseWaitingCalls();
}

// Emits apiRequest from this object's thread, whichever thread asks. Only the pointer to the file
// name is captured, so it must outlive the hand-over, as a __FILE__ literal does.
void SessionTokenMaintainer::postApiRequest(corvane::VoidFunc func, const char* file, int line)
{
    corvane::runInThreadOf(this, [this, func = std::move(func), file, line] { Q_EMIT apiRequest(func, file, line); });
}

void SessionTokenMaintainer::releaseWaitingCalls()
{
    m_waiting.drain([this](const corvane::VoidFunc& call) { postApiRequest(call, __FILE__, __LINE__); });
}

// Marks the session bad and asks for a new token straight away. The stored token stays, which is
// why storeSessionToken must also accept the same token again.
void SessionTokenMaintainer::invalidateSession()
{
    {
        QMutexLocker lock(&m_tokenLock);
        // When several calls fail on the same token, the first one gets past this check; the
        // others neither repeat sessionBad nor force another update.
        if (!m_sessionValid)
            return;
        m_sessionValid = false;
        if (AlertService* alerts = AlertService::instance())
            alerts->setSessionStatusBits(DRAXLE_STATUS_INVALID_SESSION);
    }
    // Emitted outside the token lock: a receiver in this thread may ask for
    // the session state, and the lock is not recursive.
    Q_EMIT sessionBad();
    Q_EMIT requestForcedUpdate();
}

// Unlike invalidateSession, this asks for no new token and reports even if the session was already
// bad. It serves the case where no log-in can be attempted, so a forced update would only end up
// here again.
void SessionTokenMaintainer::markInvalid(bool badLogin)
{
    {
        QMutexLocker lock(&m_tokenLock);
        m_sessionValid = false;
        if (AlertService* alerts = AlertService::instance())
            alerts->setSessionStatusBits(DRAXLE_STATUS_INVALID_SESSION);
    }
    Q_EMIT sessionBad();
    if (badLogin) {
        if (AlertService* alerts = AlertService::instance())
            alerts->setSessionStatusBits(DRAXLE_STATUS_BAD_LOGIN);
    }
}

// Makes one blocking log-in attempt in the calling thread and returns the library's result, 0 for
// success. Ticks pass reportFailure as true; relogin passes false, since its caller gets the code
// directly.
int SessionTokenMaintainer::getTokenFromAPI(SessionTokenMaintainer* maintainer, bool reportFailure)
{
    // Cleared before the request rather than after it, so an update asked for while this one is
    // under way is posted and not swallowed.
    maintainer->m_tickPending = false;
    QString email;
    QString password;
    {
        QMutexLocker lock(&maintainer->m_tokenLock);
        email = maintainer->m_email;
        password = maintainer->m_password;
    }

    if (email.isEmpty() || password.isEmpty()) {
        corvane::log::info(QStringLiteral("Empty email or password in getTokenFromAPI"));
        // With no account stored (a first run, a log-out) nobody asked for a
        // log-in: the session is simply not there, and no failure of one is
        // reported. Half an account is one that cannot log in.
        if (reportFailure)
            maintainer->markInvalid(!(email.isEmpty() && password.isEmpty()));
        // No rearm event is posted here, so the timer stays idle: without a complete account,
        // ticking resumes only through a relogin or a forced update.
        return -1;
    }

    char* token = nullptr;
    // The converted bytes are kept in named variables because the library receives bare pointers
    // into them for the length of the call.
    const QByteArray emailBytes = email.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    // Taken before the call, so both reports below carry the moment the request began, not the
    // moment it ended.
    const ConnectionMaintainer::Stamp started = ConnectionMaintainer::stamp();
    const int result = QuovraAPI::get_session_token(emailBytes.constData(), passwordBytes.constData(),
                                                    maintainer->m_applicationId.constData(),
                                                    maintainer->m_applicationKey.constData(), &token);
    const QByteArray returned = token ? QByteArray(token) : QByteArray();
    if (token)
        QuovraAPI::api_free(token);

    bool good = false;
    // Only -2 counts as no connection. Any other result, a refused log-in included, shows that the
    // service answered.
    if (result == -2) {
        if (ConnectionMaintainer* connection = ConnectionMaintainer::instance())
            connection->reportNoConnection(started);
    } else {
        if (ConnectionMaintainer* connection = ConnectionMaintainer::instance())
            connection->reportAnswered(started);
        if (result == 0) {
            maintainer->storeSessionToken(returned);
            // storeSessionToken clears these bits only when the session becomes good; here they
            // are cleared on every success, also when an unchanged token was still valid.
            if (AlertService* alerts = AlertService::instance())
                alerts->clearSessionStatusBits(DRAXLE_STATUS_BAD_LOGIN | DRAXLE_STATUS_INVALID_SESSION);
            good = true;
        }
    }

    if (result != 0) {
        // On failure the library's text is its error text, never the token.
        const QString text = QString::fromUtf8(returned);
        corvane::log::info(QStringLiteral("Unable to retrieve session token"), QString::number(result) + text);
        // The results -1, -2 and -3 get just the info line above. Another code, say 7, is also
        // written as a record to the debug log, but not for a relogin.
        if (reportFailure && result != -1 && result != -2 && result != -3) {
            corvane::log::SerialWriter writer(corvane::log::DEBUG_LOG);
            corvane::log::record_t record;
            record.insert(corvane::log::FIELD_MESSAGE, QString::number(result));
            record.insert(corvane::log::FIELD_DESCRIPTION,
                          QStringLiteral("API get_session_token unhandled error code"));
            record.insert(corvane::log::FIELD_TOOLTIP, text);
            writer.write(corvane::log::LEVEL_INFO, record, true);
        }
    }

    // Must be set before the event is posted, because event() reads it to choose the delay.
    maintainer->m_lastAttemptGood = good;
    // A QTimer may be started only in its own thread and this usually runs in a worker, so the
    // restart travels as an event.
    corvane::postEventSeen(maintainer, new QEvent(static_cast<QEvent::Type>(RearmEventType)));
    return result;
}

// Signals and releases waiting calls only when the session turns good: on a different token, or on
// the same one after an invalidation. A renewal that returns the same, still valid token changes
// nothing.
void SessionTokenMaintainer::storeSessionToken(QByteArray token)
{
    bool becameGood = false;
    {
        QMutexLocker lock(&m_tokenLock);
        if (token != m_sessionToken) {
            m_sessionToken = token;
            m_sessionValid = true;
            becameGood = true;
        } else if (!m_sessionValid && !token.isEmpty()) {
            // The service handed back the token it had before the session was
            // found invalid: the session is good again all the same, and the
            // calls waiting for it must run.
            m_sessionValid = true;
            becameGood = true;
        }
    }
    // Done after the lock is released, since receivers and released calls may ask for the token
    // themselves.
    if (becameGood) {
        Q_EMIT sessionGood(token);
        if (AlertService* alerts = AlertService::instance())
            alerts->clearSessionStatusBits(DRAXLE_STATUS_BAD_LOGIN | DRAXLE_STATUS_INVALID_SESSION);
        releaseWaitingCalls();
    }
    // The exchange lets a single caller see true, so the installation is registered at most once
    // in this object's life.
    if (m_registrationPending.exchange(false))
        postApiRequest(boost::bind(&SessionTokenMaintainer::registerInstallation, token), __FILE__, __LINE__);
}

// Replaces the stored account and logs in at once, blocking the caller. A changed password for the
// same email leaves uploads running; a different email cancels them and has the user details
// fetched anew.
int SessionTokenMaintainer::relogin(QString email, QString password)
{
    bool newAccount = false;
    {
        QMutexLocker lock(&m_tokenLock);
        if (email != m_email) {
            m_email = email;
            newAccount = true;
        }
        m_password = password;
    }
    if (newAccount) {
        Q_EMIT cancelAllUploads();
        postApiRequest(boost::bind(&SessionTokenMaintainer::fetchUserInfo, this), __FILE__, __LINE__);
    }
    return getTokenFromAPI(this, false);
}

void SessionTokenMaintainer::updateTick()
{
    // Drops the tick if a posted request has not started yet, so a burst of forced updates leads
    // to one log-in, not a pile of them.
    bool expected = false;
    if (!m_tickPending.compare_exchange_strong(expected, true))
        return;
    postApiRequest(boost::bind(&SessionTokenMaintainer::getTokenFromAPI, this, true), __FILE__, __LINE__);
}

// Runs once, on the first pass of the event loop. The timer is then rewired to updateTick; were
// this slot left connected, every later tick would add another connection and another user info
// request.
void SessionTokenMaintainer::mainLoopInit()
{
    disconnect(m_tickTimer, &QTimer::timeout, this, &SessionTokenMaintainer::mainLoopInit);
    connect(m_tickTimer, &QTimer::timeout, this, &SessionTokenMaintainer::updateTick);
    updateTick();
    postApiRequest(boost::bind(&SessionTokenMaintainer::fetchUserInfo, this), __FILE__, __LINE__);
}

void SessionTokenMaintainer::updateUserInfo()
{
    // The batch scheduler calls this directly in the main thread; the library
    // call must never block the main thread, so it goes to a worker.
    if (QThread::currentThread() == thread()) {
        doUpdateUserInfo();
        return;
    }
    fetchUserInfo();
}

// Blocking, so meant for a worker. Without a token, or when the request fails, it asks for a retry
// by signal, which brings the delay timer into this object's thread.
void SessionTokenMaintainer::fetchUserInfo()
{
    const QByteArray token = sessionToken();
    if (token.isEmpty()) {
        Q_EMIT requestUpdateUserInfo(UserInfoRetryMs);
        return;
    }
    UserInfo info;
    if (!apiGetUserInfo(token, &info)) {
        Q_EMIT requestUpdateUserInfo(UserInfoRetryMs);
        return;
    }
    // Emitted from the main thread, where the receivers live: the details
    // reach them in a hand-over the thread checker sees.
    corvane::invokeMethodSeen(this, [this, info] { Q_EMIT newUserInfo(info); });
}

// A delay below 1 posts the request immediately; 5000 posts it five seconds later.
void SessionTokenMaintainer::doRequestUpdateUserInfo(int delayMs)
{
    if (delayMs < 1)
        doUpdateUserInfo();
    else
        QTimer::singleShot(delayMs, this, &SessionTokenMaintainer::doUpdateUserInfo);
}

void SessionTokenMaintainer::doUpdateUserInfo()
{
    postApiRequest(boost::bind(&SessionTokenMaintainer::fetchUserInfo, this), __FILE__, __LINE__);
}

// Fills info from the service and returns whether that worked. On failure info is reset to its
// defaults first, yet text and date are still taken over if the library supplied them.
bool SessionTokenMaintainer::apiGetUserInfo(QByteArray token, UserInfo* info)
{
    int pro = 0;
    // Starting at -1 makes a limit the library does not fill in count as not given, which selects
    // the default maximum below.
    long long secondSize = -1;
    long long accountLimit = -1;
    long long fourth = 0;
    char* text = nullptr;
    char* date = nullptr;
    char* further = nullptr;
    const int result = QuovraAPI::get_user_info(token.constData(), &pro, &secondSize, &accountLimit, &fourth, &text,
                                                &date, &further);
    if (result == 0) {
        info->accountLevel = UserInfo::LevelNonPro;
        if (accountLimit < 0) {
            info->maxFileSize = UserInfo::DefaultMaxFileSize;
        } else {
            info->maxFileSize = accountLimit;
            // A pro account gets at least ProMaxFileSize: a limit of 1 is raised to it as
            // LevelPro, while one at or above it is kept as LevelProOwnLimit. Other accounts keep
            // their limit as given.
            if (pro != 0) {
                if (accountLimit >= UserInfo::ProMaxFileSize) {
                    info->accountLevel = UserInfo::LevelProOwnLimit;
                } else {
                    info->accountLevel = UserInfo::LevelPro;
                    info->maxFileSize = UserInfo::ProMaxFileSize;
                }
            }
        }
        info->secondSize = secondSize;
    } else {
        *info = UserInfo();
    }
    if (text)
        info->text = takeText(text);
    // Text that is not an ISO date gives an invalid QDate.
    if (date)
        info->date = QDate::fromString(takeText(date), Qt::ISODate);
    // Not read, but it belongs to the caller and has to be released like the others.
    if (further)
        QuovraAPI::api_free(further);
    return result == 0;
}

void SessionTokenMaintainer::registerInstallation(QByteArray token)
{
    QByteArray uniqueId;
    // Keeps ASCII letters and digits only, so 00:1a:2b becomes 001a2b and can go into the URL
    // without percent encoding.
    for (char c : corvane::machineAddressText()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            uniqueId.append(c);
    }
    const QByteArray url = QByteArray("https://") + corvane::updateServerHost().toLatin1() + "/software/register.php"
        + "?session_token=" + percentEncode(token) + "&system=linux"
        + "&os_version=" + percentEncode(corvane::systemDescription()) + "&unique_id=" + uniqueId
        + "&app_version=" + percentEncode(QByteArray(QV_VERSION_STRING));
    char* body = nullptr;
    long length = 0;
    // The answer is not evaluated; the body is received only to be freed.
    QuovraAPI::get_response_from_url(url.constData(), nullptr, 0, &body, &length, 0);
    if (body)
        QuovraAPI::api_free(body);
}

// Gives the full interval of the running timer, not the time left. It is -1 while no tick is
// scheduled, for example during a tick's request.
int SessionTokenMaintainer::nextTickMs() const
{
    return m_tickTimer->isActive() ? m_tickTimer->interval() : -1;
}

bool SessionTokenMaintainer::event(QEvent* event)
{
    if (event->type() == static_cast<QEvent::Type>(RearmEventType)) {
        // Restarting replaces a tick that is still scheduled, so after a relogin the delay counts
        // from that attempt.
        m_tickTimer->start(m_lastAttemptGood ? RenewAfterGoodMs : RetryAfterFailureMs);
        return true;
    }
    return QObject::event(event);
}

} // namespace Draxle
