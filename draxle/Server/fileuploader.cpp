#include "draxle/Server/fileuploader.h"

#include "corvane/runtime/activeobject.h"
#include "corvane/draxle/errortext.h"
#include "corvane/files/nativefileinfo.h"
#include "corvane/files/nativepath.h"
#include "corvane/settings/registry.h"
#include "corvane/runtime/systemstate.h"
#include "corvane/runtime/threadsanitizer.h"
#include "draxle/Server/apirequests.h"
#include "draxle/Server/batchgenerations.h"
#include "quovra-binding/quovraapi.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QThread>
#include <QUrl>
#include <sys/stat.h>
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

struct ParkedJob {
    QByteArray batchId;
    quint32 stamp;
    corvane::VoidFunc job;
};

// How a job ended, for the cleanup after the transfer.
enum class Outcome { Done, Error, Silent };
}

class FileUploaderImpl {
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

    // Where the settings live, to notice a change while a job waited.
    const QByteArray settingsPath = QFile::encodeName(corvane::registry::settingsFilePath());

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

    // A job parked because the first run was not recorded yet waits for no event:
    // the session and the connection may be good all along, and the services manager
    // may store "runonce" late (a full disk, then room again). Such jobs would wait
    // for ever; the setting is looked at again now and then while any job waits.
    auto* recheck = new QTimer(this);
    recheck->setInterval(ParkedRecheckMs);
    connect(recheck, &QTimer::timeout, this, &FileUploader::recheckParked);
    recheck->start();
}

