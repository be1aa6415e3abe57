#include "draxle/Server/filedownloader.h"

#include "corvane/files/replacefile.h"
#include "corvane/runtime/activeobject.h"
#include "corvane/runtime/threadsanitizer.h"
#include "quovra-binding/quovraapi.h"

#include <QElapsedTimer>
#include <QList>
#include <QFile>
#include <QThread>
#include <QUrl>

namespace Draxle {

namespace {
const int ReadSize = 131072;
const int ConnectTimeoutMs = 30000;
const qint64 ProgressIntervalMs = 50;

// The file name of a Content-Disposition line: the character after
// "filename=" is the quote; the name runs to the last later quote, a
// backslash making the scan skip the character after it.
QString dispositionName(const QByteArray& line)
{
    const int at = int(line.toLower().indexOf("filename="));
    if (at < 0)
        return QString();
    int i = at + 9;
    if (i >= line.size())
        return QString();
    const char quote = line.at(i);
    int end = -1;
    for (int j = i + 1; j < line.size(); ++j) {
        if (line.at(j) == '\\') {
            ++j;
            continue;
        }
        if (line.at(j) == quote)
            end = j;
    }
    if (end < 0)
        return QString();
    return QString::fromUtf8(line.mid(i + 1, end - i - 1));
}
}

FileDownloader::FileDownloader(int workers, QObject* parent)
    : QObject(parent)
    , m_worker(new corvane::ActiveObject)
{
    m_worker->start(workers);
}

FileDownloader::~FileDownloader()
{
    m_worker.reset();
}

void FileDownloader::setBandwidth(qint64 bytesPerSecond)
{
    m_budget = bytesPerSecond > 2147483647LL ? -1 : bytesPerSecond;
}

void FileDownloader::downloadFile(QByteArray replyQueue, QByteArray requestId, QString url, QString savePath)
{
    m_worker->add(corvane::VoidFunc(FileDownloaderFunctor { this, replyQueue, requestId, url, savePath }),
                  "filedownloader", __LINE__);
}

// One download, made on the downloader's worker. Its states, each a step below:
//
//   open ── no connection ──> 3500 · other ──> 3501
//     │     request write ── connection lost ──> 3500 · other ──> 3502
//   readHead ── closed or timed out ──> 3503 · over 64 KiB ──> 3507
//     │   └── a Location: follow it (at most 10 times, else 3504) ──> open
//   classifyReply ── not 2xx, or no Content-Length ──> 3504
//     │
//   createFile ── cannot create ──> 3505 · more bytes than announced ──> 3507
//     │
//   pump: the body under the byte budget ── failed read ──> 3503
//     │                                  ── failed write ──> 3506
//   finish ── short ──> 3508 · long ──> 3507 · sync, close or rename ──> 3506
//     │       the temporary file goes on any failure; the target is only
//     │       replaced by a complete download
//   report ──> downloadComplete, or downloadError (3500 and 3503 also flag the
//              connection)
class DownloadTransfer {
public:
    DownloadTransfer(FileDownloader* owner, QByteArray replyQueue, QByteArray requestId, QString url, QString savePath)
        : q(owner)
        , m_replyQueue(std::move(replyQueue))
        , m_requestId(std::move(requestId))
        , m_url(std::move(url))
        , m_savePath(std::move(savePath))
    {
    }

    ~DownloadTransfer() { corvane::discardReplacement(m_file); }

    void run()
    {
        Q_EMIT q->registerBandwidthUser();
        m_clock.start();
        if (fetchHead() && classifyReply() && createFile())
            pump();
        Q_EMIT q->unregisterBandwidthUser();
        finish();
        report();
        QuovraAPI::send_file_delete(&m_conn);
    }

private:
    // Connects, asks and reads the head, following redirects.
    bool fetchHead()
    {
        for (int redirects = 0;;) {
            if (!open() || !readHead())
                return false;
            const QString location = headerValue("location:");
            if (location.isEmpty())
                return true;
            QuovraAPI::send_file_delete(&m_conn);
            if (++redirects > FileDownloader::MaxRedirects)
                return fail(DOWNLOAD_ERROR_DOWNLOAD_FAILED);
            m_url = QUrl(m_url).resolved(QUrl(location)).toString(QUrl::FullyEncoded);
        }
    }

