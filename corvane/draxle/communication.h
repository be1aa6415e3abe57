#ifndef DRAXLE_COMMUNICATION_H
#define DRAXLE_COMMUNICATION_H

#include "corvane/draxle/batchuploadprogress.h"
#include "corvane/draxle/enums.h"
#include "corvane/draxle/fileuploadlist.h"
#include "corvane/ipc/receivers.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

namespace corvane {
class Communication;
}

namespace Draxle {

// The client side of the daemon protocol, on top of one of the program's IPC
// endpoints (the channel, not owned; endpoints live until the program ends).
// Each request operation sends one message to the daemon (receiver 2) with
// its payload encoded by Draxle::Protocol and returns the send's result (with
// sync false: true at once). Every answer and alert that the daemon sends to
// the channel becomes one signal here.
//
// The object keeps no state: it neither makes ids nor matches answers to
// requests. Every Draxle::Communication on one channel decodes every daemon
// message that arrives there, so a caller compares the id of an answer with
// the id it sent. Messages from any other sender are ignored, and so are
// payloads that do not decode completely.
class Communication : public QObject {
    Q_OBJECT
public:
    explicit Communication(corvane::Communication* channel, QObject* parent = nullptr);
    ~Communication() override;

    // Registers the protocol's types with Qt's meta-type system under the
    // names the signals carry. The constructor calls it; the daemon calls it
    // before it makes its components.
    static void registerMetaTypes();

    corvane::Communication* channel() const { return m_channel; }

    // One message to the daemon (receiver 2).
    bool send(corvane::message_type_t type, const QByteArray& id, const QByteArray& payload, bool sync);

