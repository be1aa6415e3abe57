#ifndef DRAXLE_FILEHASHUPLOADER_H
#define DRAXLE_FILEHASHUPLOADER_H

#include "corvane/runtime/voidfunc.h"
#include "draxle/Server/batchgenerations.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <string>

namespace Draxle {

// Asks the service whether it already holds a file's content (by SHA-256);
// when it does, the file is added to its folder without any transfer. At most
// two requests are on the API worker pool at a time; the rest wait here in
// order of arrival. A request that finds no valid session waits for one and
// keeps its place in the count.
class FileHashUploader : public QObject {
    Q_OBJECT
public:
    explicit FileHashUploader(QObject* parent = nullptr);
    ~FileHashUploader() override;

    int inFlight() const;

    // The request body (on an API worker); the stamp tells a request of a
    // completed batch from one of a new batch with the same id.
    void hashRequest(QByteArray id, QString filePath, QByteArray fileHash, qint64 fileSize,
                     QByteArray parentUploadFolderId, quint32 stamp);

Q_SIGNALS:
    void apiRequest(corvane::VoidFunc func, std::string filename, int linenumber);
    void hashUploaded(QByteArray id, QString filePath, QByteArray quickkey, QByteArray newMyFilesRevision,
                      QByteArray newTimeStamp);
    void hashUploadFailed(QByteArray id, QString filePath, int code, QString errorText);

public Q_SLOTS:
    void uploadHash(QByteArray id, QString filePath, QByteArray fileHash, qint64 fileSize,
                    QByteArray parentUploadFolderId);
    // The batch is complete: its requests not yet made are dropped and the
    // answers of those under way go unreported. The id is free for a new
    // batch.
    void batchFinished(QByteArray id);

private:
    corvane::VoidFunc bind(QByteArray id, QString filePath, QByteArray fileHash, qint64 fileSize,
                           QByteArray parentUploadFolderId, quint32 stamp);
    void finished();

    int m_inFlight = 0;
    mutable QMutex m_lock;
    QList<corvane::VoidFunc> m_waiting;
    BatchGenerations m_generations;
};

} // namespace Draxle

#endif
