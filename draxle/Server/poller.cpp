/*
 * Turns each finished upload into polls, handed out as functions through the apiRequest signal. A
 * decided answer or a passed cut-off is announced by signal from the poller's own thread, while an
 * undecided entry goes into a locked list that a timer hands out again. Each entry carries the
 * stamp of its batch, by which a poll notices that the batch has finished and ends quietly.
 */
#include "draxle/Server/poller.h"

#include "draxle/Server/apirequests.h"
#include "quovra-binding/quovraapi.h"
#include "draxle/Server/sessiontokenmaintainer.h"
#include "corvane/runtime/threadsanitizer.h"

#include <chrono>
#include <QMutexLocker>
#include <QTimer>

namespace Draxle {

upload_error_t pollRefusalCode(int result)
{
    switch (result) {
    case QVAPI_POLL_TOO_LARGE: return UPLOAD_ERROR_API_FILE_TOO_LARGE;
    case QVAPI_POLL_TOO_SMALL: return UPLOAD_ERROR_API_FILE_TOO_SMALL;
    case QVAPI_POLL_VIRUS: return UPLOAD_ERROR_API_VIRUS_FOUND;
    case QVAPI_POLL_SERVER_ERROR:
    case QVAPI_POLL_SERVER_ERROR_2: return UPLOAD_ERROR_API_SERVER_ERROR;
    case QVAPI_POLL_ALREADY_UPLOADED: return UPLOAD_ERROR_API_FILE_ALREADY_UPLOADED;
    default: break;
    }
    // Reached only by codes not named above, so a named code keeps its own error even if it lies
    // beyond this bound.
    if (result >= QVAPI_POLL_REJECTED_FROM)
        return UPLOAD_ERROR_API_REJECTED_FILE;
    return UPLOAD_ERROR_API_FILE_CORRUPTION; // 3, 4, 6 to 10
}

qint64 Poller::nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Poller::Poller(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    // doPoll starts the timer again after handing out the list, so the second is counted from the
    // end of a round and rounds never pile up.
    m_timer->setSingleShot(true);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &Poller::doPoll);
    m_timer->start();
}

Poller::~Poller() = default;

int Poller::pendingCount() const
{
    QMutexLocker lock(&m_lock);
    return int(m_pending.size());
}

corvane::VoidFunc Poller::bind(const Entry& entry)
{
    // The entry is copied into the function, but the poller is held by bare pointer, so it must
    // outlive every function still queued.
    return [this, entry] { poll(entry); };
}

void Poller::pollUpload(QByteArray id, QString filepath, QByteArray uploadKey, qint64 cutOffMs,
                        Draxle::upload_error_t nonFatalStatus)
{
    Entry e;
    e.id = id;
    e.filePath = filepath;
    e.uploadKey = uploadKey;
    e.cutOffMs = cutOffMs;
    e.nonFatalStatus = nonFatalStatus;
    // Taken when the upload is accepted, not when it is polled, so that a later batch under the
    // same id is not mistaken for this one.
    e.stamp = m_generations.stamp(id);
    Q_EMIT apiRequest(bind(e), "poller", __LINE__);
}

void Poller::batchFinished(QByteArray id)
{
    m_generations.finish(id);
}

void Poller::doPoll()
{
    QList<Entry> due;
    {
        QMutexLocker lock(&m_lock);
        // The swap empties the list under the lock and leaves the emits outside it. poll takes the
        // same lock and would deadlock if a receiver ran it directly within the emit.
        due.swap(m_pending);
    }
    for (const Entry& e : due)
        Q_EMIT apiRequest(bind(e), "poller", __LINE__);
    m_timer->start();
}

// Outcomes are announced from the poller's own thread, where its receivers
// live: emitted on the API worker, Qt would copy the arguments for them after
// the emission, a hand-over the thread checker cannot follow.
void Poller::announceComplete(QByteArray id, QString filePath, upload_status_t status, upload_error_t error,
                              QByteArray quickKey)
{
    corvane::invokeMethodSeen(this, [this, id, filePath, status, error, quickKey] {
        Q_EMIT pollFileComplete(id, filePath, status, error, quickKey);
    });
}

void Poller::poll(const Entry& entry)
{
    if (!m_generations.isCurrent(entry.id, entry.stamp)) {
        m_generations.done(entry.id, entry.stamp);
        return;
    }
    SessionTokenMaintainer* session = SessionTokenMaintainer::instance();
    if (!session)
        return;
    if (!session->isSessionValid()) {
        // The entry is queued with its old stamp, so the batch check above runs again once the
        // session is good.
        session->queueUntilSessionGood(bind(entry));
        return;
    }
    const QByteArray token = session->sessionToken();
    char* key = nullptr;
    const ConnectionMaintainer::Stamp started = ConnectionMaintainer::stamp();
    const int result = QuovraAPI::poll_quickkey(token.constData(), entry.uploadKey.constData(), &key);
    QByteArray quickKey;
    // Copied before api_free releases the buffer; freeing ahead of the result checks covers every
    // return below.
    if (key)
        quickKey = QByteArray(key);
    QuovraAPI::api_free(key);

    reportApiResult(result, started);

    if (result == 0) {
        if (quickKey.isEmpty()) {
            // A confirmation without a key cannot be linked or listed: it is
            // a failure of the service's answer, never a success.
            m_generations.done(entry.id, entry.stamp);
            announceComplete(entry.id, entry.filePath, UPLOAD_STATUS_ERROR, UPLOAD_ERROR_API_RESPONSE_FAILURE,
                             QByteArray());
            return;
        }
        m_generations.done(entry.id, entry.stamp);
        // The stored status is passed on with the success, so a complete file may still carry an
        // error code.
        announceComplete(entry.id, entry.filePath, UPLOAD_STATUS_COMPLETE, entry.nonFatalStatus, quickKey);
        return;
    }
    if (result > 0) {
        m_generations.done(entry.id, entry.stamp);
        announceComplete(entry.id, entry.filePath, UPLOAD_STATUS_ERROR, pollRefusalCode(result), QByteArray());
        return;
    }
    // Only negative results get here. The cut-off is checked after asking, so even a late entry
    // gets this poll. With a cut-off of 5000, the entry is tried again at 5000 and times out at
    // 5001.
    if (entry.cutOffMs < nowMs()) {
        m_generations.done(entry.id, entry.stamp);
        corvane::invokeMethodSeen(this, [this, id = entry.id, path = entry.filePath] {
            Q_EMIT pollFileTimeout(id, path, UPLOAD_ERROR_TIMED_OUT);
        });
        return;
    }
    // The entry is not marked done: it stays open under its stamp until doPoll hands it out again.
    QMutexLocker lock(&m_lock);
    m_pending.append(entry);
}

} // namespace Draxle
