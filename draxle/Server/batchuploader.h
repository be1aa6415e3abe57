#ifndef DRAXLE_BATCHUPLOADER_H
#define DRAXLE_BATCHUPLOADER_H

#include "corvane/draxle/batchuploadprogress.h"
#include "corvane/draxle/enums.h"
#include "corvane/draxle/fileuploadlist.h"
#include "corvane/files/nativefileinfo.h"
#include "corvane/runtime/voidfunc.h"
#include "draxle/Server/batchdata.h"
#include "draxle/Server/userinfo.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

class BandwidthAnalyzer;
#include "corvane/draxle/foldernode.h"

namespace Draxle {

// The daemon's batch scheduler. Upload requests become batches; their files
// are admitted (or ignored, or refused with a code), hashed, then handed out
// one batch at a time in queue order: files over 1024 bytes first to the
// upload by hash, the rest (and those the service did not have) one by one to
// the content uploader, whose uploads are then verified by polling. A batch
// completes with its share link and per-file results. Everything here runs in
// the main thread; workers report back by queued signals.
//
// Rule kept throughout: no sequence of requests, failures, pauses, promotions
// or cancels leaves a batch that never completes. A completed batch leaves
// the batch table and every worker forgets it at the same moment
// (batchFinished), so its id can start a new batch.
class BatchUploader : public QObject {
    Q_OBJECT
public:
    // The service and daemon calls the scheduler makes synchronously or on
    // the API workers. The defaults reach the daemon's single instances;
    // tests may replace them.
    struct ServiceCalls {
        std::function<bool()> probeConnectionNow;
        // Without waiting: `done` gets the outcome later, in this thread.
        // Used in place of probeConnectionNow when set.
        std::function<void(QObject* context, std::function<void(bool)> done)> probeConnection;
        std::function<void()> showFeatureUnavailable;
        // What the service says of a folder key: the library's result, and
        // on success the folder's key and name.
        struct FolderInfo {
            int result = -1;
            QByteArray folderKey;
            QByteArray name;
        };
        std::function<FolderInfo(const QByteArray& key)> folderInfo;
        std::function<int(const QString& name, const QByteArray& parent, QByteArray* folderKey, QByteArray* uploadKey,
                          QString* errorText)>
            createFolder;
        std::function<bool()> isSessionValid;
        std::function<void(corvane::VoidFunc)> queueUntilSessionGood;
        std::function<void()> invalidateSession;
        std::function<QString()> webHost;
    };

    explicit BatchUploader(QObject* parent = nullptr);
    ~BatchUploader() override;

    void setServiceCalls(const ServiceCalls& calls) { m_calls = calls; }
    ServiceCalls serviceCalls() const { return m_calls; }

    // For tests and diagnosis.
    BatchDataPtr batch(const QByteArray& batchId) const { return m_batches.value(batchId); }
    int batchCount() const { return int(m_batches.size()); }
    QList<QByteArray> orderIds() const;
    bool isPaused() const { return m_paused; }
    int handedOut() const { return m_handedOut; }

    // Cut-off of the verification of a file of this size, in milliseconds
    // after the upload's completion.
    static qint64 verificationWindowMs(qint64 size);

Q_SIGNALS:
    void batchUploadIncoming(QByteArray batchId, QString fileId, corvane::md_upload_origin_t origin);
    void batchUploadInitialized(QByteArray batchId, QString fileId, int batchSize, qint64 totalBytes);
    void hashFile(QByteArray batchId, QString path);
    void requestUserInfo();
    void folderCreated(int result, QByteArray batchId, QString dirPath, QString dirName, QByteArray folderKey,
                       QByteArray uploadKey, QString errorText, bool linked);
    void apiRequest(corvane::VoidFunc func, std::string filename, int linenumber);