    // The connection (TLS when the URL asks for it) and the request.
    bool open()
    {
        m_lines.clear();
        m_body.clear();
        const QUrl url(m_url);
        QByteArray request = "GET " + url.path(QUrl::FullyEncoded).toLatin1();
        if (request.size() == 4)
            request += '/';
        const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
        if (!query.isEmpty())
            request += "?" + query;
        request += " HTTP/1.1\r\n";
        request += "Host: " + url.host(QUrl::FullyEncoded).toLatin1() + "\r\n";
        request += "User-Agent: Draxle Uploader\r\n";
        request += "\r\n";

        const int ssl = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 1 : 0;
        const int opened = QuovraAPI::send_file_new(&m_conn, m_url.toUtf8().constData(), ssl, ConnectTimeoutMs);
        if (opened != QVAPI_OK)
            return fail(opened == QVAPI_NO_CONNECTION ? DOWNLOAD_ERROR_CONNECTION_DOWN : DOWNLOAD_ERROR_NETWORK_ERROR);
        for (int off = 0; off < request.size();) {
            const int n = QuovraAPI::send_file_write(m_conn, request.constData() + off, int(request.size()) - off);
            if (n < 0)
                return fail(n == QVAPI_CONNECTION_LOST ? DOWNLOAD_ERROR_CONNECTION_DOWN : DOWNLOAD_ERROR_NO_CONNECTION);
            Q_EMIT q->addBandwidth(n);
            off += n;
        }
        return true;
    }

    // A read of 0 is a read that timed out, and a negative one a closed or
    // failed connection: either ends the download.
    bool readHead()
    {
        QByteArray head;
        QByteArray buffer(ReadSize, '\0');
        int end = -1;
        int searchFrom = 0;
        while (end < 0) {
            const int n = QuovraAPI::send_file_read(m_conn, buffer.data(), ReadSize);
            if (n <= 0)
                return fail(DOWNLOAD_ERROR_CONNECTION_FAILURE);
            Q_EMIT q->addBandwidth(n);
            head.append(buffer.constData(), n);
            end = int(head.indexOf("\r\n\r\n", qMax(0, searchFrom - 4)));
            searchFrom = int(head.size());
            if ((end < 0 && head.size() > FileDownloader::MaxHeadBytes) || end > FileDownloader::MaxHeadBytes)
                return fail(DOWNLOAD_ERROR_UNEXPECTED_RESPONSE);
        }
        m_body = head.mid(end + 4);
        head.truncate(end);
        for (const QByteArray& raw : head.split('\n')) {
            for (const QByteArray& line : raw.split('\r')) {
                if (!line.isEmpty())
                    m_lines.append(line);
            }
        }
        return true;
    }

    // Only a 2xx answer with a length is the file; anything else saves nothing.
    bool classifyReply()
    {
        if (m_lines.isEmpty())
            return fail(DOWNLOAD_ERROR_DOWNLOAD_FAILED);
        const QList<QByteArray> status = m_lines.first().split(' ');
        const int code = status.size() >= 2 ? status.at(1).toInt() : 0;
        if (!m_lines.first().startsWith("HTTP/") || code < 200 || code > 299)
            return fail(DOWNLOAD_ERROR_DOWNLOAD_FAILED);
        for (const QByteArray& line : std::as_const(m_lines)) {
            const QByteArray lower = line.toLower();
            if (lower.startsWith("content-length:")) {
                bool ok = false;
                const qint64 v = line.mid(16).trimmed().toLongLong(&ok);
                m_announced = ok ? v : -1;
            } else if (lower.startsWith("content-disposition:") && lower.contains("filename=")) {
                m_fileName = dispositionName(line);
            }
        }
        if (m_announced < 0)
            return fail(DOWNLOAD_ERROR_DOWNLOAD_FAILED);
        return true;
    }

    // The temporary file, with what came along with the head.
    bool createFile()
    {
        if (!corvane::beginReplacement(m_file, QFile::encodeName(m_savePath).toStdString()))
            return fail(DOWNLOAD_ERROR_CANNOT_SAVE);
        m_fileOpen = true;
        const QByteArray first = m_body.left(int(qMin<qint64>(m_body.size(), m_announced)));
        if (first.size() != m_body.size())
            fail(DOWNLOAD_ERROR_UNEXPECTED_RESPONSE);
        if (!m_error && !corvane::writeReplacement(m_file, first.constData(), size_t(first.size())))
            fail(DOWNLOAD_ERROR_CANNOT_WRITE);
        m_received = first.size();
        return !m_error;
    }

