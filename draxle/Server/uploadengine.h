#ifndef DRAXLE_UPLOADENGINE_H
#define DRAXLE_UPLOADENGINE_H

#include <QObject>

namespace corvane {
class ActiveObject;
}
class FolderInfoHandler;

namespace Draxle {

class AlertService;
class BatchUploader;
class ConnectionMaintainer;
class FileDownloader;
class FileHashUploader;
class FileHasher;
class FileUploader;
class NetThrottle;
class Poller;
class RequestHandler;
class SessionTokenMaintainer;
class TempFileRemover;

// The upload engine as one piece: creates the scheduler and its workers in
// the daemon's start-up order and connects them to each other, to the API
// worker pool, and (through the connect* calls) to the daemon core. Owns
// what it creates; destroys it in the reverse order.
class UploadEngine : public QObject {
    Q_OBJECT
public:
    UploadEngine(corvane::ActiveObject* apiPool, QObject* parent = nullptr);
    ~UploadEngine() override;

    // The API worker pool, when it was not given to the constructor.
    void connectApiPool(corvane::ActiveObject* apiPool);
    void connectSession(SessionTokenMaintainer* session);
    void connectFolderInfo(FolderInfoHandler* folders);
    void connectConnection(ConnectionMaintainer* connection);
    void connectRequestHandler(RequestHandler* handler);
    void connectAlertService(AlertService* alerts);

    // Workers for the setting "upload slots", clamped as RequestHandler::clampUploadSlots
    // clamps a requested count.
    static int uploadSlots(int setting);

    FileHasher* hasher = nullptr;
    FileUploader* uploader = nullptr;
    BatchUploader* batchUploader = nullptr;
    TempFileRemover* tempFileRemover = nullptr;
    FileHashUploader* hashUploader = nullptr;
    FileDownloader* downloader = nullptr;
    Poller* poller = nullptr;
    NetThrottle* uploadThrottle = nullptr;
    NetThrottle* downloadThrottle = nullptr;
};

} // namespace Draxle

#endif
