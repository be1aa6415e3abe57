#include "draxle/Server/filehashuploader.h"

#include "corvane/files/nativefileinfo.h"
#include "corvane/files/nativepath.h"
#include "corvane/runtime/threadsanitizer.h"
#include "draxle/Server/apirequests.h"
#include "quovra-binding/quovraapi.h"
#include "draxle/Server/sessiontokenmaintainer.h"

#include <QMutexLocker>

namespace Draxle {

namespace {

QByteArray takeText(char*& p)
{
    QByteArray text;
    if (p)
        text = QByteArray(p);
    QuovraAPI::api_free(p);
    p = nullptr;
    return text;
}
}

FileHashUploader::FileHashUploader(QObject* parent)
    : QObject(parent)
{
}

FileHashUploader::~FileHashUploader() = default;

int FileHashUploader::inFlight() const
{
    QMutexLocker lock(&m_lock);
    return m_inFlight;
}

corvane::VoidFunc FileHashUploader::bind(QByteArray id, QString filePath, QByteArray fileHash, qint64 fileSize,
                                         QByteArray parentUploadFolderId, quint32 stamp)
{
    return [this, id, filePath, fileHash, fileSize, parentUploadFolderId, stamp] {
        hashRequest(id, filePath, fileHash, fileSize, parentUploadFolderId, stamp);
    };
}

void FileHashUploader::batchFinished(QByteArray id)
{
    m_generations.finish(id);
}

void FileHashUploader::uploadHash(QByteArray id, QString filePath, QByteArray fileHash, qint64 fileSize,
                                  QByteArray parentUploadFolderId)
{
    corvane::VoidFunc call = bind(id, filePath, fileHash, fileSize, parentUploadFolderId, m_generations.stamp(id));
    QMutexLocker lock(&m_lock);
    if (m_inFlight <= 1) {
        ++m_inFlight;
        lock.unlock();
        Q_EMIT apiRequest(call, "filehashuploader", __LINE__);
    } else {
        ++m_inFlight;
        m_waiting.append(call);
    }
}

void FileHashUploader::finished()
{
    corvane::VoidFunc next;
    {
        QMutexLocker lock(&m_lock);
        --m_inFlight;
        if (!m_waiting.isEmpty())
            next = m_waiting.takeFirst();
    }
    // Called on an API worker too: the request is emitted from this object's
    // thread, like the answers (see hashRequest).
    if (next) {
        corvane::runInThreadOf(this, [this, next] { Q_EMIT apiRequest(next, "filehashuploader", __LINE__); });
    }
}

void FileHashUploader::hashRequest(QByteArray id, QString filePath, QByteArray fileHash, qint64 fileSize,
                                   QByteArray parentUploadFolderId, quint32 stamp)
{
    // A request of a completed batch would put the file into a folder that
    // nobody waits for: it is not made.
    if (!m_generations.isCurrent(id, stamp)) {
        m_generations.done(id, stamp);
        finished();
        return;
    }
    SessionTokenMaintainer* session = SessionTokenMaintainer::instance();
    if (!session)
        return;
    if (!session->isSessionValid()) {
        session->queueUntilSessionGood(bind(id, filePath, fileHash, fileSize, parentUploadFolderId, stamp));
        return;
    }
    const QByteArray size = QByteArray::number(fileSize);
    // The name as the bytes it has on disk, UTF-8 or not.
    const QByteArray name = corvane::NativePath::toNative(corvane::NativeFileInfo(filePath).fileName());
    const QByteArray token = session->sessionToken();

    char* quickKey = nullptr;
    char* revision = nullptr;
    char* unused = nullptr;
    char* timeStamp = nullptr;
    char* errorText = nullptr;
    const ConnectionMaintainer::Stamp started = ConnectionMaintainer::stamp();
    const int result = QuovraAPI::upload_by_hash(token.constData(), fileHash.constData(), name.constData(),
                                                 parentUploadFolderId.constData(), size.constData(), &quickKey,
                                                 &revision, &unused, &timeStamp, &errorText);
    const QByteArray key = takeText(quickKey);
    const QByteArray rev = takeText(revision);
    takeText(unused);
    const QByteArray timeStampText = takeText(timeStamp);
    const QString error = QString::fromUtf8(takeText(errorText));

    reportApiResult(result, started);

    if (result == QVAPI_INVALID_SESSION) {
        // Runs again with the next token and keeps its place in the count.
        // The token was refused, so ask for a new one now rather than at the
        // next tick minutes away.
        session->queueUntilSessionGood(bind(id, filePath, fileHash, fileSize, parentUploadFolderId, stamp));
        session->invalidateSession();
        return;
    }
    const bool current = m_generations.isCurrent(id, stamp);
    m_generations.done(id, stamp);
    // When its batch completed meanwhile the answer goes unreported. It is
    // announced from this object's thread, where its receivers live: emitted
    // on the worker, Qt would copy the arguments for them after the emission,
    // a hand-over the thread checker cannot follow.
    if (current && result == 0 && !key.isEmpty()) {
        corvane::runInThreadOf(this, [this, id, filePath, key, rev, timeStampText] {
            Q_EMIT hashUploaded(id, filePath, key, rev, timeStampText);
        });
    } else if (current) {
        corvane::runInThreadOf(this, [this, id, filePath, result, error] {
            Q_EMIT hashUploadFailed(id, filePath, result, error);
        });
    }
    finished();
}

} // namespace Draxle
