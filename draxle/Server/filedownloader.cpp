#include "draxle/Server/filedownloader.h"

#include "corvane/activeobject.h"
#include "draxle/Server/quovraapi.h"

#include <QElapsedTimer>
#include <QList>
#include <QSaveFile>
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

void FileDownloader::downloadJob(QByteArray replyQueue, QByteArray requestId, QString urlText, QString savePath)
{
    Q_EMIT registerBandwidthUser();
    QSaveFile file(savePath);
    bool fileOpen = false;
    QString fileName;
    qint64 announced = -1;
    qint64 received = 0;
    download_error_t error = DOWNLOAD_ERROR_NONE;
    qv_conn* conn = nullptr;
    QByteArray body;
    QElapsedTimer clock;
    clock.start();
    qint64 progressAt = 0;

    auto fail = [&](download_error_t e) {
        if (error == DOWNLOAD_ERROR_NONE)
            error = e;
    };

    int redirects = 0;
    QList<QByteArray> lines;
    for (;;) {
        lines.clear();
        body.clear();
        const QUrl url(urlText);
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

        // TLS when the URL asks for it.
        const int ssl = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 1 : 0;
        const int opened = QuovraAPI::send_file_new(&conn, urlText.toUtf8().constData(), ssl, ConnectTimeoutMs);
        if (opened != 0) {
            fail(opened == QVAPI_NO_CONNECTION ? DOWNLOAD_ERROR_CONNECTION_DOWN : DOWNLOAD_ERROR_NETWORK_ERROR);
            break;
        }
        for (int off = 0; off < request.size();) {
            const int n = QuovraAPI::send_file_write(conn, request.constData() + off, int(request.size()) - off);
            if (n < 0) {
                fail(n == QVAPI_CONNECTION_LOST ? DOWNLOAD_ERROR_CONNECTION_DOWN : DOWNLOAD_ERROR_NO_CONNECTION);
                break;
            }
            Q_EMIT addBandwidth(n);
            off += n;
        }
        if (error)
            break;

        // The head. A read of 0 is a read that timed out, and a negative one
        // a closed or failed connection: either ends the download.
        QByteArray head;
        QByteArray buffer(ReadSize, '\0');
        int end = -1;
        int searchFrom = 0;
        while (end < 0) {
            const int n = QuovraAPI::send_file_read(conn, buffer.data(), ReadSize);
            if (n <= 0) {
                fail(DOWNLOAD_ERROR_CONNECTION_FAILURE);
                break;
            }
            Q_EMIT addBandwidth(n);
            head.append(buffer.constData(), n);
            end = int(head.indexOf("\r\n\r\n", qMax(0, searchFrom - 4)));
            searchFrom = int(head.size());
            if ((end < 0 && head.size() > MaxHeadBytes) || end > MaxHeadBytes) {
                fail(DOWNLOAD_ERROR_UNEXPECTED_RESPONSE);
                break;
            }
        }
        if (error)
            break;
        body = head.mid(end + 4);
        head.truncate(end);
        for (const QByteArray& raw : head.split('\n')) {
            for (const QByteArray& line : raw.split('\r')) {
                if (!line.isEmpty())
                    lines.append(line);
            }
        }
        QString location;
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("location:"))
                location = QString::fromUtf8(line.mid(10)).trimmed();
        }
        if (location.isEmpty())
            break;
        QuovraAPI::send_file_delete(&conn);
        if (++redirects > MaxRedirects) {
            fail(DOWNLOAD_ERROR_DOWNLOAD_FAILED);
            break;
        }
        urlText = QUrl(urlText).resolved(QUrl(location)).toString(QUrl::FullyEncoded);
    }

    if (!error) {
        if (lines.isEmpty()) {
            fail(DOWNLOAD_ERROR_DOWNLOAD_FAILED);
        } else {
            // Only a 2xx answer is the file; anything else saves nothing.
            const QList<QByteArray> status = lines.first().split(' ');
            const int code = status.size() >= 2 ? status.at(1).toInt() : 0;
            if (!lines.first().startsWith("HTTP/") || code < 200 || code > 299)
                fail(DOWNLOAD_ERROR_DOWNLOAD_FAILED);
        }
    }
    if (!error) {
        for (const QByteArray& line : lines) {
            const QByteArray lower = line.toLower();
            if (lower.startsWith("content-length:")) {
                bool ok = false;
                const qint64 v = line.mid(16).trimmed().toLongLong(&ok);
                announced = ok ? v : -1;
            } else if (lower.startsWith("content-disposition:") && lower.contains("filename=")) {
                fileName = dispositionName(line);
            }
        }
        if (announced < 0)
            fail(DOWNLOAD_ERROR_DOWNLOAD_FAILED);
    }
    if (!error) {
        if (!file.open(QIODevice::WriteOnly)) {
            fail(DOWNLOAD_ERROR_CANNOT_SAVE);
        } else {
            fileOpen = true;
            const QByteArray first = body.left(int(qMin<qint64>(body.size(), announced)));
            if (first.size() != body.size())
                fail(DOWNLOAD_ERROR_UNEXPECTED_RESPONSE);
            if (!error && !first.isEmpty() && file.write(first) != first.size())
                fail(DOWNLOAD_ERROR_CANNOT_WRITE);
            received = first.size();
        }
    }
    if (!error) {
        QByteArray buffer(ReadSize, '\0');
        qint64 counted = 0;
        qint64 windowStart = clock.elapsed();
        while (received < announced) {
            const qint64 budget = m_budget;
            qint64 want = ReadSize;
            if (budget > 0) {
                const qint64 elapsed = clock.elapsed() - windowStart;
                if (elapsed >= 1000) {
                    const qint64 r = elapsed % 1000;
                    counted = qint64(double(r) * double(counted) / double(elapsed));
                    windowStart = clock.elapsed() - r;
                } else if (counted >= budget) {
                    QThread::msleep(quint64(1000 - elapsed));
                    counted = 0;
                    windowStart = clock.elapsed();
                }
                want = qMin<qint64>(ReadSize, budget - counted);
                if (want <= 0)
                    want = qMin<qint64>(ReadSize, budget);
            }
            // Never ask for more than the announced rest.
            want = qMin(want, announced - received);
            const int n = QuovraAPI::send_file_read(conn, buffer.data(), int(want));
            if (n <= 0) {
                // A close or a read that timed out: the transfer is over.
                if (n < 0)
                    fail(DOWNLOAD_ERROR_CONNECTION_FAILURE);
                break;
            }
            Q_EMIT addBandwidth(n);
            if (file.write(buffer.constData(), n) != n) {
                fail(DOWNLOAD_ERROR_CANNOT_WRITE);
                break;
            }
            received += n;
            counted += n;
            if (clock.elapsed() >= progressAt) {
                Q_EMIT downloadProgress(replyQueue, requestId, announced, received);
                progressAt = clock.elapsed() + ProgressIntervalMs;
            }
        }
    }

    Q_EMIT unregisterBandwidthUser();
    if (fileOpen) {
        if (received != announced) {
            if (received > announced)
                fail(DOWNLOAD_ERROR_UNEXPECTED_RESPONSE);
            else
                fail(DOWNLOAD_ERROR_INCOMPLETE);
        }
        if (error) {
            file.cancelWriting();
        } else if (!file.commit()) {
            fail(DOWNLOAD_ERROR_CANNOT_WRITE);
        }
    }
    if (!error) {
        Q_EMIT downloadComplete(replyQueue, requestId, urlText, savePath, fileName, announced);
    } else {
        if (error == DOWNLOAD_ERROR_CONNECTION_DOWN || error == DOWNLOAD_ERROR_CONNECTION_FAILURE)
            Q_EMIT connectionProblemDetected();
        Q_EMIT downloadError(replyQueue, requestId, urlText, savePath, error);
    }
    QuovraAPI::send_file_delete(&conn);
}

} // namespace Draxle
