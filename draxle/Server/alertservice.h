#ifndef DRAXLE_ALERTSERVICE_H
#define DRAXLE_ALERTSERVICE_H

#include "corvane/draxle/batchuploadprogress.h"
#include "corvane/draxle/enums.h"
#include "corvane/draxle/fileuploadlist.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

namespace Draxle {

// One subscriber: the alert kinds it asked for and its counted send failures.
struct AlertSubscription {
    int mask = 0;
    int failures = 0;
};

// The client programs that want to hear from the daemon, the session status
// bits and the activity state they watch, and the fan-out of daemon events to
// them as alert messages.
//
// Locks: the session mutex, then the subscriber mutex inside it. Session
// alerts leave while the session mutex is held, so they keep the order of the
// changes; the sends themselves only queue (RequestHandler), so holding the
// mutex never waits on a client.
class AlertService : public QObject {
    Q_OBJECT
public:
    explicit AlertService(QObject* parent = nullptr);
    ~AlertService() override;

    static AlertService* instance();

    void registerSubscriber(QByteArray replyQueue, int mask);
    void unregisterSubscriber(QByteArray replyQueue);
    // A subscriber whose queue is gone (its program ended, or died and left
    // the queue behind): its subscription ends. A queue that is only full
    // never ends one. Any thread.
    void dropSubscriber(QByteArray replyQueue);

    // Any thread.
    void setSessionStatusBits(int bits);
    void clearSessionStatusBits(int bits);
    int sessionStatus() const;
    int activityState() const { return m_activityState; }

    QList<QByteArray> subscribersFor(int bit) const;
    int subscriberCount() const;
    void noteSendFailure(const QByteArray& replyQueue);

public Q_SLOTS:
    void batchUploadIncoming(QByteArray batchId, QString fileId, corvane::md_upload_origin_t origin);
    void batchUploadInitialized(QByteArray batchId, QString fileId, int totalFilesInBatch, qint64 totalBytesInBatch);
    void batchUploadProgress(Draxle::BatchUploadProgress progress);
    void batchUploadComplete(QByteArray batchId, QString fileId, QByteArray uploadViewUrl, int totalFilesUploaded,
                             int totalFilesFailed, int totalFilesCanceled, int totalFilesIgnored,
                             QString baseUploadPath, Draxle::FileUploadList fileUploadList,
                             corvane::md_upload_origin_t origin);
    void recommendBatchPromotion(QByteArray batchId, qint64 batchSize, qint64 remainingUploadsSize);
    void currentBatchIdAlert(QByteArray batchId);
    void fileUploadProgress(QByteArray id, QString filePath, qint64 fileSize, qint64 bytesWritten);
    void fileUploadComplete(QByteArray id, QString filePath, QByteArray uploadKey, Draxle::upload_error_t fileStatus);
    void fileUploadError(QByteArray id, QString filePath, Draxle::upload_error_t errorStatus);

    void reportActivity(QByteArray id);
    void reportIdle(QByteArray id);
    void setCancelState(QByteArray id);
    void setPauseState(bool isPaused);

private:
    void changeSessionStatus(int newValue);
    void recomputeActivityState();
    template <typename Send> void fanOut(int bit, Send send);

    QHash<QByteArray, AlertSubscription> m_subscriptions;
    mutable QMutex m_subscriberMutex;
    int m_sessionStatus = 0;
    mutable QMutex m_sessionMutex;
    QHash<QByteArray, int> m_activity; // main thread only
    int m_activityState = 0; // main thread only
};

} // namespace Draxle

#endif
