#ifndef DRAXLE_REQUESTHANDLER_H
#define DRAXLE_REQUESTHANDLER_H

#include "corvane/draxle/batchuploadprogress.h"
#include "corvane/draxle/enums.h"
#include "corvane/draxle/protocol.h"
#include "corvane/draxle/fileuploadlist.h"
#include "corvane/draxle/quickkeyfileinfo.h"
#include "corvane/ipc/receivers.h"
#include "corvane/runtime/voidfunc.h"
#include "draxle/Server/outbox.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace corvane {
class Communication;
}

namespace Draxle {

// The fields of one received request.
struct RequestMessage {
    corvane::message_type_t type = corvane::MESSAGE_TYPE_NONE;
    QByteArray responseId;
    QByteArray responseQueueName;
    QByteArray message;
};

// The daemon's side of the daemon protocol: decodes every request that
// reaches receiver 2 and turns it into a signal to another component, a
// service call posted to the API workers, or a direct action; and sends every
// answer and alert the daemon has.
//
// Sending never blocks the caller: answers and alerts leave through the
// outbox, one line per receiving queue in the order they were queued, so a
// client that reads slowly or has died holds up nobody else (Outbox).
class RequestHandler : public QObject {
    Q_OBJECT
public:
    // How long what is still queued at the end may take to leave.
    static constexpr int FlushMs = 3000;

    explicit RequestHandler(QObject* parent = nullptr);
    ~RequestHandler() override;

    static RequestHandler* instance();

    // Upload-slot counts as the daemon takes them, at start and on request:
    // 0 (unset) gives 2, a negative count 1, and at most 5.
    static int clampUploadSlots(int requested);

    // A folder listing someone waits for (a folder dialog's "Loading...").
    // When the service cannot be reached it is not dropped: it is asked of
    // the service once the service answers again, and asked again (up to
    // FolderListingAttempts in all) when its own request got no answer.
    // Main thread.
    static constexpr int FolderListingAttempts = 3;
    void askFolderListing(QByteArray queueName, QByteArray id, QString folderKey, int chunk, int attempt);
    void askFolderListingWhenAnswered(QByteArray queueName, QByteArray id, QString folderKey, int chunk,
                                      int attempt);

    // Takes the endpoint of receiver 2 (or the one given) as the channel and
    // starts dispatching.
    void attachChannel(corvane::Communication* channel = nullptr);
    // Lets every queued answer and alert go out (for up to FlushMs), then
    // stops the outbox. Called by main before the endpoints are torn down.
    void flushAndStop();

    // Queues one answer for delivery; false only without a channel.
    bool send(const QByteArray& queueName, const QByteArray& id, corvane::message_type_t type,
              const QByteArray& payload);
    // Queues one alert (empty id); false only without a channel. A progress
    // alert names what it reports on: while the queue is full it is skipped,
    // and a newer one of the same subject replaces it.
    bool sendAlert(const QByteArray& queueName, corvane::message_type_t type, const QByteArray& payload,
                   Outbox::Kind kind = Outbox::Lasting, const QByteArray& subject = QByteArray());
    // Answers and alerts still waiting for that queue.
    int waiting(const QByteArray& queueName) const;

    // The payload of a batch-complete alert, its file list cut to the whole
    // entries that fit one message when the full list does not.
    static QByteArray encodeBatchUploadComplete(const Protocol::BatchUploadComplete& alert, int* listed = nullptr);

    // Answers: reply queue, request id, then the payload fields.
    bool sendReloginResponse(const QByteArray& queueName, const QByteArray& id, int failure);
    bool sendQuickKeyResponse(const QByteArray& queueName, const QByteArray& id, bool found,
                              const QuickKeyFileInfo& info);
    bool sendCreateFolderResponse(const QByteArray& queueName, const QByteArray& id, int failure,
                                  const QByteArray& newFolderKey, const QByteArray& newUploadKey,
                                  const QString& errorText);
    bool sendRemoveFolderResponse(const QByteArray& queueName, const QByteArray& id, int failure,
                                  const QString& errorText);
    bool sendUpdateFolderResponse(const QByteArray& queueName, const QByteArray& id, int failure,
                                  const QString& errorText);
    bool sendLoginTokenResponse(const QByteArray& queueName, const QByteArray& id, int failure,
                                const QByteArray& responseText);
    bool sendUpdateXmlResponse(const QByteArray& queueName, const QByteArray& id, int httpResponseCode,
                               const QByteArray& responseText);
    bool sendMyFilesXmlResponse(const QByteArray& queueName, const QByteArray& id, int httpResponseCode,
                                const QByteArray& responseText);
    bool sendFolderListInfoXmlResponse(const QByteArray& queueName, const QByteArray& id, int httpResponseCode,
                                       const QByteArray& responseText);
    bool sendFileLinksXmlResponse(const QByteArray& queueName, const QByteArray& id, int httpResponseCode,
                                  const QByteArray& responseText);
    bool sendCreateAccountResponse(const QByteArray& queueName, const QByteArray& id, int failureCode,
                                   const QString& errorText);
    bool sendHttpUrlResponse(const QByteArray& queueName, const QByteArray& id, qint64 httpResponseCode,
                             const QByteArray& responseText);