    void currentBatchIdAlert(QByteArray batchId);
    void uploadByHash(QByteArray batchId, QString path, QByteArray hash, qint64 size, QByteArray folderKey);
    void uploadFile(QByteArray batchId, QString path, QByteArray folderKey, QByteArray hash);
    void verifyFile(QByteArray batchId, QString path, QByteArray uploadKey, qint64 cutOffMs,
                    Draxle::upload_error_t code);
    void alertfileUploadError(QByteArray batchId, QString path, Draxle::upload_error_t code);
    void batchUploadComplete(QByteArray batchId, QString fileId, QByteArray link, int uploaded, int failed,
                             int canceled, int ignored, QString rootPath, Draxle::FileUploadList files,
                             corvane::md_upload_origin_t origin);
    void unpauseFile(QByteArray batchId, QString path);

    void pauseFile(QByteArray batchId, QString path);
    void deleteHashingFile(QByteArray batchId, QString path);
    void deleteUploadingFile(QByteArray batchId, QString path);
    void batchUploadProgress(Draxle::BatchUploadProgress progress);
    void recommendBatchPromotion(QByteArray batchId, qint64 batchBytes, qint64 otherBytesLeft);
    // A new batch lifted a pause: whoever hears a user's resume (the alert
    // service, the throttle) must hear this one too, or the programs go on
    // showing a pause the scheduler no longer keeps.
    void pauseLiftedByNewBatch();

    // The batch completed: workers drop what they still hold for it, and
    // its id is free for a new batch.
    void batchFinished(QByteArray batchId);

public Q_SLOTS:
    void addUploadToBatch(QString path, QByteArray batchId, int batchSize, QByteArray folderKey,
                          corvane::md_upload_origin_t origin);
    void addUploadToBatch(QString path, QByteArray batchId, int batchSize, QByteArray folderKey);
    void folderCreateResponse(int result, QByteArray batchId, QString dirPath, QString dirName, QByteArray folderKey,
                              QByteArray uploadKey, QString errorText, bool linked);
    void receiveNewUserInfo(UserInfo info);
    void updateFolderList(QList<FolderNode*> folders);

    void hashComplete(QByteArray batchId, QString path, QByteArray hash);
    void hashError(QByteArray batchId, QString path, Draxle::upload_error_t code);
    void uploadByHashSuccess(QByteArray batchId, QString path, QByteArray quickKey, QByteArray, QByteArray);
    void uploadByHashFailure(QByteArray batchId, QString path, int code, QString text);
    void fileUploadProgress(QByteArray batchId, QString path, qint64 fileSize, qint64 bytesSent);
    void fileUploadComplete(QByteArray batchId, QString path, QByteArray uploadKey, Draxle::upload_error_t code);
    void fileUploadError(QByteArray batchId, QString path, Draxle::upload_error_t code);
    void filePollComplete(QByteArray batchId, QString path, Draxle::upload_status_t status, Draxle::upload_error_t code,
                          QByteArray quickKey);
    void pollFileTimeout(QByteArray batchId, QString path, Draxle::upload_error_t code);

