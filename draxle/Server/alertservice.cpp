/*
 * Keeps a table of reply queues with the alert kinds each asked for, and turns daemon events into
 * one message per interested queue. Most slots only pass their arguments to fanOut(), which picks
 * the queues by mask bit, sends through RequestHandler and counts failures. Session status and
 * activity state are also stored here, so that alerts go out only on a real change and a new
 * subscriber can be told the current values. The subscriber mutex guards the table and the session
 * mutex the status bits; the activity map has no lock and belongs to the main thread.
 */
#include "draxle/Server/alertservice.h"

#include "draxle/Server/requesthandler.h"

#include <QMutexLocker>

namespace Draxle {

namespace {
AlertService* s_instance = nullptr;
// Shares the m_activity map with the batch ids, so that pausing and uploading are weighed together
// in recomputeActivityState().
const QByteArray PausedKey("paused");
constexpr int MaxCountedFailures = 9;
}

AlertService::AlertService(QObject* parent)
    : QObject(parent)
{
    s_instance = this;
}

AlertService::~AlertService()
{
    // Clears the pointer only if it still names this object, so destroying an older service does
    // not unregister a newer one.
    if (s_instance == this)
        s_instance = nullptr;
}

AlertService* AlertService::instance()
{
    return s_instance;
}

void AlertService::registerSubscriber(QByteArray replyQueue, int mask)
{
    {
        QMutexLocker lock(&m_subscriberMutex);
        // Creates the entry or reuses it: registering again replaces the mask and sets the failure
        // count back to 0.
        AlertSubscription& subscription = m_subscriptions[replyQueue];
        subscription.mask = mask;
        subscription.failures = 0;
    }
    // The subscriber mutex is released by now. Taking the session mutex while still holding it
    // would reverse the lock order used by changeSessionStatus() and could deadlock.
    RequestHandler* handler = RequestHandler::instance();
    if (!handler)
        return;
    if (mask & ALERT_TYPE_SESSION) {
        // The lock is held during the send, so a later status change cannot get its alert out
        // ahead of this older value.
        QMutexLocker lock(&m_sessionMutex);
        handler->sendSessionAlert(replyQueue, m_sessionStatus);
    }
    if (mask & ALERT_TYPE_UPLOAD_STATUS)
        handler->sendActivityAlert(replyQueue, m_activityState);
}

void AlertService::unregisterSubscriber(QByteArray replyQueue)
{
    QMutexLocker lock(&m_subscriberMutex);
    m_subscriptions.remove(replyQueue);
}

void AlertService::dropSubscriber(QByteArray replyQueue)
{
    QMutexLocker lock(&m_subscriberMutex);
    m_subscriptions.remove(replyQueue);
}

int AlertService::subscriberCount() const
{
    QMutexLocker lock(&m_subscriberMutex);
    return m_subscriptions.size();
}

QList<QByteArray> AlertService::subscribersFor(int bit) const
{
    QList<QByteArray> names;
    // Works on a copy of the names, so callers can send without holding the mutex.
    QMutexLocker lock(&m_subscriberMutex);
    for (auto it = m_subscriptions.cbegin(); it != m_subscriptions.cend(); ++it) {
        if (it.value().mask & bit)
            names.append(it.key());
    }
    return names;
}

void AlertService::noteSendFailure(const QByteArray& replyQueue)
{
    QMutexLocker lock(&m_subscriberMutex);
    auto it = m_subscriptions.find(replyQueue);
    if (it == m_subscriptions.end())
        return;
    // The tenth failure removes the subscriber: a count of 9 is still allowed, 10 is not. A
    // successful send does not lower the count.
    if (++it.value().failures > MaxCountedFailures)
        m_subscriptions.erase(it);
}

// Calls send once per interested queue and finishes before returning, which is why the slots may
// capture their arguments by reference. The subscriber mutex must not be held during the loop,
// because noteSendFailure() locks it again and QMutex is not recursive here. Without a handler,
// each name is counted as a failure.
template <typename Send> void AlertService::fanOut(int bit, Send send)
{
    RequestHandler* handler = RequestHandler::instance();
    const QList<QByteArray> names = subscribersFor(bit);
    for (const QByteArray& name : names) {
        if (!handler || !send(handler, name))
            noteSendFailure(name);
    }
}

void AlertService::setSessionStatusBits(int bits)
{
    QMutexLocker lock(&m_sessionMutex);
    // Setting bits that are already set changes nothing and sends nothing: 5 | 2 gives 7 and an
    // alert, 7 | 2 stays 7 and is silent.
    changeSessionStatus(m_sessionStatus | bits);
}

void AlertService::clearSessionStatusBits(int bits)
{
    QMutexLocker lock(&m_sessionMutex);
    changeSessionStatus(m_sessionStatus & ~bits);
}

void AlertService::changeSessionStatus(int newValue)
{
    // Called with the session mutex held, so alerts leave in the order of
    // the changes.
    if (newValue == m_sessionStatus)
        return;
    // Stored before the fan-out. The lambda carries its own copy of the value, and it must not
    // call sessionStatus(), which would lock the session mutex a second time.
    m_sessionStatus = newValue;
    fanOut(ALERT_TYPE_SESSION,
           [newValue](RequestHandler* h, const QByteArray& name) { return h->sendSessionAlert(name, newValue); });
}

int AlertService::sessionStatus() const
{
    QMutexLocker lock(&m_sessionMutex);
    return m_sessionStatus;
}

void AlertService::batchUploadIncoming(QByteArray batchId, QString fileId, corvane::md_upload_origin_t origin)
{
    // Comes first, so a change of the activity state is announced before the batch message.
    reportActivity(batchId);
    fanOut(ALERT_TYPE_BATCH_STATUS, [&](RequestHandler* h, const QByteArray& name) {
        return h->sendBatchUploadInitialize(name, batchId, fileId, int(origin));
    });
}

void AlertService::batchUploadInitialized(QByteArray batchId, QString fileId, int totalFilesInBatch,
                                          qint64 totalBytesInBatch)
{
    fanOut(ALERT_TYPE_BATCH_STATUS, [&](RequestHandler* h, const QByteArray& name) {
        return h->sendBatchUploadStart(name, batchId, fileId, totalFilesInBatch, totalBytesInBatch);
    });
}

void AlertService::batchUploadProgress(Draxle::BatchUploadProgress progress)
{
    fanOut(ALERT_TYPE_BATCH_STATUS,
           [&](RequestHandler* h, const QByteArray& name) { return h->sendBatchUploadProgress(name, progress); });
}

void AlertService::batchUploadComplete(QByteArray batchId, QString fileId, QByteArray uploadViewUrl,
                                       int totalFilesUploaded, int totalFilesFailed, int totalFilesCanceled,
                                       int totalFilesIgnored, QString baseUploadPath,
                                       Draxle::FileUploadList fileUploadList, corvane::md_upload_origin_t origin)
{
    // The batch leaves the activity map before the completion message goes out, so the state alert
    // comes first here too.
    reportIdle(batchId);
    fanOut(ALERT_TYPE_BATCH_STATUS, [&](RequestHandler* h, const QByteArray& name) {
        return h->sendBatchUploadComplete(name, batchId, fileId, uploadViewUrl, totalFilesUploaded, totalFilesFailed,
                                          totalFilesCanceled, totalFilesIgnored, baseUploadPath, fileUploadList,
                                          int(origin));
    });
}

void AlertService::recommendBatchPromotion(QByteArray batchId, qint64 batchSize, qint64 remainingUploadsSize)
{
    fanOut(ALERT_TYPE_BATCH_STATUS, [&](RequestHandler* h, const QByteArray& name) {
        return h->sendRecommendBatchPromotion(name, batchId, batchSize, remainingUploadsSize);
    });
}

void AlertService::currentBatchIdAlert(QByteArray batchId)
{
    fanOut(ALERT_TYPE_BATCH_STATUS,
           [&](RequestHandler* h, const QByteArray& name) { return h->sendCurrentBatchChange(name, batchId); });
}

void AlertService::fileUploadProgress(QByteArray id, QString filePath, qint64 fileSize, qint64 bytesWritten)
{
    fanOut(ALERT_TYPE_FILE_UPLOAD_DATA, [&](RequestHandler* h, const QByteArray& name) {
        return h->sendFileUploadProgress(name, id, filePath, fileSize, bytesWritten);
    });
}

void AlertService::fileUploadComplete(QByteArray id, QString filePath, QByteArray uploadKey,
                                      Draxle::upload_error_t fileStatus)
{
    fanOut(ALERT_TYPE_FILE_UPLOAD_DATA, [&](RequestHandler* h, const QByteArray& name) {
        return h->sendFileUploadComplete(name, id, filePath, uploadKey, int(fileStatus));
    });
}

void AlertService::fileUploadError(QByteArray id, QString filePath, Draxle::upload_error_t errorStatus)
{
    fanOut(ALERT_TYPE_FILE_UPLOAD_DATA, [&](RequestHandler* h, const QByteArray& name) {
        return h->sendFileUploadError(name, id, filePath, int(errorStatus));
    });
}

void AlertService::reportActivity(QByteArray id)
{
    // The map holds one entry per id, so reporting the same batch twice is still undone by a
    // single reportIdle().
    m_activity.insert(id, DRAXLE_UPLOADING);
    recomputeActivityState();
}

void AlertService::reportIdle(QByteArray id)
{
    m_activity.remove(id);
    recomputeActivityState();
}

void AlertService::setCancelState(QByteArray id)
{
    m_activity.remove(id);
    recomputeActivityState();
}

void AlertService::setPauseState(bool isPaused)
{
    if (isPaused)
        m_activity.insert(PausedKey, DRAXLE_PAUSED);
    else
        m_activity.remove(PausedKey);
    recomputeActivityState();
}

void AlertService::recomputeActivityState()
{
    // Combines the entries as bits, with paused outranking uploading. If two batches upload and
    // one ends, the state stays uploading; pausing then gives paused, and resuming brings
    // uploading back because the other batch's entry was kept.
    int all = 0;
    for (const int value : std::as_const(m_activity))
        all |= value;
    const int state
        = (all & DRAXLE_PAUSED) ? DRAXLE_PAUSED : ((all & DRAXLE_UPLOADING) ? DRAXLE_UPLOADING : DRAXLE_IDLE);
    if (state == m_activityState)
        return;
    m_activityState = state;
    fanOut(ALERT_TYPE_UPLOAD_STATUS,
           [state](RequestHandler* h, const QByteArray& name) { return h->sendActivityAlert(name, state); });
}

} // namespace Draxle
