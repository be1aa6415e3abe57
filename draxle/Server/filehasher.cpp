#include "draxle/Server/filehasher.h"

#include "draxle/Server/batchgenerations.h"

#include "corvane/runtime/activeobject.h"
#include "corvane/runtime/threadsanitizer.h"
#include "corvane/draxle/errortext.h"
#include "corvane/files/hasher.h"
#include "corvane/files/nativepath.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QSet>
#include <QList>

namespace Draxle {

namespace {
// Blocks read between two looks at the cancel list (256 x 4096 = 1 MiB).
const int CancelCheckBlocks = 256;
const int BlockSize = 4096;
}

class FileHasherPrivate {
public:
    QMutex mutex;
    QList<QPair<QByteArray, QString>> cancelList;
    BatchGenerations generations;
    std::unique_ptr<corvane::ActiveObject> worker;
};

FileHasher::FileHasher(QObject* parent)
    : QObject(parent)
    , d(std::make_shared<FileHasherPrivate>())
{
    d->worker.reset(new corvane::ActiveObject);
    d->worker->start(-1);
}

FileHasher::~FileHasher()
{
    // The worker runs what is queued, then stops; the jobs still see this
    // object whole because its members go only after the worker.
    d->worker.reset();
}

void FileHasher::hashFile(QByteArray batchId, QString path)
{
    const quint32 stamp = d->generations.stamp(batchId);
    d->worker->add(corvane::VoidFunc(DoHashFileFunctor { this, batchId, path, stamp }), "filehasher", __LINE__);
}

void FileHasher::deleteFile(QByteArray batchId, QString path)
{
    QMutexLocker lock(&d->mutex);
    d->cancelList.append(qMakePair(batchId, path));
}

void FileHasher::batchFinished(QByteArray batchId)
{
    QMutexLocker lock(&d->mutex);
    for (int i = int(d->cancelList.size()) - 1; i >= 0; --i) {
        if (d->cancelList.at(i).first == batchId)
            d->cancelList.removeAt(i);
    }
    d->generations.finish(batchId);
}

bool FileHasher::takeCancel(const QByteArray& batchId, const QString& path)
{
    QMutexLocker lock(&d->mutex);
    const int i = int(d->cancelList.indexOf(qMakePair(batchId, path)));
    if (i < 0)
        return false;
    d->cancelList.removeAt(i);
    return true;
}

bool FileHasher::isCanceled(const QByteArray& batchId, const QString& path, quint32 stamp)
{
    if (!d->generations.isCurrent(batchId, stamp))
        return true;
    QMutexLocker lock(&d->mutex);
    return d->cancelList.contains(qMakePair(batchId, path));
}

// Results are announced from the hasher's own thread, where its receivers
// live: emitted on the worker, Qt would copy the arguments for them after the
// emission, a hand-over the thread checker cannot follow.
void FileHasher::announceHashed(const QByteArray& batchId, const QString& path, const QByteArray& hash)
{
    corvane::runInThreadOf(this, [this, batchId, path, hash] { Q_EMIT fileHashed(batchId, path, hash); });
}

void FileHasher::announceError(const QByteArray& batchId, const QString& path, upload_error_t code)
{
    corvane::runInThreadOf(this, [this, batchId, path, code] { Q_EMIT fileHashingError(batchId, path, code); });
}

void FileHasher::hashJob(const QByteArray& batchId, const QString& path, quint32 stamp)
{
    struct Release {
        BatchGenerations& g;
        const QByteArray& id;
        quint32 stamp;
        ~Release() { g.done(id, stamp); }
    } release { d->generations, batchId, stamp };
    if (!d->generations.isCurrent(batchId, stamp))
        return; // its batch completed: nobody waits for this result any more
    if (takeCancel(batchId, path)) {
        announceError(batchId, path, UPLOAD_ERROR_CANCELED);
        return;
    }
    QFile file;
    const QFileDevice::FileError openError = corvane::NativePath::openForReading(file, path);
    if (openError != QFileDevice::NoError) {
        announceError(batchId, path, uploadErrorForOpen(openError));
        return;
    }
    try {
        corvane::Hasher hasher(1);
        char buffer[BlockSize];
        int blocks = 0;
        int zeroReads = 0;
        for (;;) {
            const qint64 n = file.read(buffer, BlockSize);
            if (n < 0) {
                announceError(batchId, path, UPLOAD_ERROR_BAD_FILE_READ);
                return;
            }
            if (n == 0) {
                // A read of 0 is the end of the file.
                if (file.atEnd() || ++zeroReads > 3)
                    break;
                continue;
            }
            zeroReads = 0;
            hasher.update(buffer, n);
            // A cancel during a long read takes effect within a megabyte.
            if (++blocks % CancelCheckBlocks == 0 && isCanceled(batchId, path, stamp))
                break;
        }
        if (takeCancel(batchId, path)) {
            announceError(batchId, path, UPLOAD_ERROR_CANCELED);
            return;
        }
        if (!d->generations.isCurrent(batchId, stamp))
            return;
        announceHashed(batchId, path, hasher.finalHex());
    } catch (const corvane::Hasher::hash_unavailable&) {
        announceError(batchId, path, UPLOAD_ERROR_HASH_UNAVAILABLE);
    } catch (const corvane::Hasher::hash_error&) {
        announceError(batchId, path, UPLOAD_ERROR_BAD_FILE_READ);
    }
}

} // namespace Draxle
