// qv_draxle: the upload daemon. It alone speaks to the service, through the
// service API library it binds at start. main creates every component,
// wires them together, announces the start and runs the event loop until a
// client sends MESSAGE_TYPE_SHUTDOWN_DRAXLE or SIGINT/SIGTERM arrives.

#include "corvane/runtime/activeobject.h"
#include "corvane/ipc/communication.h"
#include "corvane/settings/deployment.h"
#include "corvane/draxle/communication.h"
#include "corvane/draxle/enums.h"
#include "corvane/draxle/folderinfohandler.h"
#include "corvane/log/log.h"
#include "corvane/settings/registry.h"
#include "corvane/runtime/unixsignalhandler.h"
#include "corvane/runtime/voidfunc.h"
#include "draxle/Server/alertservice.h"
#include "draxle/Server/connectionmaintainer.h"
#include "draxle/Server/folderinfo.h"
#include "quovra-binding/quovraapi.h"
#include "draxle/Server/requesthandler.h"
#include "draxle/Server/sessiontokenmaintainer.h"
#include "draxle/Server/userinfo.h"
#include "draxle/Server/uploadengine.h"

#include <QCoreApplication>
#include <QMetaType>
#include <cstdio>
#include <memory>

namespace {

constexpr int ApiWorkerCount = 2;
constexpr int ProxyBufferSize = 256; // the library's proxy fields hold 255 characters
const char* const ApplicationId = "10";

void registerMetaTypes()
{
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<Draxle::upload_error_t>("Draxle::upload_error_t");
    qRegisterMetaType<Draxle::download_error_t>("Draxle::download_error_t");
    qRegisterMetaType<Draxle::upload_status_t>("Draxle::upload_status_t");
    qRegisterMetaType<UserInfo>("UserInfo");
    qRegisterMetaType<corvane::VoidFunc>("corvane::VoidFunc");
    qRegisterMetaType<corvane::md_upload_origin_t>("corvane::md_upload_origin_t");
    qRegisterMetaType<UserInfo>("s_UserStorageInfo_t");
    qRegisterMetaType<Draxle::s_FolderInfo_t>("Draxle::s_FolderInfo_t");
    // The protocol's records and enumerations, under the names the client
    // side uses too (among them "FileUploadList").
    Draxle::Communication::registerMetaTypes();
}

// Hands the stored proxy to the library. Each value must fit the library's
// 256-byte field: a longer one is refused with a log record rather than cut
// or overrun, and no proxy is set without a host.
void applyProxy(corvane::registry& settings)
{
    const QString address = settings.get_proxy_server_address();
    if (address.isNull())
        return;
    const int port = settings.get_proxy_server_port();
    const QByteArray host = address.toLatin1();
    QByteArray user;
    QByteArray password;
    const bool authenticate = settings.get_proxy_use_authentication();
    if (authenticate) {
        user = settings.get_proxy_server_username().toLatin1();
        password = settings.get_proxy_server_password().toLatin1();
    }
    if (host.size() >= ProxyBufferSize || user.size() >= ProxyBufferSize || password.size() >= ProxyBufferSize) {
        corvane::log::warning(__FILE__, __LINE__, QStringLiteral("Proxy setting too long; proxy not applied"));
        return;
    }
    if (host.isEmpty())
        return;
    if (authenticate)
        QuovraAPI::set_user_proxy(host.constData(), port, user.constData(), password.constData());
    else
        QuovraAPI::set_user_proxy(host.constData(), port, nullptr, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);

    if (loadApiLibrary()) {
        corvane::log::critical(__FILE__, __LINE__, QStringLiteral("Failed to load Quovra API library"), QString());
        std::fputs("Failed to load Quovra API library.\n", stderr);
        // Status 0: the tray restarts only programs that exit non-zero, and a
        // missing library would not appear by restarting.
        return 0;
    }
    QuovraAPI::api_global_init(0);
    corvane::UnixSignalHandler::install();

    try {
        corvane::Communication::instance(corvane::LISTENER_DRAXLE);
    } catch (const corvane::Communication::UnableToListenError& e) {
        corvane::log::critical(__FILE__, __LINE__, QStringLiteral("Exeption: ") + QString::fromUtf8(e.what()),
                               QString());
        // Another daemon serves this user; status 0 keeps the tray from
        // restarting this one in a loop.
        return 0;
    }

    registerMetaTypes();

    auto settings = std::make_unique<corvane::registry>();
    settings->read_proxy_from_environment();

    const int mode = settings->get_upload_server();
    corvane::registry::report_dev_mode(mode);
    if (mode != 0)
        QuovraAPI::set_mode(mode);
    applyProxy(*settings);

    const QString email = settings->get_email();
    const QString password = settings->get_password();

    auto* requestHandler = new Draxle::RequestHandler(&app);
    auto* alertService = new Draxle::AlertService(&app);
    QObject::connect(requestHandler, &Draxle::RequestHandler::setPauseStateRequest, alertService,
                     &Draxle::AlertService::setPauseState);
    QObject::connect(requestHandler, &Draxle::RequestHandler::cancelBatchRequest, alertService,
                     &Draxle::AlertService::setCancelState);

    auto* connectionMaintainer = new Draxle::ConnectionMaintainer(&app);

    auto apiWorker = std::make_unique<corvane::ActiveObject>();

    // ======================================================================
    // Upload engine wiring. The engine (file hasher, file uploader, batch
    // uploader, temporary-file remover, hash uploader, file downloader,
    // poller, throttles) is created and connected here, and destroyed after
    // the API workers have stopped. The request handler carries the engine's
    // requests: newUploadRequest, newTempFileToRemove, cancelBatchRequest,
    // cancelAllBatchesRequest, setPauseStateRequest, batchPromotionRequested,
    // batchQueueReorderRequested, setFileUploadWorkers (answered through
    // sendSetUploadSlotsResponse) and downloadFile (answered through
    // sendDownloadComplete/Error/Progress); alerts go through the
    // AlertService slots.
    // ----------------------------------------------------------------------
    auto engine = std::make_unique<Draxle::UploadEngine>(apiWorker.get());
    engine->connectConnection(connectionMaintainer);
    engine->connectRequestHandler(requestHandler);
    engine->connectAlertService(alertService);
    // ======================================================================

    auto* sessionTokenMaintainer = new Draxle::SessionTokenMaintainer(email, password, QByteArray(ApplicationId),
                                                                      corvane::deployment::applicationKey(), &app);

    auto folderInfoHandler = std::make_shared<FolderInfoHandler>(corvane::LISTENER_ANONYMOUS);
    engine->connectSession(sessionTokenMaintainer);
    engine->connectFolderInfo(folderInfoHandler.get());
    folderInfoHandler->loadExpandedFolderKeys();
    // The list asked for at start finds no session yet; ask again once the
    // first session is good, so the batch scheduler gets the folders.
    auto firstSession = std::make_shared<bool>(true);
    QObject::connect(sessionTokenMaintainer, &Draxle::SessionTokenMaintainer::sessionGood, folderInfoHandler.get(),
                     [folderInfoHandler = folderInfoHandler.get(), firstSession](QByteArray) {
                         if (!*firstSession)
                             return;
                         *firstSession = false;
                         folderInfoHandler->loadExpandedFolderKeys();
                     });

    apiWorker->setWorkers(ApiWorkerCount);
    apiWorker->start(-1);

    const auto addJob = qOverload<corvane::VoidFunc, std::string, int>(&corvane::ActiveObject::add);
    QObject::connect(sessionTokenMaintainer, &Draxle::SessionTokenMaintainer::apiRequest, apiWorker.get(), addJob);
    QObject::connect(connectionMaintainer, &Draxle::ConnectionMaintainer::apiRequest, apiWorker.get(), addJob);
    QObject::connect(requestHandler, &Draxle::RequestHandler::apiRequest, apiWorker.get(), addJob);

    int result = 0;
    try {
        requestHandler->attachChannel();
        // From the daemon's own receiver: the status panel takes this
        // announcement only from it, as any process can write to its queue.
        corvane::Communication::instance(corvane::LISTENER_DRAXLE)->broadcastDraxleStart();
        try {
            result = app.exec();
        } catch (...) {
            // Every subscriber must still learn that the daemon is gone.
            alertService->setSessionStatusBits(Draxle::DRAXLE_STATUS_SHUTDOWN);
            throw;
        }
        alertService->setSessionStatusBits(Draxle::DRAXLE_STATUS_SHUTDOWN);
        // Jobs still queued run first, then the workers end, so no service
        // call overlaps the library's cleanup.
        apiWorker.reset();
        QuovraAPI::api_global_cleanup();
    } catch (...) {
        corvane::log::critical(__FILE__, __LINE__, QStringLiteral("Caught unkown exception."), QString());
        apiWorker.reset();
        QuovraAPI::api_global_cleanup();
        result = -1;
    }

    // The answers and alerts left behind go out before the endpoints are
    // torn down.
    engine.reset();
    folderInfoHandler.reset();
    requestHandler->flushAndStop();
    settings.reset();
    corvane::Communication::closeAll();
    return result;
}
