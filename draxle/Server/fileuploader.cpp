#include "draxle/Server/fileuploader.h"

#include "corvane/activeobject.h"
#include "corvane/draxle/errortext.h"
#include "corvane/nativefileinfo.h"
#include "corvane/nativepath.h"
#include "corvane/registry.h"
#include "corvane/systemstate.h"
#include "draxle/Server/apirequests.h"
#include "draxle/Server/batchgenerations.h"
#include "draxle/Server/quovraapi.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <cstdio>

namespace Draxle {

namespace {
const int ChunkSize = 16384;
const int TrickleBytes = 32;
const int TrickleIntervalMs = 500;
const qint64 RenewalIntervalMs = 480000;
const qint64 ProgressIntervalMs = 50;
const int ConnectTimeoutMs = 30000;

typedef QPair<QByteArray, QString> FileKey;

struct ParkedJob
{
    QByteArray batchId;
    quint32 stamp;
    corvane::VoidFunc job;
};

// How a job ended, for the cleanup after the transfer.
enum class Outcome { Done, Error, Silent };
}

class FileUploaderImpl
{
public:
    QMutex queueLock;
    QList<ParkedJob> parked;

    int requested = 0;
    int extra = 0;

    std::atomic<bool> connectionGood { true };
    std::atomic<bool> sessionGood { false };
    std::atomic<bool> stopping { false };

    QMutex tokenLock;
    QByteArray token;

    QMutex cancelLock;
    QList<FileKey> cancelList;
    BatchGenerations generations;

    QMutex pausedLock;
    QList<FileKey> pausedList;

    QMutex transferLock;
    std::atomic<qint64> budget { -1 };

    std::unique_ptr<corvane::ActiveObject> pool;

