#ifndef DRAXLE_FILEUPLOADER_H
#define DRAXLE_FILEUPLOADER_H

#include "corvane/draxle/enums.h"
#include "corvane/runtime/voidfunc.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <string>

namespace Draxle {

class FileUploaderImpl;
class UploadTransfer;

// Sends the content of one file at a time to the service as an HTTP POST over
// a raw connection of the service API library, on a pool of upload workers.
//
// Each upload is one UploadTransfer (fileuploader.cpp, where its states are
// drawn): wait for the transfer lock, prepare, open, send the head, pump the
// body under the throttle's budget, finish, classify the reply. An upload
// that finds no session or no connection is parked and runs again from the
// start when both are good.
//
// The transfer lock keeps transfers strictly one at a time; a paused transfer
// gives it up, so a promoted batch gets to send while an older file is paused.
class FileUploader : public QObject {
    Q_OBJECT
public:
    explicit FileUploader(int workers, QObject* parent = nullptr);
    ~FileUploader() override;

    int setWorkers(int workers);
    // The job body (on an upload worker); the stamp tells a job of a
    // completed batch from one of a new batch with the same id.
    void uploadJob(QByteArray id, QString filePath, QByteArray uploadFolderKey, QByteArray hash, quint32 stamp);

    // For tests and diagnosis.
    int parkedCount() const;
    int poolWorkers() const;
    qint64 budget() const;

    // The request head of a content upload (exact bytes sent before the body).
    static QByteArray requestHead(const QByteArray& urlText, const QString& filePath, qint64 size,
                                  const QByteArray& hash);

Q_SIGNALS:
    void uploadComplete(QByteArray id, QString filePath, QByteArray uploadKey, Draxle::upload_error_t fileStatus);
    void uploadError(QByteArray id, QString filePath, Draxle::upload_error_t errorStatus);
    void uploadProgress(QByteArray id, QString filePath, qint64 fileSize, qint64 bytesWritten);
    void connectionProblemDetected();
    void workersSetResponse(QByteArray responseQueueName, QByteArray responseId, bool status, int newWorkerCount);
    void apiRequest(corvane::VoidFunc func, std::string filename, int linenumber);
    void registerBandwidthUser();
    void unregisterBandwidthUser();
    void addBandwidth(qint64 bytesTransmitted);

public Q_SLOTS:
    void requestWorkers(QByteArray responseQueueName, QByteArray responseId, int newWorkerCount);
    void uploadFile(QByteArray id, QString filePath, QByteArray uploadFolderKey, QByteArray hash);
    void deleteFile(QByteArray id, QString filePath);
    void pauseFile(QByteArray id, QString filePath);
    void unpauseFile(QByteArray id, QString filePath);
    void handleConnectionProblemResolved();
    void handleConnectionProblemDetected();
    void handleSessionGood(QByteArray newSessionToken);
    void handleSessionBad();
    void threadStopped();
    void setBandwidth(qint64 bytesPerSecond);
    void systemHibernationInitiated();
    void systemHibernationEnded();
    // The batch is complete: its cancel and pause entries and parked jobs go,
    // and its jobs still queued end without sending. The id is free for a
    // new batch.
    void batchFinished(QByteArray id);

private:
    friend class UploadTransfer; // one upload's steps, in fileuploader.cpp

    void park(const QByteArray& id, quint32 stamp, corvane::VoidFunc job);
    void releaseParked();
    // Releases parked jobs once "runonce" is stored, when nothing else holds them.
    void recheckParked();
    static const int ParkedRecheckMs = 2000;
    void applyWorkers();

    std::shared_ptr<FileUploaderImpl> d;
    bool m_hibernating = false;
};

} // namespace Draxle

#endif