    void setPauseState(bool pause);
    void resetBandwidth();
    void batchCanceled(QByteArray batchId);
    void cancelAllBatches();
    void batchPromotionRequested(QByteArray batchId);
    int reorderBatches(QList<QByteArray> batchIds);

private:
    void probeRule(int batchSize);
    // Where a request's files go, as found out once per batch and key.
    struct Destination {
        QByteArray uploadKey; // the files' destination
        QByteArray folderKey; // parent of the folders made for directories
        bool gone = false; // the service has no folder of that key
    };
    struct DestinationLookup {
        bool made = false; // the default folder had to be made
        bool defaultGone = false; // a default the user chose is gone
        int rc = -1; // result of making it
        Destination destination;
    };
    // Admits the request's path once its destination is known: at once, or
    // once the service was asked about the key on a worker. A batch's
    // requests are admitted in the order they came.
    void admitWhenDestinationKnown(const BatchDataPtr& batch, const corvane::NativeFileInfo& info,
                                   QByteArray folderKey);
    void serveWaitingRequests(const BatchDataPtr& batch);
    void lookUpDestination(const BatchDataPtr& batch, const QByteArray& key);
    void destinationFound(const BatchDataPtr& batch, const QByteArray& key, const DestinationLookup& lookup);
    void admitRequest(const BatchDataPtr& batch, const corvane::NativeFileInfo& info, const Destination& destination);
    void createFolderForDirectory(const QString& dirPath, const QByteArray& batchId, QByteArray parentKey,
                                  QByteArray uploadKey, bool linked, const QStringList& ancestors);
    void createFolderJob(QString dirPath, QString dirName, QByteArray parentKey, QByteArray uploadKey,
                         BatchDataPtr batch, bool linked);
    void listDirectory(const BatchDataPtr& batch, const QString& dirPath, const QByteArray& folderKey,
                       const QByteArray& uploadKey, const QStringList& ancestors, int failCode);
    void admitFile(const QByteArray& batchId, corvane::NativeFileInfo info, const QByteArray& folderKey, bool linked,
                   bool readmit = false, int failCode = 0);
    void ignoreRecord(const BatchDataPtr& batch, const FileRecord& record, bool readmit);
    void checkBatchInitialized(const QByteArray& batchId);
    bool waitsForService(const BatchDataPtr& batch) const;
    void joinQueue(const BatchDataPtr& batch);

    void scheduleNext();
    void retryOrFail(const BatchDataPtr& batch, FileRecord r, qint64 sent, qint64 size, int code);
    void checkBatchComplete(const QByteArray& batchId);
    void logUploadResult(const BatchDataPtr& batch, const FileRecord& r, int code);
    static int logLevelForUploadError(int code);

    void reportBatchBytes(const QByteArray& batchId, qint64 amount, qint64 failedAmount, bool hashed);
    void emitBatchProgress(const BatchDataPtr& batch);
    void recommendPromotionIfWorthwhile(const QByteArray& batchId);

    BatchDataPtr live(const QByteArray& batchId) const;
    // The batch, when it is still going, and in *record its file at that path
    // in that state; null when either is missing.
    BatchDataPtr liveRecord(const QByteArray& batchId, const QString& path, upload_status_t state, FileRecord* record) const;
    void setCurrentBatch(const QByteArray& batchId);

    int m_handedOut = 0;
    int m_inProgress = 0;
    QByteArray m_currentBatchId;
    QMap<QByteArray, BatchDataPtr> m_batches;
    QList<BatchDataPtr> m_order;
    qint64 m_nextProgressMs = 0;
    QList<QByteArray> m_folderKeyList;
    bool m_paused = false;
    QString m_webHost;
    bool m_userInfoRequested = false;
    UserInfo m_userInfo;
    QElapsedTimer m_userInfoTime;
    std::shared_ptr<BandwidthAnalyzer> m_rateMeter;
    QElapsedTimer m_clock;

    int m_probeCount = 0;
    // Per batch: the folders on the path of each directory that waits for
    // its folder, by canonical path (a link that leads back is never entered).
    QHash<QByteArray, QHash<QString, QStringList>> m_dirAncestors;
    // Per batch: what each of its keys turned out to be.
    QHash<QByteArray, QHash<QByteArray, Destination>> m_destinations;
    // Per batch: its requests that wait for a key's look-up, in order.
    struct HeldRequest {
        QByteArray key;
        corvane::NativeFileInfo info;
    };
    struct WaitingRequests {
        BatchDataPtr batch;
        QList<HeldRequest> held;
        bool lookingUp = false;
    };
    QHash<QByteArray, WaitingRequests> m_waiting;
    // Batches not yet in the queue, in the order their first request came:
    // they join the queue in that order, whatever their look-ups take.
    QList<BatchDataPtr> m_arrivals;
    bool m_joining = false;
    bool m_joinAgain = false;
    ServiceCalls m_calls;
};

} // namespace Draxle

#endif
