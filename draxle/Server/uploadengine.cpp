/*
 * Wires the upload scheduler to its workers and to the daemon core; only signals pass through this
 * code, not file data. The batch uploader is the hub: it asks for hashing, upload by hash, full
 * upload and polling, and each of these stages sends its result or failure back to it. The
 * constructor creates the objects and their inner links, and the connect functions attach outside
 * partners afterwards. Qt does not replay signals, so a partner has to be attached before it emits
 * anything that matters. Attaching the same partner twice would make each linked slot run twice
 * per signal.
 */
#include "draxle/Server/uploadengine.h"

#include "corvane/runtime/activeobject.h"
#include "corvane/draxle/folderinfohandler.h"
#include "corvane/settings/registry.h"
#include "draxle/Server/alertservice.h"
#include "draxle/Server/batchuploader.h"
#include "draxle/Server/connectionmaintainer.h"
#include "draxle/Server/filedownloader.h"
#include "draxle/Server/filehasher.h"
#include "draxle/Server/filehashuploader.h"
#include "draxle/Server/fileuploader.h"
#include "draxle/Server/netthrottle.h"
#include "draxle/Server/poller.h"
#include "draxle/Server/requesthandler.h"
#include "draxle/Server/sessiontokenmaintainer.h"
#include "draxle/Server/tempfileremover.h"

#include <QCoreApplication>

