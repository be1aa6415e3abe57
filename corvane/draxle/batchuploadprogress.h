#ifndef DRAXLE_BATCHUPLOADPROGRESS_H
#define DRAXLE_BATCHUPLOADPROGRESS_H

#include <QByteArray>
#include <QDataStream>
#include <QMetaType>
#include <QString>

namespace Draxle {

// The progress of one batch, the whole payload of
// MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS. Streamed field by field in the order
// declared here; never reorder.
struct BatchUploadProgress {
    QByteArray batchId; // the batch's 8-character id
    QString batchName; // file name of the first file added to the batch
    qint32 totalFiles = 0; // batch size the batch was announced with
    qint32 filesComplete = 0;
    qint32 filesFailed = 0;
    qint64 totalBytes = 0;
    qint64 bytesUploaded = 0; // sent by content uploads
    qint64 bytesSkipped = 0; // needed no transfer (upload by hash, already done)
    qint64 bytesFailed = 0; // failed for good; at completion the rest of totalBytes
    qint32 secondsLeft = 0; // -1 when no rate is known
    qint32 secondsLeftAll = 0; // over every batch; -1 when no rate is known
    qint32 filesVerifying = 0;
    qint32 filesHashed = 0;
    qint32 filesUploading = 0;
    qint64 bytesPerSecond = 0;
    qint64 bytesLast2s = 0;
    qint64 bytesLast10s = 0;
    qint32 secondsMeasured = 0; // 1..30
    bool paused = false;

    bool operator==(const BatchUploadProgress& other) const;
    bool operator!=(const BatchUploadProgress& other) const { return !(*this == other); }
};

QDataStream& operator<<(QDataStream& stream, const BatchUploadProgress& progress);
// On a short stream the record is left as it was and the stream's status
// tells the failure.
QDataStream& operator>>(QDataStream& stream, BatchUploadProgress& progress);

} // namespace Draxle

Q_DECLARE_METATYPE(Draxle::BatchUploadProgress)

#endif
