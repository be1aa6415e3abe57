#ifndef DRAXLE_FILEDOWNLOADER_H
#define DRAXLE_FILEDOWNLOADER_H

#include "corvane/draxle/enums.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

namespace corvane {
class ActiveObject;
}

namespace Draxle {

class DownloadTransfer;

// Downloads files for the client programs (the change log) with a minimal
// HTTP/1.1 GET over the raw connections of the service API library, on a
// worker of its own, one download at a time in request order.
//
//   connect ─ send request ─ read head (≤ 64 KiB) ─┬─ redirect (≤ 10) ─> connect again
//                                                  └─ 2xx with a length ─> body ─> saved
// Each download is one DownloadTransfer (filedownloader.cpp, where its states
// and results are drawn).
// The body is written to a temporary file beside the target and renamed over
// it only when complete, so a failed download leaves the target untouched.
class FileDownloader : public QObject {
    Q_OBJECT
public:
    static const int MaxRedirects = 10;
    static const int MaxHeadBytes = 65536;

    explicit FileDownloader(int workers, QObject* parent = nullptr);
    ~FileDownloader() override;

    void downloadJob(QByteArray replyQueue, QByteArray requestId, QString url, QString savePath);

Q_SIGNALS:
    void downloadComplete(QByteArray replyQueue, QByteArray requestId, QString url, QString savePath, QString fileName,
                          qint64 length);
    void downloadError(QByteArray replyQueue, QByteArray requestId, QString url, QString savePath,
                       Draxle::download_error_t error);
    void downloadProgress(QByteArray replyQueue, QByteArray requestId, qint64 total, qint64 received);
    void connectionProblemDetected();
    void registerBandwidthUser();
    void unregisterBandwidthUser();
    void addBandwidth(qint64 bytes);

public Q_SLOTS:
    void downloadFile(QByteArray replyQueue, QByteArray requestId, QString url, QString savePath);
    void setBandwidth(qint64 bytesPerSecond);

private:
    friend class DownloadTransfer; // reads the budget

    std::unique_ptr<corvane::ActiveObject> m_worker;
    std::atomic<qint64> m_budget { 0 };
};

// One queued download.
struct FileDownloaderFunctor {
    FileDownloader* downloader;
    QByteArray replyQueue;
    QByteArray requestId;
    QString url;
    QString savePath;
    void operator()() const { downloader->downloadJob(replyQueue, requestId, url, savePath); }
};

} // namespace Draxle

#endif