namespace Draxle {

int UploadEngine::uploadSlots(int setting)
{
    // One rule for the setting at start and for a change asked for later.
    return RequestHandler::clampUploadSlots(setting);
}

UploadEngine::UploadEngine(corvane::ActiveObject* apiPool, QObject* parent)
    : QObject(parent)
{
    // A signal delivered to another thread is queued, and Qt copies its arguments by their
    // registered type. With an unknown type it drops the call with a warning, so registration
    // comes before any object that could emit.
    qRegisterMetaType<Draxle::upload_error_t>("Draxle::upload_error_t");
    qRegisterMetaType<Draxle::upload_status_t>("Draxle::upload_status_t");
    qRegisterMetaType<Draxle::download_error_t>("Draxle::download_error_t");
    qRegisterMetaType<corvane::VoidFunc>("corvane::VoidFunc");
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<corvane::md_upload_origin_t>("corvane::md_upload_origin_t");
    qRegisterMetaType<UserInfo>("UserInfo");

    // None of these gets a parent, so Qt's child cleanup does not delete them; the destructor has
    // to.
    hasher = new FileHasher;
    uploader = new FileUploader(4);
    // The stored setting passes the same clamp as a live request, so an out-of-range value in the
    // registry cannot reach the uploader as it stands. No request handler is connected yet, so
    // this call sends no workersSetResponse to a client.
    uploader->setWorkers(uploadSlots(corvane::registry().get_upload_slots()));
    batchUploader = new BatchUploader;
    tempFileRemover = new TempFileRemover;
    hashUploader = new FileHashUploader;
    downloader = new FileDownloader(1);
    poller = new Poller;
    uploadThrottle = new NetThrottle;
    downloadThrottle = new NetThrottle;

    BatchUploader* b = batchUploader;
    connect(b, &BatchUploader::hashFile, hasher, &FileHasher::hashFile);
    connect(b, &BatchUploader::deleteHashingFile, hasher, &FileHasher::deleteFile);
    connect(hasher, &FileHasher::fileHashed, b, &BatchUploader::hashComplete);
    connect(hasher, &FileHasher::fileHashingError, b, &BatchUploader::hashError);
    connect(b, &BatchUploader::uploadFile, uploader, &FileUploader::uploadFile);
    connect(b, &BatchUploader::deleteUploadingFile, uploader, &FileUploader::deleteFile);
    connect(b, &BatchUploader::pauseFile, uploader, &FileUploader::pauseFile);
    connect(b, &BatchUploader::unpauseFile, uploader, &FileUploader::unpauseFile);
    connect(uploader, &FileUploader::uploadComplete, b, &BatchUploader::fileUploadComplete);
    connect(uploader, &FileUploader::uploadError, b, &BatchUploader::fileUploadError);
    connect(uploader, &FileUploader::uploadProgress, b, &BatchUploader::fileUploadProgress);
    // This is the signal that deletes temporary files. The remover joins the batch root and each
    // listed path, so "/tmp/s" and "/a.png" give "/tmp/s/a.png", and unlinks a registered file
    // only if its list entry has a quickKey. The batch's registrations are then dropped, whatever
    // the outcome.
    connect(b, &BatchUploader::batchUploadComplete, tempFileRemover, &TempFileRemover::batchUploadComplete);
    connect(uploader, &FileUploader::uploadComplete, tempFileRemover, &TempFileRemover::fileUploadComplete);
    connect(b, &BatchUploader::uploadByHash, hashUploader, &FileHashUploader::uploadHash);
    connect(hashUploader, &FileHashUploader::hashUploaded, b, &BatchUploader::uploadByHashSuccess);
    connect(hashUploader, &FileHashUploader::hashUploadFailed, b, &BatchUploader::uploadByHashFailure);
    // A poll can end in a timeout or in completion, and both are linked back; without the timeout
    // link the batch uploader would not learn that the poller gave up on a file.
    connect(b, &BatchUploader::verifyFile, poller, &Poller::pollUpload);
    connect(poller, &Poller::pollFileTimeout, b, &BatchUploader::pollFileTimeout);
    connect(poller, &Poller::pollFileComplete, b, &BatchUploader::filePollComplete);
    // The end of a batch is told to the hasher, uploader, hash uploader and poller, the same
    // stages that the batch uploader hands work to.
    connect(b, &BatchUploader::batchFinished, hasher, &FileHasher::batchFinished);
    connect(b, &BatchUploader::batchFinished, uploader, &FileUploader::batchFinished);
    connect(b, &BatchUploader::batchFinished, hashUploader, &FileHashUploader::batchFinished);
    connect(b, &BatchUploader::batchFinished, poller, &Poller::batchFinished);

    // A feedback loop: the uploader registers its bandwidth users and reports traffic, and the
    // throttle answers with setBandwidth. Downloads have a loop of their own below, so the two
    // directions are measured apart.
    connect(uploader, &FileUploader::registerBandwidthUser, uploadThrottle, &NetThrottle::registerClient);
    connect(uploader, &FileUploader::unregisterBandwidthUser, uploadThrottle, &NetThrottle::unregisterClient);
    connect(uploader, &FileUploader::addBandwidth, uploadThrottle, &NetThrottle::addBandwidth);
    connect(uploadThrottle, &NetThrottle::setBandwidth, uploader, &FileUploader::setBandwidth);
    // The throttle measures afresh after any resume, the scheduler's own too.
    connect(batchUploader, &BatchUploader::pauseLiftedByNewBatch, uploadThrottle,
            [throttle = uploadThrottle] { throttle->setPauseState(false); });
    connect(downloader, &FileDownloader::registerBandwidthUser, downloadThrottle, &NetThrottle::registerClient);
    connect(downloader, &FileDownloader::unregisterBandwidthUser, downloadThrottle, &NetThrottle::unregisterClient);
    connect(downloader, &FileDownloader::addBandwidth, downloadThrottle, &NetThrottle::addBandwidth);
    connect(downloadThrottle, &NetThrottle::setBandwidth, downloader, &FileDownloader::setBandwidth);

    // A null pool is allowed, but until connectApiPool is called the apiRequest signals have no
    // receiver and those calls are lost, not kept for later.
    if (apiPool)
        connectApiPool(apiPool);
}

// For an engine built without a pool. If the constructor already got one, calling this again with
// the same pool would queue each API call twice.
void UploadEngine::connectApiPool(corvane::ActiveObject* apiPool)
{
    // ActiveObject::add is overloaded, so the form taking the function, source file and line is
    // picked explicitly to match the apiRequest signals.
    const auto add = qOverload<corvane::VoidFunc, std::string, int>(&corvane::ActiveObject::add);
    connect(batchUploader, &BatchUploader::apiRequest, apiPool, add);
    connect(uploader, &FileUploader::apiRequest, apiPool, add);
    connect(poller, &Poller::apiRequest, apiPool, add);
    connect(hashUploader, &FileHashUploader::apiRequest, apiPool, add);
}

void UploadEngine::connectFolderInfo(FolderInfoHandler* folders)
{
    // Despite its name, getFolderList is a signal here: the handler pushes the list and the batch
    // uploader receives it.
    connect(folders, &FolderInfoHandler::getFolderList, batchUploader, &BatchUploader::updateFolderList);
}

// Deletes in reverse order of creation, so the batch uploader goes while the uploader and hasher
// still exist. Each QObject drops its connections as it dies, so later signals from the survivors
// do not reach it. Deletion is immediate, so none of these objects may be handling an event in
// another thread at this point.
UploadEngine::~UploadEngine()
{
    delete downloadThrottle;
    delete uploadThrottle;
    delete poller;
    delete downloader;
    delete hashUploader;
    delete tempFileRemover;
    delete batchUploader;
    delete uploader;
    delete hasher;
}

void UploadEngine::connectSession(SessionTokenMaintainer* session)
{
    connect(session, &SessionTokenMaintainer::sessionGood, uploader, &FileUploader::handleSessionGood);
    connect(session, &SessionTokenMaintainer::sessionBad, uploader, &FileUploader::handleSessionBad);
    connect(session, &SessionTokenMaintainer::cancelAllUploads, batchUploader, &BatchUploader::cancelAllBatches);
    connect(session, &SessionTokenMaintainer::newUserInfo, batchUploader, &BatchUploader::receiveNewUserInfo);
    // Closes a loop with the line above: the batch uploader asks for user information, and the
    // answer comes back later as newUserInfo, not as a return value.
    connect(batchUploader, &BatchUploader::requestUserInfo, session, &SessionTokenMaintainer::updateUserInfo);
}

void UploadEngine::connectConnection(ConnectionMaintainer* connection)
{
    // Uploader and downloader both report trouble, but only the uploader is told whether the
    // connection is good or bad. The empty qOverload picks the slot without arguments.
    connect(uploader, &FileUploader::connectionProblemDetected, connection,
            qOverload<>(&ConnectionMaintainer::connectionProblemDetected));
    connect(connection, &ConnectionMaintainer::connectionGood, uploader,
            &FileUploader::handleConnectionProblemResolved);
    connect(connection, &ConnectionMaintainer::connectionBad, uploader, &FileUploader::handleConnectionProblemDetected);
    connect(downloader, &FileDownloader::connectionProblemDetected, connection,
            qOverload<>(&ConnectionMaintainer::connectionProblemDetected));
}

void UploadEngine::connectRequestHandler(RequestHandler* h)
{
    // A change of worker count is a round trip: the request goes to the uploader through the next
    // link, and its workersSetResponse becomes the reply to the client.
    connect(uploader, &FileUploader::workersSetResponse, h, &RequestHandler::sendSetUploadSlotsResponse);
    connect(h, &RequestHandler::setFileUploadWorkers, uploader, &FileUploader::requestWorkers);
    connect(
        h, &RequestHandler::newUploadRequest, batchUploader,
        qOverload<QString, QByteArray, int, QByteArray, corvane::md_upload_origin_t>(&BatchUploader::addUploadToBatch));
    connect(h, &RequestHandler::cancelBatchRequest, batchUploader, &BatchUploader::batchCanceled);
    connect(h, &RequestHandler::cancelAllBatchesRequest, batchUploader, &BatchUploader::cancelAllBatches);
    connect(h, &RequestHandler::setPauseStateRequest, batchUploader, &BatchUploader::setPauseState);
    connect(h, &RequestHandler::batchPromotionRequested, batchUploader, &BatchUploader::batchPromotionRequested);
    connect(h, &RequestHandler::batchQueueReorderRequested, batchUploader, &BatchUploader::reorderBatches);
    // The registration has to arrive before batchUploadComplete for the same batch id; one that
    // comes later finds the batch already handled, and its file stays on disk.
    connect(h, &RequestHandler::newTempFileToRemove, tempFileRemover, &TempFileRemover::addTempFileToRemove);
    connect(downloader, &FileDownloader::downloadComplete, h, &RequestHandler::sendDownloadComplete);
    connect(downloader, &FileDownloader::downloadError, h, &RequestHandler::sendDownloadError);
    connect(downloader, &FileDownloader::downloadProgress, h, &RequestHandler::sendDownloadProgress);
    connect(h, &RequestHandler::downloadFile, downloader, &FileDownloader::downloadFile);
    // The pause request also goes to the batch uploader above; the download throttle is not linked
    // to it.
    connect(h, &RequestHandler::setPauseStateRequest, uploadThrottle, &NetThrottle::setPauseState);
}

void UploadEngine::connectAlertService(AlertService* a)
{
    connect(uploader, &FileUploader::uploadProgress, a, &AlertService::fileUploadProgress);
    connect(uploader, &FileUploader::uploadComplete, a, &AlertService::fileUploadComplete);
    connect(uploader, &FileUploader::uploadError, a, &AlertService::fileUploadError);
    connect(batchUploader, &BatchUploader::batchUploadIncoming, a, &AlertService::batchUploadIncoming);
    connect(batchUploader, &BatchUploader::batchUploadInitialized, a, &AlertService::batchUploadInitialized);
    connect(batchUploader, &BatchUploader::batchUploadProgress, a, &AlertService::batchUploadProgress);
    connect(batchUploader, &BatchUploader::batchUploadComplete, a, &AlertService::batchUploadComplete);
    // Shares its slot with the uploader's own uploadError, so a failure signalled by both would be
    // announced twice.
    connect(batchUploader, &BatchUploader::alertfileUploadError, a, &AlertService::fileUploadError);
    connect(batchUploader, &BatchUploader::recommendBatchPromotion, a, &AlertService::recommendBatchPromotion);
    connect(batchUploader, &BatchUploader::currentBatchIdAlert, a, &AlertService::currentBatchIdAlert);
    // Announced like the user's resume: the activity alert tells every
    // program that the uploads run again.
    connect(batchUploader, &BatchUploader::pauseLiftedByNewBatch, a, [a] { a->setPauseState(false); });
}

} // namespace Draxle