void FileUploader::recheckParked()
{
    if (parkedCount() == 0 || !d->connectionGood || !d->sessionGood)
        return;
    if (corvane::registry().get_runonce())
        releaseParked();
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

// One content upload, made on an upload worker. Its states, each a step below:
//
//   waitForTurn ── shutting down, or its batch completed ──> ends silently
//        │
//   prepare ── cancelled ──> 2510 · paused before it began ──> 2512
//        │     no session or no connection ──> parked (the same upload runs
//        │     again from here when both are good)
//   open ── no upload URL ──> 2500 · file ──> 2501 / 2502 / 2503
//        │  connection ──> 2505 or 2506 (a retry; the connection is marked bad
//        │  until the probe looked) · other ──> 2504
//   sendHead ── connection lost ──> 2505 / 2506 · other ──> 2508
//        │
//   pump: chunks under the byte budget; paused: the transfer lock is given
//        │  up and 32 bytes trickle every 500 ms until it is taken again
//        │  ── cancelled ──> 2510 · write ──> 2508 · read ──> 2507
//        │  ── shutting down, or its batch completed ──> ends silently
//   finish ── size changed ──> 2531 · no reply ──> 2509
//        │
//   classifyReply ──> uploadComplete (0, or 2524 when it went to the root)
//                  ── refused ──> 2527 / 2530 / 2528 / 2517
//
// cleanUp runs after every open attempt: the bandwidth registration, the
// transfer lock, the connection and the file are released, then the result is
// reported.
class UploadTransfer {
public:
    UploadTransfer(FileUploader* owner, std::shared_ptr<FileUploaderImpl> impl, QByteArray id, QString filePath,
                   QByteArray key, QByteArray hash, quint32 stamp)
        : q(owner)
        , d(std::move(impl))
        , m_id(std::move(id))
        , m_path(std::move(filePath))
        , m_requestedKey(std::move(key))
        , m_hash(std::move(hash))
        , m_stamp(stamp)
    {
    }

    // The stamp goes back when the upload ends, unless it parks (the parked
    // job carries it on).
    ~UploadTransfer()
    {
        if (!m_parked)
            d->generations.done(m_id, m_stamp);
    }

    void run()
    {
        // Reading the settings costs more than sending a small file: it is
        // done while the previous transfer still runs, and again only when
        // they changed meanwhile.
        readSettings();
        if (!waitForTurn())
            return;
        if (settingsStamp() != m_settingsStamp)
            readSettings();
        if (!prepare())
            return;
        const bool connected = open();
        if (!m_opened)
            return; // it ended before a connection was tried
        if (connected && sendHead()) {
            startSending();
            pump();
        }
        cleanUp();
        report();
    }

private:
    // One transfer at a time. Waiting stays responsive to shutdown.
    bool waitForTurn()
    {
        while (!d->transferLock.tryLock(200)) {
            if (d->stopping)
                return false;
        }
        m_haveLock = true;
        if (d->stopping || !d->generations.isCurrent(m_id, m_stamp)) {
            releaseLock();
            return false;
        }
        return true;
    }

    // The settings file's identity, size and time of change; empty when there
    // is none.
    QByteArray settingsStamp() const
    {
        struct stat st;
        if (::stat(d->settingsPath.constData(), &st) != 0)
            return QByteArray();
        QByteArray stamp;
        for (const qint64 v : { qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec),
                                qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec) })
            stamp += QByteArray::number(v) + ' ';
        return stamp;
    }

    // Settings, read fresh for every upload.
    void readSettings()
    {
        m_settingsStamp = settingsStamp(); // before reading: a write meanwhile is seen later
        corvane::registry reg;
        m_mode = reg.get_upload_server();
        m_ssl = m_mode != 0 ? 0 : reg.get_ssl();
        m_key = m_requestedKey;
        if (m_key.isEmpty()) {
            m_key = reg.get_default_folder_upload_key().toLatin1();
            // The failure text of an unset key is no key: the service's root.
            if (m_key == corvane::registry::FAILED_DEFAULT_FOLDER)
                m_key.clear();
        }
    }

    // What decides before any transfer whether this one runs at all.
    bool prepare()
    {
        if (m_mode != 0)
            corvane::registry::report_dev_mode(m_mode);
        if (d->takeCancel(m_id, m_path))
            return endBeforeTransfer(UPLOAD_ERROR_CANCELED);
        // Paused before the transfer began: the scheduler queues it again.
        if (d->isPaused(m_id, m_path))
            return endBeforeTransfer(UPLOAD_ERROR_UPLOAD_PAUSED);
        if (!readyToRun()) {
            park();
            releaseLock();
            // The flags may have turned good between the test and the parking.
            if (readyToRun())
                corvane::invokeMethodSeen(q, [owner = q] { owner->releaseParked(); });
            return false;
        }
        return true;
    }

    // The upload URL, the file, and the raw connection.
    bool open()
    {
        m_token = d->sessionToken();
        char* urlRaw = QuovraAPI::get_upload_url(m_token.constData(), m_key.constData(), m_ssl);
        if (!urlRaw)
            return endBeforeTransfer(UPLOAD_ERROR_API);
        m_url = QByteArray(urlRaw);
        QuovraAPI::api_free(urlRaw);

        // The first progress tells the scheduler the transfer began.
        m_size = corvane::NativeFileInfo(m_path).size();
        Q_EMIT q->uploadProgress(m_id, m_path, m_size, 0);

        const QFileDevice::FileError openError
            = corvane::NativePath::openForReading(m_file, m_path, QIODevice::ReadOnly | QIODevice::Unbuffered);
        if (openError != QFileDevice::NoError)
            return endBeforeTransfer(uploadErrorForOpen(openError));

        m_clock.start();
        m_opened = true;
        const int opened = QuovraAPI::send_file_new(&m_conn, m_url.constData(), m_ssl, ConnectTimeoutMs);
        if (opened == QVAPI_NO_CONNECTION) {
            connectionLost();
            return false;
        }
        if (opened != QVAPI_OK) {
            fail(UPLOAD_ERROR_SOCKET_OPEN_FAILED);
            return false;
        }
        return true;
    }

    bool sendHead()
    {
        const QByteArray head = FileUploader::requestHead(m_url, m_path, m_size, m_hash);
        for (int off = 0; off < head.size();) {
            const int n = QuovraAPI::send_file_write(m_conn, head.constData() + off, int(head.size()) - off);
            if (n < 0) {
                if (n == QVAPI_CONNECTION_LOST)
                    connectionLost();
                else
                    fail(UPLOAD_ERROR_BAD_SOCKET_WRITE);
                return false;
            }
            Q_EMIT q->addBandwidth(n);
            off += n;
        }
        return true;
    }

    // The session is kept alive while the transfer runs.
    void startSending()
    {
        const QByteArray token = m_token;
        m_renew = [token] { apiRenewSessionToken(token); };
        askRenewal(__LINE__);
        registerBandwidth(true);
        m_windowStart = m_clock.elapsed();
    }

    void pump()
    {
        for (;;) {
            if (d->stopping) {
                m_outcome = Outcome::Silent;
                return;
            }
            // The end of the file, or of what the head announced: never more
            // bytes than Content-Length.
            if (m_sent >= m_size || m_file.atEnd() || m_emptyReads > 10) {
                finish();
                return;
            }
            followPause();
            if (!sendChunk(chunkAllowed()))
                return;
            if (d->takeCancel(m_id, m_path)) {
                fail(UPLOAD_ERROR_CANCELED);
                return;
            }
            if (!d->generations.isCurrent(m_id, m_stamp)) {
                m_outcome = Outcome::Silent;
                return;
            }
        }
    }

    // Pausing gives up the transfer lock; resuming takes it again.
    void followPause()
    {
        const bool wantPaused = d->isPaused(m_id, m_path);
        if (!m_paused && wantPaused) {
            m_paused = true;
            registerBandwidth(false);
            releaseLock();
        } else if (m_paused && !wantPaused && d->transferLock.tryLock()) {
            m_haveLock = true;
            m_paused = false;
            m_justResumed = true;
            registerBandwidth(true);
        }
    }

    // Bytes this pass may send: a trickle while paused, otherwise a chunk
    // within the per-second budget (sleeping when the second's budget is spent).
    qint64 chunkAllowed()
    {
        const qint64 budget = d->budget;
        qint64 want = ChunkSize;
        if (m_paused) {
            QThread::msleep(TrickleIntervalMs);
            want = TrickleBytes;
        } else if (budget >= 1) {
            if (m_justResumed) {
                m_justResumed = false;
            } else {
                const qint64 elapsed = m_clock.elapsed() - m_windowStart;
                if (elapsed > 999) {
                    // Carry the bytes of the passed second over in
                    // proportion to the part of the new one begun.
                    const qint64 r = elapsed % 1000;
                    m_counted = qint64(double(r) * (double(m_counted) / double(elapsed)));
                    m_windowStart = m_clock.elapsed() - r;
                } else if (m_counted >= budget) {
                    QThread::msleep(quint64(1000 - elapsed));
                    m_counted = 0;
                    // The new window begins after the sleep: begun before
                    // it, it would let a second budget through within the
                    // same second.
                    m_windowStart = m_clock.elapsed();
                }
            }
            want = qMin<qint64>(ChunkSize, budget - m_counted);
            if (want <= 0) {
                // A budget below what this window already counted: wait for
                // the window to pass, never read 0 bytes.
                const qint64 left = 1000 - (m_clock.elapsed() - m_windowStart);
                if (left > 0)
                    QThread::msleep(quint64(left));
                m_counted = 0;
                m_windowStart = m_clock.elapsed();
                want = qMin<qint64>(ChunkSize, budget);
            }
        }
        return qMin(want, m_size - m_sent);
    }

    // Reads and sends up to `want` bytes; false when the upload failed.
    bool sendChunk(qint64 want)
    {
        const qint64 n = m_file.read(m_buffer, want);
        if (n < 0) {
            if (++m_readFailures > 4) {
                fail(UPLOAD_ERROR_BAD_FILE_READ);
                return false;
            }
            QThread::msleep(100);
            return true;
        }
        if (n == 0) {
            ++m_emptyReads;
            return true;
        }
        m_emptyReads = 0;
        for (qint64 off = 0; off < n;) {
            const int w = QuovraAPI::send_file_write(m_conn, m_buffer + off, int(n - off));
            if (w < 0) {
                fail(UPLOAD_ERROR_BAD_SOCKET_WRITE);
                return false;
            }
            Q_EMIT q->addBandwidth(w);
            off += w;
            m_sent += w;
            m_counted += w;
        }
        const qint64 now = m_clock.elapsed();
        if (now >= m_progressAt) {
            if (!m_paused)
                Q_EMIT q->uploadProgress(m_id, m_path, m_size, m_sent);
            m_progressAt = now + ProgressIntervalMs;
        }
        m_readFailures = 0;
        if (now >= m_renewalAt) {
            m_renewalAt += RenewalIntervalMs;
            askRenewal(__LINE__);
        }
        return true;
    }

    // Everything announced was sent: the service's reply decides.
    void finish()
    {
        Q_EMIT q->uploadProgress(m_id, m_path, m_size, m_sent);
        if (m_sent != m_size || m_file.size() != m_size) {
            fail(UPLOAD_ERROR_FILESIZE_CHANGED);
            return;
        }
        registerBandwidth(false);
        QByteArray reply;
        for (;;) {
            const int n = QuovraAPI::send_file_read(m_conn, m_buffer, ChunkSize);
            if (n <= 0)
                break;
            reply.append(m_buffer, n);
            Q_EMIT q->addBandwidth(n);
        }
        if (reply.isEmpty()) {
            fail(UPLOAD_ERROR_BAD_SOCKET_READ);
            return;
        }
        classifyReply(reply);
    }

    void classifyReply(const QByteArray& reply)
    {
        char* keyRaw = nullptr;
        const int result = QuovraAPI::parse_upload_response(reply.constData(), int(reply.size()), &keyRaw);
        if (keyRaw)
            m_uploadKey = QByteArray(keyRaw);
        QuovraAPI::api_free(keyRaw);
        if (result < 0) {
            if (result == QVAPI_UPLOAD_INVALID_SESSION)
                fail(UPLOAD_ERROR_INVALID_SESSION);
            else if (result == QVAPI_UPLOAD_HASH_MISCOMPARE)
                fail(UPLOAD_ERROR_API_DOUPLOAD_HASH_MISCOMPARE);
            else if (result == QVAPI_UPLOAD_UNREADABLE)
                fail(UPLOAD_ERROR_API_RESPONSE_FAILURE);
            else
                fail(UPLOAD_ERROR_API_REJECTED_FILE);
        } else if (m_uploadKey.isEmpty()) {
            fail(UPLOAD_ERROR_API_REJECTED_FILE);
        } else {
            m_status = (result == QVAPI_UPLOAD_FOLDER_GONE || result == QVAPI_UPLOAD_TO_ROOT)
                ? UPLOAD_ERROR_API_NON_EXISTING_FOLDER
                : UPLOAD_ERROR_NONE;
            m_outcome = Outcome::Done;
        }
    }

    // On every path after the open was tried.
    void cleanUp()
    {
        registerBandwidth(false);
        // The transfer is over: the next one need not wait for the clean-up.
        releaseLock();
        QuovraAPI::send_file_delete(&m_conn);
        m_file.close();
        if (d->isPaused(m_id, m_path))
            QMetaObject::invokeMethod(q, "unpauseFile", Qt::QueuedConnection, Q_ARG(QByteArray, m_id),
                                      Q_ARG(QString, m_path));
    }

    // The outcome is announced from the uploader's own thread, where its
    // receivers live: emitted here, Qt would copy the arguments for them
    // after the emission, a hand-over the thread checker cannot follow.
    void report()
    {
        if (m_outcome == Outcome::Silent)
            return;
        corvane::invokeMethodSeen(q, [owner = q, done = m_outcome == Outcome::Done, id = m_id, path = m_path,
                                      key = m_uploadKey, status = m_status, error = m_error,
                                      probe = m_probeConnection] {
            if (done) {
                Q_EMIT owner->uploadComplete(id, path, key, status);
                return;
            }
            if (probe)
                Q_EMIT owner->connectionProblemDetected();
            Q_EMIT owner->uploadError(id, path, error);
        });
    }

    // The attempt is reported (the scheduler spends a retry on it) and the
    // connection is marked bad until the probe has looked: uploads handed out
    // meanwhile, this file's next attempt among them, wait parked. A service
    // that is really gone thus holds its files without using up their
    // retries; one that answers the probe but not this connection fails the
    // file once its retries are spent.
    void connectionLost()
    {
        d->connectionGood = false;
        m_probeConnection = true;
        fail(q->m_hibernating ? UPLOAD_ERROR_SYSTEM_HIBERNATION : UPLOAD_ERROR_NO_CONNECTION);
    }

    void fail(upload_error_t error)
    {
        m_outcome = Outcome::Error;
        m_error = error;
    }

    // Ends the upload before a connection was tried; always false.
    bool endBeforeTransfer(upload_error_t error)
    {
        if (m_file.isOpen())
            m_file.close();
        releaseLock();
        corvane::runInThreadOf(q, [owner = q, id = m_id, path = m_path, error] {
            Q_EMIT owner->uploadError(id, path, error);
        });
        return false;
    }

    // Asked from the uploader's thread, as the outcome is announced (report()).
    void askRenewal(int line)
    {
        corvane::runInThreadOf(q, [owner = q, renew = m_renew, line] {
            Q_EMIT owner->apiRequest(renew, "fileuploader", line);
        });
    }

    bool readyToRun() const { return d->connectionGood && d->sessionGood && corvane::registry().get_runonce(); }

    void park()
    {
        m_parked = true;
        FileUploader* owner = q;
        auto impl = d;
        const QByteArray id = m_id;
        const QString path = m_path;
        const QByteArray key = m_key;
        const QByteArray hash = m_hash;
        const quint32 stamp = m_stamp;
        owner->park(id, stamp,
                    [owner, impl, id, path, key, hash, stamp] { owner->uploadJob(id, path, key, hash, stamp); });
    }

    void registerBandwidth(bool on)
    {
        if (on == m_registered)
            return;
        m_registered = on;
        if (on)
            Q_EMIT q->registerBandwidthUser();
        else
            Q_EMIT q->unregisterBandwidthUser();
    }

    void releaseLock()
    {
        if (m_haveLock) {
            d->transferLock.unlock();
            m_haveLock = false;
        }
    }

    FileUploader* q;
    std::shared_ptr<FileUploaderImpl> d;
    const QByteArray m_id;
    const QString m_path;
    const QByteArray m_requestedKey;
    QByteArray m_key; // as the settings resolve it
    const QByteArray m_hash;
    const quint32 m_stamp;

    bool m_parked = false;
    bool m_haveLock = false;
    QByteArray m_settingsStamp;
    int m_mode = 0;
    int m_ssl = 1;
    QByteArray m_token;
    QByteArray m_url;
    qint64 m_size = 0;
    QFile m_file;
    bool m_opened = false;
    qv_conn* m_conn = nullptr;
    corvane::VoidFunc m_renew;

    QElapsedTimer m_clock;
    qint64 m_renewalAt = RenewalIntervalMs;
    qint64 m_progressAt = ProgressIntervalMs;
    qint64 m_windowStart = 0;
    qint64 m_sent = 0;
    qint64 m_counted = 0;
    bool m_registered = false;
    bool m_paused = false;
    bool m_justResumed = false;
    int m_readFailures = 0;
    int m_emptyReads = 0;
    char m_buffer[ChunkSize];

    Outcome m_outcome = Outcome::Error;
    upload_error_t m_error = UPLOAD_ERROR_NONE;
    bool m_probeConnection = false;
    upload_error_t m_status = UPLOAD_ERROR_NONE;
    QByteArray m_uploadKey;
};

void FileUploader::uploadJob(QByteArray id, QString filePath, QByteArray key, QByteArray hash, quint32 stamp)
{
    UploadTransfer transfer(this, d, std::move(id), std::move(filePath), std::move(key), std::move(hash), stamp);
    transfer.run();
}

} // namespace Draxle