    // The body, under the byte budget, never more than the announced rest.
    void pump()
    {
        QByteArray buffer(ReadSize, '\0');
        qint64 counted = 0;
        qint64 windowStart = m_clock.elapsed();
        qint64 progressAt = 0;
        while (m_received < m_announced) {
            const qint64 budget = q->m_budget;
            qint64 want = ReadSize;
            if (budget > 0) {
                const qint64 elapsed = m_clock.elapsed() - windowStart;
                if (elapsed >= 1000) {
                    const qint64 r = elapsed % 1000;
                    counted = qint64(double(r) * double(counted) / double(elapsed));
                    windowStart = m_clock.elapsed() - r;
                } else if (counted >= budget) {
                    QThread::msleep(quint64(1000 - elapsed));
                    counted = 0;
                    windowStart = m_clock.elapsed();
                }
                want = qMin<qint64>(ReadSize, budget - counted);
                if (want <= 0)
                    want = qMin<qint64>(ReadSize, budget);
            }
            want = qMin(want, m_announced - m_received);
            const int n = QuovraAPI::send_file_read(m_conn, buffer.data(), int(want));
            if (n <= 0) {
                // A close or a read that timed out: the transfer is over.
                if (n < 0)
                    fail(DOWNLOAD_ERROR_CONNECTION_FAILURE);
                return;
            }
            Q_EMIT q->addBandwidth(n);
            if (!corvane::writeReplacement(m_file, buffer.constData(), size_t(n))) {
                fail(DOWNLOAD_ERROR_CANNOT_WRITE);
                return;
            }
            m_received += n;
            counted += n;
            if (m_clock.elapsed() >= progressAt) {
                Q_EMIT q->downloadProgress(m_replyQueue, m_requestId, m_announced, m_received);
                progressAt = m_clock.elapsed() + ProgressIntervalMs;
            }
        }
    }

    // The target is replaced only by a complete download whose every byte the
    // system took: a full disk may fail the last write-back only at the sync or
    // the close, and the target must not be replaced by a file cut short.
    void finish()
    {
        if (!m_fileOpen)
            return;
        if (m_received > m_announced)
            fail(DOWNLOAD_ERROR_UNEXPECTED_RESPONSE);
        else if (m_received < m_announced)
            fail(DOWNLOAD_ERROR_INCOMPLETE);
        if (m_error)
            corvane::discardReplacement(m_file);
        else if (!corvane::commitReplacement(m_file))
            fail(DOWNLOAD_ERROR_CANNOT_WRITE);
    }

    // The outcome is announced from the downloader's own thread, where its
    // receivers live: emitted here, Qt would copy the arguments for them
    // after the emission, a hand-over the thread checker cannot follow.
    void report()
    {
        corvane::runInThreadOf(q, [owner = q, queue = m_replyQueue, id = m_requestId, url = m_url, path = m_savePath,
                                   name = m_fileName, length = m_announced, error = m_error] {
            if (!error) {
                Q_EMIT owner->downloadComplete(queue, id, url, path, name, length);
                return;
            }
            if (error == DOWNLOAD_ERROR_CONNECTION_DOWN || error == DOWNLOAD_ERROR_CONNECTION_FAILURE)
                Q_EMIT owner->connectionProblemDetected();
            Q_EMIT owner->downloadError(queue, id, url, path, error);
        });
    }

    QString headerValue(const char* lowerName) const
    {
        QString value;
        const int skip = int(qstrlen(lowerName)) + 1;
        for (const QByteArray& line : m_lines) {
            if (line.toLower().startsWith(lowerName))
                value = QString::fromUtf8(line.mid(skip)).trimmed();
        }
        return value;
    }

    // The first failure is the one reported; always false.
    bool fail(download_error_t error)
    {
        if (m_error == DOWNLOAD_ERROR_NONE)
            m_error = error;
        return false;
    }

    FileDownloader* q;
    const QByteArray m_replyQueue;
    const QByteArray m_requestId;
    QString m_url;
    const QString m_savePath;
    corvane::FileReplacement m_file;
    bool m_fileOpen = false;
    QString m_fileName;
    qint64 m_announced = -1;
    qint64 m_received = 0;
    download_error_t m_error = DOWNLOAD_ERROR_NONE;
    qv_conn* m_conn = nullptr;
    QList<QByteArray> m_lines;
    QByteArray m_body;
    QElapsedTimer m_clock;
};

void FileDownloader::downloadJob(QByteArray replyQueue, QByteArray requestId, QString urlText, QString savePath)
{
    DownloadTransfer transfer(this, std::move(replyQueue), std::move(requestId), std::move(urlText),
                              std::move(savePath));
    transfer.run();
}

} // namespace Draxle