    // --- requests ----------------------------------------------------------
    bool registerAlerts(quint32 alertMask, bool sync); // 100, empty id
    bool unregisterAlerts(bool sync); // 101
    bool batchUpload(const QByteArray& id, const QString& filePath, const QByteArray& batchId, int batchSize,
                     const QByteArray& uploadFolderKey, bool sync); // 102
    bool cancelBatchUpload(const QByteArray& id, const QByteArray& batchId, bool sync); // 103
    bool cancelAllBatches(bool sync); // 104, empty id
    bool shutdownDraxle(bool sync); // 105, empty id
    bool batchUploadTempFile(const QByteArray& id, const QString& filePath, const QByteArray& batchId, int batchSize,
                             const QByteArray& uploadFolderKey, bool sync); // 108
    bool setPauseState(const QByteArray& id, bool paused, bool sync); // 109
    bool requestBatchPromotion(const QByteArray& id, const QByteArray& batchId, bool sync); // 117
    bool requestBatchQueueReorder(const QByteArray& id, const QList<QByteArray>& newOrder, bool sync); // 118
    bool relogin(const QByteArray& id, bool sync); // 128, stored account
    bool relogin(const QByteArray& id, const QString& email, const QString& password, bool sync); // 128
    bool requestQuickKey(const QByteArray& id, const QByteArray& quickKey, bool sync); // 130
    bool requestUploadKeys(const QByteArray& id, bool sync); // 132
    bool setUploadSlots(const QByteArray& id, int uploadSlots, bool sync); // 134
    bool createFolder(const QByteArray& id, const QString& folderName, const QByteArray& parentFolderKey,
                      bool sync); // 136
    bool removeFolder(const QByteArray& id, const QByteArray& folderKey, bool sync); // 138
    bool updateFolder(const QByteArray& id, const QByteArray& folderKey, const QMap<QString, QString>& fields,
                      bool sync); // 140
    bool requestLoginToken(const QByteArray& id, bool sync); // 142
    bool requestUpdateXml(const QByteArray& id, bool sync); // 144
    bool requestUserMyFilesXml(const QByteArray& id, bool sync); // 146
    bool requestFolderListInfoXml(const QByteArray& id, const QByteArray& folderKey, int chunk,
                                  bool sync); // 148
    bool requestFileLinksXml(const QByteArray& id, const QByteArray& quickKeys, bool sync); // 150
    bool createAccount(const QByteArray& id, const QString& email, const QString& password, const QString& displayName,
                       const QString& firstName, const QString& lastName, bool sync); // 152
    bool requestHttpUrl(const QByteArray& id, const QByteArray& url, const QByteArray& query,
                        bool sync); // 154
    bool requestDownloadFile(const QByteArray& id, const QByteArray& url, const QString& savePath,
                             bool sync); // 156
    // To the services manager (receiver 5):
    bool showDestinationFolderForScreenshot(const QByteArray& id, const QString& filePath, bool sync); // 519
    bool showDestinationFolderForShell(const QByteArray& id, const QByteArray& batchId, const QString& filePath,
                                       int batchSize, bool sync); // 520

Q_SIGNALS:
    // --- alerts (empty id) ---------------------------------------------------
    void alertSessionStatus(Draxle::session_status_t status); // 106
    void alertActivityState(Draxle::activity_state_t activity_state); // 107
    // --- answers (the request's id) ------------------------------------------
    void reponseLogin(QByteArray id, int failure); // 129
    void responseSetUploadSlot(QByteArray id, bool success, int upload_slots); // 135
    void responseCreateFolder(QByteArray id, int failure, QByteArray newFolderKey, QByteArray newUploadKey,
                              QString errorText); // 137
    void responseUpdateFolder(QByteArray id, int failure, QString errorText); // 141
    void responseRemoveFolder(QByteArray id, int failure, QString errorText); // 139
    void responseLoginToken(QByteArray id, int failure, QByteArray responseText); // 143
    void responseUpdateXml(QByteArray id, qint32 httpResponseCode, QByteArray responseText); // 145
    void responseUserMyFilesXml(QByteArray id, qint32 httpResponseCode, QByteArray responseText); // 147
    void responseFolderListInfoXml(QByteArray id, qint32 httpResponseCode, QByteArray responseText); // 149
    void responseFileLinksXml(QByteArray id, qint32 httpResponseCode, QByteArray responseText); // 151
    void createAccountResponse(QByteArray id, qint32 failureCode, QString errorText); // 153
    void responseHttpUrl(QByteArray id, long httpResponseCode, QByteArray responseText); // 155
    // --- alerts ------------------------------------------------------------------
    bool fileUploadProgress(QString batchId, QString filePath, qint64 fileSize, qint64 bytesWritten); // 120
    bool fileUploadComplete(QString batchId, QString filePath, QByteArray uploadKey,
                            Draxle::upload_error_t fileStatus); // 121
    bool fileUploadError(QString batchId, QString filePath, Draxle::upload_error_t errorStatus); // 122
    void batchUploadIncoming(QByteArray batchId, QString fileId, corvane::md_upload_origin_t origin); // 112
    void batchUploadInitialized(QByteArray batchId, QString fileId, int totalFilesInBatch,
                                qint64 totalBytesInBatch); // 113
    void batchUploadProgress(Draxle::BatchUploadProgress progress); // 114
    void batchUploadComplete(QByteArray batchId, QString fileId, QByteArray uploadViewUrl, int totalFilesUploaded,
                             int totalFilesFailed, int totalFilesCanceled, int totalFilesIgnored,
                             QString baseUploadPath, Draxle::FileUploadList uploadDataList,
                             corvane::md_upload_origin_t origin); // 115
    void recommendBatchPromotion(QByteArray batchId, qint64 batchSize, qint64 remainingUploadsSize); // 116
    void currentBatchChangedNotification(QByteArray batchId); // 119
    // --- download answers (the download request's id) -------------------------
    void fileDownloadComplete(QByteArray id, QString url_str, QString savePath, QString fileName,
                              qint64 fileSize); // 157
    void fileDownloadError(QByteArray id, QString url_str, QString savePath,
                           Draxle::download_error_t download_error); // 158
    void fileDownloadProgress(QByteArray id, qint64 fileSize, qint64 bytesWritten); // 159

public Q_SLOTS:
    void handleResponse(corvane::message_type_t type, QByteArray responseId, corvane::receivers_t senderId,
                        QByteArray responseQueueName, QByteArray message);

private:
    corvane::Communication* m_channel;
};

} // namespace Draxle

#endif
