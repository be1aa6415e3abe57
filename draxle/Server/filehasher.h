#ifndef DRAXLE_FILEHASHER_H
#define DRAXLE_FILEHASHER_H

#include "corvane/draxle/enums.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

namespace Draxle {

class FileHasherPrivate;

// Hashes admitted files with SHA-256 on a worker of its own, one file at a
// time in request order. Lives in the main thread; the results are signals
// emitted there, in the order the worker found them.
class FileHasher : public QObject {
    Q_OBJECT
public:
    explicit FileHasher(QObject* parent = nullptr);
    ~FileHasher() override;

    // The job body (on the hasher's worker); the stamp tells a job of a
    // completed batch from one of a new batch with the same id.
    void hashJob(const QByteArray& batchId, const QString& path, quint32 stamp);

Q_SIGNALS:
    void fileHashed(QByteArray batchId, QString path, QByteArray hash);
    void fileHashingError(QByteArray batchId, QString path, Draxle::upload_error_t code);

public Q_SLOTS:
    void hashFile(QByteArray batchId, QString path);
    void deleteFile(QByteArray batchId, QString path);
    // The batch is complete: its cancel entries go, and jobs of it that are
    // still queued end without reading. The id is free for a new batch.
    void batchFinished(QByteArray batchId);

private:
    bool takeCancel(const QByteArray& batchId, const QString& path);
    bool isCanceled(const QByteArray& batchId, const QString& path, quint32 stamp);
    void announceHashed(const QByteArray& batchId, const QString& path, const QByteArray& hash);
    void announceError(const QByteArray& batchId, const QString& path, upload_error_t code);

    std::shared_ptr<FileHasherPrivate> d;
};

// One queued hashing job.
struct DoHashFileFunctor {
    FileHasher* hasher;
    QByteArray batchId;
    QString path;
    quint32 stamp;
    void operator()() const { hasher->hashJob(batchId, path, stamp); }
};

} // namespace Draxle

#endif