    bool takeCancel(const QByteArray& id, const QString& path)
    {
        QMutexLocker lock(&cancelLock);
        const int i = int(cancelList.indexOf(qMakePair(id, path)));
        if (i < 0)
            return false;
        cancelList.removeAt(i);
        return true;
    }
    bool isPaused(const QByteArray& id, const QString& path)
    {
        QMutexLocker lock(&pausedLock);
        return pausedList.contains(qMakePair(id, path));
    }
    QByteArray sessionToken()
    {
        QMutexLocker lock(&tokenLock);
        return token;
    }
};

FileUploader::FileUploader(int workers, QObject* parent)
    : QObject(parent)
    , d(std::make_shared<FileUploaderImpl>())
{
    d->requested = workers;
    d->pool.reset(new corvane::ActiveObject);
    connect(d->pool.get(), &corvane::ActiveObject::threadStopped, this, &FileUploader::threadStopped);
    d->pool->start(workers);

    SystemState* power = SystemState::getInstance();
    connect(power, &SystemState::systemHibernationInitiated, this, &FileUploader::systemHibernationInitiated);
    connect(power, &SystemState::systemHibernationEnded, this, &FileUploader::systemHibernationEnded);
}

FileUploader::~FileUploader()
{
    // Paused transfers trickle for as long as they stay paused; tell every
    // job to end before the pool waits for its workers.
    d->stopping = true;
    d->pool.reset();
}

int FileUploader::parkedCount() const
{
    QMutexLocker lock(&d->queueLock);
    return int(d->parked.size());
}

int FileUploader::poolWorkers() const
{
    return d->requested + d->extra;
}

qint64 FileUploader::budget() const
{
    return d->budget;
}

void FileUploader::applyWorkers()
{
    d->pool->setWorkers(qMax(1, d->requested + d->extra));
}

int FileUploader::setWorkers(int workers)
{
    d->requested = workers;
    applyWorkers();
    return workers;
}

void FileUploader::requestWorkers(QByteArray responseQueueName, QByteArray responseId, int newWorkerCount)
{
    // A count below 1 would leave no worker for new uploads and stop them
    // for good; it is taken as 1.
    const int count = qMax(1, newWorkerCount);
    const bool status = setWorkers(count) == newWorkerCount;
    Q_EMIT workersSetResponse(responseQueueName, responseId, status, count);
}

void FileUploader::uploadFile(QByteArray id, QString filePath, QByteArray uploadFolderKey, QByteArray hash)
{
    unpauseFile(id, filePath);
    auto impl = d;
    const quint32 stamp = d->generations.stamp(id);
    corvane::VoidFunc job = [this, impl, id, filePath, uploadFolderKey, hash, stamp] {
        uploadJob(id, filePath, uploadFolderKey, hash, stamp);
    };
    // Before the first run is complete, or while the connection is marked
    // bad, the job waits parked: the scheduler waits for this file's result,
    // so it must come once uploads can run.
    if (!corvane::registry().get_runonce() || !d->connectionGood) {
        park(id, stamp, job);
        return;
    }
    d->pool->add(job, "fileuploader", __LINE__);
}

void FileUploader::deleteFile(QByteArray id, QString filePath)
{
    QMutexLocker lock(&d->cancelLock);
    d->cancelList.append(qMakePair(id, filePath));
}

void FileUploader::pauseFile(QByteArray id, QString filePath)
{
    QMutexLocker lock(&d->pausedLock);
    // One entry per file: a file paused twice (a promotion, then a pause of
    // everything) would otherwise stay paused after its one resume.
    if (d->pausedList.contains(qMakePair(id, filePath)))
        return;
    d->pausedList.append(qMakePair(id, filePath));
    ++d->extra;
    applyWorkers();
}

void FileUploader::unpauseFile(QByteArray id, QString filePath)
{
    QMutexLocker lock(&d->pausedLock);
    const int i = int(d->pausedList.indexOf(qMakePair(id, filePath)));
    if (i < 0)
        return;
    d->pausedList.removeAt(i);
    --d->extra;
    applyWorkers();
}

void FileUploader::batchFinished(QByteArray id)
{
    {
        QMutexLocker lock(&d->cancelLock);
        for (int i = int(d->cancelList.size()) - 1; i >= 0; --i) {
            if (d->cancelList.at(i).first == id)
                d->cancelList.removeAt(i);
        }
    }
    d->generations.finish(id);
    {
        QMutexLocker lock(&d->pausedLock);
        bool changed = false;
        for (int i = int(d->pausedList.size()) - 1; i >= 0; --i) {
            if (d->pausedList.at(i).first == id) {
                d->pausedList.removeAt(i);
                --d->extra;
                changed = true;
            }
        }
        if (changed)
            applyWorkers();
    }
    QMutexLocker lock(&d->queueLock);
    for (int i = int(d->parked.size()) - 1; i >= 0; --i) {
        if (d->parked.at(i).batchId == id) {
            d->generations.done(id, d->parked.at(i).stamp);
            d->parked.removeAt(i);
        }
    }
}

void FileUploader::park(const QByteArray& id, quint32 stamp, corvane::VoidFunc job)
{
    QMutexLocker lock(&d->queueLock);
    d->parked.append(ParkedJob { id, stamp, job });
}

void FileUploader::releaseParked()
{
    QList<ParkedJob> jobs;
    {
        QMutexLocker lock(&d->queueLock);
        jobs.swap(d->parked);
    }
    for (const ParkedJob& p : jobs)
        d->pool->add(p.job, "fileuploader", __LINE__);
}

void FileUploader::handleSessionGood(QByteArray newSessionToken)
{
    d->sessionGood = true;
    {
        QMutexLocker lock(&d->tokenLock);
        d->token = newSessionToken;
    }
    if (d->connectionGood)
        releaseParked();
}

void FileUploader::handleSessionBad()
{
    d->sessionGood = false;
}

void FileUploader::handleConnectionProblemDetected()
{
    d->connectionGood = false;
}

void FileUploader::handleConnectionProblemResolved()
{
    d->connectionGood = true;
    if (d->sessionGood)
        releaseParked();
}

void FileUploader::threadStopped()
{
    // Resuming waits for the transfer lock rather than for a stopped thread,
    // so there is nothing to count here.
}

void FileUploader::setBandwidth(qint64 bytesPerSecond)
{
    d->budget = bytesPerSecond > 2147483647LL ? -1 : bytesPerSecond;
}

void FileUploader::systemHibernationInitiated()
{
    m_hibernating = true;
}

void FileUploader::systemHibernationEnded()
{
    m_hibernating = false;
}

QByteArray FileUploader::requestHead(const QByteArray& urlText, const QString& filePath, qint64 size,
                                     const QByteArray& hash)
{
    const QUrl url = QUrl::fromEncoded(urlText);
    // The query exactly as the URL text has it.
    QByteArray query;
    const int q = int(urlText.indexOf('?'));
    if (q >= 0) {
        query = urlText.mid(q + 1);
        const int hashMark = int(query.indexOf('#'));
        if (hashMark >= 0)
            query.truncate(hashMark);
    }
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    // A file name may hold any byte but "/"; control characters would end
    // or split a head line, so they go percent-encoded, and so does "%". A
    // blank at either end would be taken for the head's own white space. The
    // name goes as the bytes it has on disk, UTF-8 or not.
    QByteArray name;
    const QByteArray plainName = corvane::NativePath::toNative(corvane::NativeFileInfo(filePath).fileName());
    for (int i = 0; i < plainName.size(); ++i) {
        const char c = plainName.at(i);
        const unsigned char b = static_cast<unsigned char>(c);
        const bool edgeBlank = b == ' ' && (i == 0 || i == plainName.size() - 1);
        if (b < 0x20 || b == 0x7f || b == '%' || edgeBlank) {
            name += '%';
            name += QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
        } else {
            name += c;
        }
    }
    const QByteArray sizeText = QByteArray::number(size);
    QByteArray head;
    head += "POST " + path + "?" + query + " HTTP/1.1\r\n";
    head += "Host: " + url.host(QUrl::FullyEncoded).toLatin1() + "\r\n";
    head += "User-Agent: Quovra Uploader\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    head += "x-filename: " + name + "\r\n";
    head += "x-filesize: " + sizeText + "\r\n";
    head += "x-filetype: text/plain\r\n";
    if (!hash.isEmpty())
        head += "x-filehash: " + hash + "\r\n";
    head += "Content-Length: " + sizeText + "\r\n";
    head += "\r\n";
    return head;
}

void FileUploader::uploadJob(QByteArray id, QString filePath, QByteArray key, QByteArray hash, quint32 stamp)
{
    std::shared_ptr<FileUploaderImpl> impl = d;
    // The stamp goes back when the job ends, unless it parks (the parked
    // job carries it on).
    bool parkedAgain = false;
    struct Release
    {
        BatchGenerations& g;
        const QByteArray& id;
        quint32 stamp;
        const bool& keep;
        ~Release()
        {
            if (!keep)
                g.done(id, stamp);
        }
    } release { impl->generations, id, stamp, parkedAgain };
    // 1. One transfer at a time. Waiting here stays responsive to shutdown.
    while (!impl->transferLock.tryLock(200)) {
        if (impl->stopping)
            return;
    }
    bool haveLock = true;
    auto releaseLock = [&] {
        if (haveLock) {
            impl->transferLock.unlock();
            haveLock = false;
        }
    };

    if (impl->stopping || !impl->generations.isCurrent(id, stamp)) {
        releaseLock();
        return;
    }

    // 2. Settings, read fresh for every job.
    int ssl = 1;
    {
        corvane::registry reg;
        const int mode = reg.get_upload_server();
        if (mode != 0) {
            std::printf("Dev mode set: %d\n", mode);
            std::fflush(stdout);
            ssl = 0;
        } else {
            ssl = reg.get_ssl();
        }
        if (key.isEmpty()) {
            key = reg.get_default_folder_upload_key().toLatin1();
            // The failure text of an unset key is no key: the service's root.
            if (key == corvane::registry::FAILED_DEFAULT_FOLDER)
                key.clear();
        }
    }

    // 3. Cancelled before the transfer began.
    if (impl->takeCancel(id, filePath)) {
        releaseLock();
        Q_EMIT uploadError(id, filePath, UPLOAD_ERROR_CANCELED);
        return;
    }
    // 4. Paused before the transfer began: the scheduler queues it again.
    if (impl->isPaused(id, filePath)) {
        releaseLock();
        Q_EMIT uploadError(id, filePath, UPLOAD_ERROR_UPLOAD_PAUSED);
        return;
    }
    auto parkThis = [&] {
        parkedAgain = true;
        park(id, stamp, [this, impl, id, filePath, key, hash, stamp] { uploadJob(id, filePath, key, hash, stamp); });
    };
    // 5. No session or no connection: set aside until both are good.
    if (!impl->connectionGood || !impl->sessionGood || !corvane::registry().get_runonce()) {
        parkThis();
        releaseLock();
        // The flags may have turned good between the test and the parking.
        if (impl->connectionGood && impl->sessionGood && corvane::registry().get_runonce())
            QMetaObject::invokeMethod(this, [this] { releaseParked(); }, Qt::QueuedConnection);
        return;
    }

    // 6. Upload URL.
    const QByteArray token = impl->sessionToken();
    char* urlRaw = QuovraAPI::get_upload_url(token.constData(), key.constData(), ssl);
    if (!urlRaw) {
        releaseLock();
        Q_EMIT uploadError(id, filePath, UPLOAD_ERROR_API);
        return;
    }
    const QByteArray urlText(urlRaw);
    QuovraAPI::api_free(urlRaw);

    // 7. Size now; the first progress tells the scheduler the transfer began.
    const qint64 size = corvane::NativeFileInfo(filePath).size();
    Q_EMIT uploadProgress(id, filePath, size, 0);

    // 8. Open the file.
    QFile file;
    const QFileDevice::FileError openError =
        corvane::NativePath::openForReading(file, filePath, QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (openError != QFileDevice::NoError) {
        releaseLock();
        Q_EMIT uploadError(id, filePath, uploadErrorForOpen(openError));
        return;
    }

    // 9. Head and deadlines.
    const QByteArray head = requestHead(urlText, filePath, size, hash);
    QElapsedTimer clock;
    clock.start();
    qint64 renewalAt = RenewalIntervalMs;
    qint64 progressAt = ProgressIntervalMs;

    qv_conn* conn = nullptr;
    bool registered = false;
    Outcome outcome = Outcome::Error;
    upload_error_t error = UPLOAD_ERROR_NONE;
    QByteArray uploadKey;
    upload_error_t status = UPLOAD_ERROR_NONE;

    bool probeConnection = false;
    auto connectionLost = [&] {
        // The attempt is reported (the scheduler spends a retry on it) and
        // the connection is marked bad until the probe has looked: uploads
        // handed out meanwhile, this file's next attempt among them, wait
        // parked. A service that is really gone thus holds its files without
        // using up their retries; one that answers the probe but not this
        // connection fails the file once its retries are spent.
        impl->connectionGood = false;
        probeConnection = true;
        error = m_hibernating ? UPLOAD_ERROR_SYSTEM_HIBERNATION : UPLOAD_ERROR_NO_CONNECTION;
    };

    // 10. Connect.
    const int opened = QuovraAPI::send_file_new(&conn, urlText.constData(), ssl, ConnectTimeoutMs);
    if (opened == QVAPI_NO_CONNECTION) {
        connectionLost();
    } else if (opened != 0) {
        error = UPLOAD_ERROR_SOCKET_OPEN_FAILED;
    } else {
        // 11. The head.
        bool headSent = true;
        for (int off = 0; off < head.size();) {
            const int n = QuovraAPI::send_file_write(conn, head.constData() + off, int(head.size()) - off);
            if (n < 0) {
                headSent = false;
                if (n == QVAPI_CONNECTION_LOST)
                    connectionLost();
                else
                    error = UPLOAD_ERROR_BAD_SOCKET_WRITE;
                break;
            }
            Q_EMIT addBandwidth(n);
            off += n;
        }
        if (headSent) {
            // 12. Keep the session alive while the transfer runs.
            auto renew = [token] { apiRenewSessionToken(token); };
            Q_EMIT apiRequest(renew, "fileuploader", __LINE__);
            Q_EMIT registerBandwidthUser();
            registered = true;

            qint64 sent = 0;
            qint64 counted = 0;
            qint64 windowStart = clock.elapsed();
            bool paused = false;
            bool justResumed = false;
            int readFailures = 0;
            int emptyReads = 0;
            char buffer[ChunkSize];
            bool finished = false;

            // 13. Transfer loop.
            while (!finished) {
                if (impl->stopping) {
                    outcome = Outcome::Silent;
                    break;
                }
                // 14. End of the file, or of what the head announced: never
                // more bytes than Content-Length.
                if (sent >= size || file.atEnd() || emptyReads > 10) {
                    Q_EMIT uploadProgress(id, filePath, size, sent);
                    if (sent != size || file.size() != size) {
                        error = UPLOAD_ERROR_FILESIZE_CHANGED;
                        break;
                    }
                    if (registered) {
                        Q_EMIT unregisterBandwidthUser();
                        registered = false;
                    }
                    QByteArray reply;
                    for (;;) {
                        const int n = QuovraAPI::send_file_read(conn, buffer, ChunkSize);
                        if (n <= 0)
                            break;
                        reply.append(buffer, n);
                        Q_EMIT addBandwidth(n);
                    }
                    if (reply.isEmpty()) {
                        error = UPLOAD_ERROR_BAD_SOCKET_READ;
                        break;
                    }
                    char* keyRaw = nullptr;
                    const int result = QuovraAPI::parse_upload_response(reply.constData(), int(reply.size()), &keyRaw);
                    if (keyRaw)
                        uploadKey = QByteArray(keyRaw);
                    QuovraAPI::api_free(keyRaw);
                    if (result < 0) {
                        if (result == QVAPI_UPLOAD_INVALID_SESSION)
                            error = UPLOAD_ERROR_INVALID_SESSION;
                        else if (result == QVAPI_UPLOAD_HASH_MISCOMPARE)
                            error = UPLOAD_ERROR_API_DOUPLOAD_HASH_MISCOMPARE;
                        else if (result == QVAPI_UPLOAD_UNREADABLE)
                            error = UPLOAD_ERROR_API_RESPONSE_FAILURE;
                        else
                            error = UPLOAD_ERROR_API_REJECTED_FILE;
                    } else if (uploadKey.isEmpty()) {
                        error = UPLOAD_ERROR_API_REJECTED_FILE;
                    } else {
                        status = (result == QVAPI_UPLOAD_FOLDER_GONE || result == QVAPI_UPLOAD_TO_ROOT) ? UPLOAD_ERROR_API_NON_EXISTING_FOLDER
                                                               : UPLOAD_ERROR_NONE;
                        outcome = Outcome::Done;
                    }
                    finished = true;
                    break;
                }

                const qint64 budget = impl->budget;

                // Pausing gives up the transfer lock; resuming takes it again.
                const bool wantPaused = impl->isPaused(id, filePath);
                if (!paused && wantPaused) {
                    paused = true;
                    if (registered) {
                        Q_EMIT unregisterBandwidthUser();
                        registered = false;
                    }
                    releaseLock();
                } else if (paused && !wantPaused) {
                    if (impl->transferLock.tryLock()) {
                        haveLock = true;
                        paused = false;
                        justResumed = true;
                        if (!registered) {
                            Q_EMIT registerBandwidthUser();
                            registered = true;
                        }
                    }
                }

                qint64 want = ChunkSize;
                if (paused) {
                    QThread::msleep(TrickleIntervalMs);
                    want = TrickleBytes;
                } else if (budget >= 1) {
                    if (justResumed) {
                        justResumed = false;
                    } else {
                        const qint64 elapsed = clock.elapsed() - windowStart;
                        if (elapsed > 999) {
                            // Carry the bytes of the passed second over in
                            // proportion to the part of the new one begun.
                            const qint64 r = elapsed % 1000;
                            counted = qint64(double(r) * (double(counted) / double(elapsed)));
                            windowStart = clock.elapsed() - r;
                        } else if (counted >= budget) {
                            QThread::msleep(quint64(1000 - elapsed));
                            counted = 0;
                            // The new window begins after the sleep: begun
                            // before it, it would let a second budget through
                            // within the same second.
                            windowStart = clock.elapsed();
                        }
                    }
                    want = qMin<qint64>(ChunkSize, budget - counted);
                    if (want <= 0) {
                        // A budget below what this window already counted:
                        // wait for the window to pass, never read 0 bytes.
                        const qint64 left = 1000 - (clock.elapsed() - windowStart);
                        if (left > 0)
                            QThread::msleep(quint64(left));
                        counted = 0;
                        windowStart = clock.elapsed();
                        want = qMin<qint64>(ChunkSize, budget);
                    }
                }
                want = qMin(want, size - sent);

                const qint64 n = file.read(buffer, want);
                if (n > 0) {
                    emptyReads = 0;
                    bool writeFailed = false;
                    for (qint64 off = 0; off < n;) {
                        const int w = QuovraAPI::send_file_write(conn, buffer + off, int(n - off));
                        if (w < 0) {
                            writeFailed = true;
                            break;
                        }
                        Q_EMIT addBandwidth(w);
                        off += w;
                        sent += w;
                        counted += w;
                    }
                    if (writeFailed) {
                        error = UPLOAD_ERROR_BAD_SOCKET_WRITE;
                        break;
                    }
                    const qint64 now = clock.elapsed();
                    if (now >= progressAt) {
                        if (!paused)
                            Q_EMIT uploadProgress(id, filePath, size, sent);
                        progressAt = now + ProgressIntervalMs;
                    }
                    readFailures = 0;
                    if (now >= renewalAt) {
                        renewalAt += RenewalIntervalMs;
                        Q_EMIT apiRequest(renew, "fileuploader", __LINE__);
                    }
                } else if (n < 0) {
                    if (++readFailures > 4) {
                        error = UPLOAD_ERROR_BAD_FILE_READ;
                        break;
                    }
                    QThread::msleep(100);
                } else {
                    ++emptyReads;
                }

                if (impl->takeCancel(id, filePath)) {
                    error = UPLOAD_ERROR_CANCELED;
                    break;
                }
                if (!impl->generations.isCurrent(id, stamp)) {
                    outcome = Outcome::Silent;
                    break;
                }
            }
        }
    }

    // 15. Cleanup, on every path after send_file_new was called.
    if (registered)
        Q_EMIT unregisterBandwidthUser();
    QuovraAPI::send_file_delete(&conn);
    file.close();
    releaseLock();
    if (impl->isPaused(id, filePath))
        QMetaObject::invokeMethod(this, "unpauseFile", Qt::QueuedConnection, Q_ARG(QByteArray, id),
                                  Q_ARG(QString, filePath));

    switch (outcome) {
    case Outcome::Done:
        Q_EMIT uploadComplete(id, filePath, uploadKey, status);
        break;
    case Outcome::Silent:
        break;
    case Outcome::Error:
        if (probeConnection)
            Q_EMIT connectionProblemDetected();
        Q_EMIT uploadError(id, filePath, error);
        break;
    }
}

} // namespace Draxle