    // Alerts: the subscriber's reply queue, then the payload fields.
    bool sendSessionAlert(const QByteArray& queueName, int status);
    bool sendActivityAlert(const QByteArray& queueName, int state);
    bool sendBatchUploadInitialize(const QByteArray& queueName, const QByteArray& batchId, const QString& fileId,
                                   int origin);
    bool sendBatchUploadStart(const QByteArray& queueName, const QByteArray& batchId, const QString& fileId,
                              int totalFilesInBatch, qint64 totalBytesInBatch);
    bool sendBatchUploadProgress(const QByteArray& queueName, const BatchUploadProgress& progress);
    bool sendBatchUploadComplete(const QByteArray& queueName, const QByteArray& batchId, const QString& fileId,
                                 const QByteArray& uploadViewUrl, int totalFilesUploaded, int totalFilesFailed,
                                 int totalFilesCanceled, int totalFilesIgnored, const QString& baseUploadPath,
                                 const FileUploadList& fileUploadList, int origin);
    bool sendRecommendBatchPromotion(const QByteArray& queueName, const QByteArray& batchId, qint64 batchSize,
                                     qint64 remainingUploadsSize);
    bool sendCurrentBatchChange(const QByteArray& queueName, const QByteArray& batchId);
    bool sendFileUploadProgress(const QByteArray& queueName, const QByteArray& batchId, const QString& filePath,
                                qint64 fileSize, qint64 bytesWritten);
    bool sendFileUploadComplete(const QByteArray& queueName, const QByteArray& batchId, const QString& filePath,
                                const QByteArray& uploadKey, int fileStatus);
    bool sendFileUploadError(const QByteArray& queueName, const QByteArray& batchId, const QString& filePath,
                             int errorStatus);

Q_SIGNALS:
    void newUploadRequest(QString filepath, QByteArray batchId, int batchSize, QByteArray uploadFolderId,
                          corvane::md_upload_origin_t origin);
    void newTempFileToRemove(QString filepath, QByteArray batchId, int batchSize, QByteArray uploadFolderId);
    void apiRequest(corvane::VoidFunc func, std::string filename, int linenumber);
    void setFileUploadWorkers(QByteArray responseQueueName, QByteArray responseId, int newWorkerCount);
    void cancelBatchRequest(QByteArray batchUploadId);
    void cancelAllBatchesRequest();
    void setPauseStateRequest(bool setPauseState);
    void uploadKeysRequest(QByteArray responseQueueName, QByteArray messageId);
    void invalidateUserData();
    void requestLoginToken();
    void batchPromotionRequested(QByteArray batchId);
    void batchQueueReorderRequested(QList<QByteArray> newOrder);
    void downloadFile(QByteArray responseQueueName, QByteArray downloadId, QString url, QString savePath);

public Q_SLOTS:
    void handleResponse(corvane::message_type_t type, QByteArray responseId, corvane::receivers_t senderId,
                        QByteArray responseQueueName, QByteArray message);
    void handleRequestMessage(Draxle::RequestMessage message);

    bool sendSetUploadSlotsResponse(QByteArray queueName, QByteArray id, bool status,
                                    int numberOfUploadThreadsNowRunning);
    bool sendDownloadComplete(QByteArray queueName, QByteArray id, QString url_str, QString savePath, QString fileName,
                              qint64 fileSize);
    bool sendDownloadError(QByteArray queueName, QByteArray id, QString url_str, QString savePath,
                           Draxle::download_error_t error);
    bool sendDownloadProgress(QByteArray queueName, QByteArray id, qint64 fileSize, qint64 bytesWritten);

private:
    void post(corvane::VoidFunc func, int line);
    // Runs `proceed` in the main thread once the connection probe found the
    // service; otherwise asks the services manager for its notice instead.
    // `whenDown`, when given, runs after the notice was asked for.
    void afterProbe(std::function<void()> proceed, std::function<void()> whenDown = {});


    std::atomic<corvane::Communication*> m_channel { nullptr };
    std::unique_ptr<Outbox> m_outbox;
};

} // namespace Draxle

Q_DECLARE_METATYPE(Draxle::RequestMessage)

#endif
