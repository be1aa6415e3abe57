/*
 * Decodes requests that arrive on the IPC channel and passes them on, either as signals or as
 * functions posted to the API workers, and encodes the answers and alerts that go back. The queue
 * name and id of a request travel with the work, so that the matching response method can address
 * its reader. Everything outgoing passes through the outbox, whose thread reaches the channel
 * through an atomic pointer. A channel must be attached before anything can be sent, and
 * flushAndStop ends sending for good.
 */
#include "draxle/Server/requesthandler.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/datastream.h"
#include "corvane/draxle/protocol.h"
#include "corvane/ipc/ipcqueue.h"
#include "corvane/log/log.h"
#include "corvane/ipc/messagechunk.h"
#include "corvane/settings/registry.h"
#include "draxle/Server/alertservice.h"
#include "draxle/Server/apirequests.h"
#include "draxle/Server/connectionmaintainer.h"

#include <QCoreApplication>
#include <boost/bind/bind.hpp>

namespace Draxle {

namespace {

// Set at the end of the constructor, so code that finds an instance finds one with its outbox in
// place.
RequestHandler* s_instance = nullptr;

} // namespace

RequestHandler::RequestHandler(QObject* parent)
    : QObject(parent)
{
    // Qt needs the type registered by name before it can carry it as an argument through a queued
    // connection.
    qRegisterMetaType<Draxle::RequestMessage>("Draxle::RequestMessage");
    Outbox::Transport transport;
    transport.prepare = [this](corvane::message_type_t type, const QByteArray& id, const QByteArray& payload) {
        // The pointer is read once into a local, so the test and the call see the same value even
        // if another thread changes m_channel in between. The outbox's thread runs this function.
        corvane::Communication* channel = m_channel.load();
        return channel ? channel->prepare(type, id, payload) : corvane::Communication::Outgoing();
    };
    transport.push = [this](const QByteArray& queueName, corvane::Communication::Outgoing& message) {
        corvane::Communication* channel = m_channel.load();
        // Without a channel the push reports the queue as gone, so the outbox drops the line
        // instead of trying it again and again.
        return channel ? channel->push(queueName, message) : corvane::Communication::PushGone;
    };
    transport.isServed = &corvane::IpcQueue::isServed;
    // Only a queue that is gone ends a subscription: one that is full belongs
    // to a reader that is slow, and a message refused as too large says
    // nothing about its reader.
    m_outbox = std::make_unique<Outbox>(transport, [](const QByteArray& queueName) {
        // Runs on the outbox's thread with its lock released. The service is looked up at each
        // call because it may not exist at that moment.
        if (AlertService* alerts = AlertService::instance())
            alerts->dropSubscriber(queueName);
    });
    s_instance = this;
}

RequestHandler::~RequestHandler()
{
    // Joins the outbox's thread while the members are still whole; the transport functions hold
    // this object and read m_channel through it.
    flushAndStop();
    // Leaves the pointer alone if a newer handler has taken the place meanwhile.
    if (s_instance == this)
        s_instance = nullptr;
}

RequestHandler* RequestHandler::instance()
{
    return s_instance;
}

void RequestHandler::attachChannel(corvane::Communication* channel)
{
    // A null argument selects the process's own Draxle channel; a caller may pass another one
    // instead.
    if (!channel)
        channel = corvane::Communication::instance(corvane::LISTENER_DRAXLE);
    // From this store on, send and sendAlert accept messages; before it they return false and
    // queue nothing.
    m_channel = channel;
    // Each call adds a connection, so a channel should be attached once: attached twice, it would
    // have every request handled twice.
    connect(channel, &corvane::Communication::receivedMessage, this, &RequestHandler::handleResponse);
}

void RequestHandler::flushAndStop()
{
    // The order matters: the outbox still needs the channel to push what is queued during the
    // flush. Only when its thread has ended is the pointer cleared, after which send and sendAlert
    // return false.
    m_outbox->stop(FlushMs);
    m_channel = nullptr;
}

bool RequestHandler::send(const QByteArray& queueName, const QByteArray& id, corvane::message_type_t type,
                          const QByteArray& payload)
{
    // True means that the outbox took the message, not that the reader got it: a line that
    // overflows also returns true. No kind is given, so answers are Lasting and are not replaced
    // by later ones.
    return m_channel.load() && m_outbox->post(queueName, type, id, payload);
}

bool RequestHandler::sendAlert(const QByteArray& queueName, corvane::message_type_t type, const QByteArray& payload,
                               Outbox::Kind kind, const QByteArray& subject)
{
    // Alerts answer no request and so carry an empty id. The kind and subject decide whether a
    // newer alert may replace this one while it waits.
    return m_channel.load() && m_outbox->post(queueName, type, QByteArray(), payload, kind, subject);
}

int RequestHandler::waiting(const QByteArray& queueName) const
{
    return m_outbox->waiting(queueName);
}

void RequestHandler::post(corvane::VoidFunc func, int line)
{
    // The line is the caller's, handed in as __LINE__, while the file is this one, so callers
    // outside this file would be recorded under the wrong name.
    Q_EMIT apiRequest(func, __FILE__, line);
}

void RequestHandler::afterProbe(std::function<void()> proceed, std::function<void()> whenDown)
{
    // The probe may take its whole time-out; it runs on a worker, so pings
    // and every other request are answered meanwhile.
    auto proceedOrNotify = [this, proceed, whenDown](bool good) {
        if (good) {
            proceed();
            return;
        }
        // The notice goes to the Selkor program's queue under a fresh random id, whoever made the
        // request. It is sent before whenDown runs, so a retry arranged there comes after the
        // notice.
        send(corvane::Communication::queueName(corvane::LISTENER_SELKOR), corvane::Communication::createRandomId(8),
             corvane::MESSAGE_TYPE_SHOW_FEATURE_UNAVAILABLE, QByteArray("No Message"));
        if (whenDown)
            whenDown();
    };
    // Without a connection maintainer nothing can be probed, and the request is treated as if the
    // connection were down.
    if (ConnectionMaintainer* connection = ConnectionMaintainer::instance())
        connection->probeThen(this, proceedOrNotify);
    else
        proceedOrNotify(false);
}

void RequestHandler::askFolderListing(QByteArray queueName, QByteArray id, QString folderKey, int chunk, int attempt)
{
    // boost::bind copies its arguments, so the posted function holds its own queue name, id and
    // key and does not depend on the caller's variables.
    post(boost::bind(&doFolderListInfoXmlRequest, queueName, id, folderKey, chunk, attempt), __LINE__);
}

void RequestHandler::askFolderListingWhenAnswered(QByteArray queueName, QByteArray id, QString folderKey, int chunk,
                                                  int attempt)
{
    // Captured by value because the request may wait for a long time. The attempt number is passed
    // through unchanged; counting it up is left to the caller.
    auto ask = [this, queueName, id, folderKey, chunk, attempt] {
        askFolderListing(queueName, id, folderKey, chunk, attempt);
    };
    // With no maintainer to wait for, the listing is asked for at once, so the request is still
    // tried rather than lost.
    if (ConnectionMaintainer* connection = ConnectionMaintainer::instance())
        connection->whenAnswered(this, ask);
    else
        ask();
}

// Keeps the number of slots between 1 and 5, with 0 standing for the default of 2. So 0 gives 2,
// -4 gives 1, 3 stays 3 and 9 becomes 5.
int RequestHandler::clampUploadSlots(int requested)
{
    if (requested == 0)
        return 2;
    if (requested < 0)
        return 1;
    return qMin(requested, 5);
}

void RequestHandler::handleResponse(corvane::message_type_t type, QByteArray responseId, corvane::receivers_t,
                                    QByteArray responseQueueName, QByteArray message)
{
    // Packs the channel's arguments into one value, so that requests from the channel and those
    // handed over ready-made take the same path. The receiver argument is not used.
    RequestMessage request;
    request.type = type;
    request.responseId = responseId;
    request.responseQueueName = responseQueueName;
    request.message = message;
    handleRequestMessage(request);
}

void RequestHandler::handleRequestMessage(Draxle::RequestMessage message)
{
    namespace P = Draxle::Protocol;
    // These refer into the by-value parameter and are valid only until this method returns. Work
    // that runs later must hold copies, which lambda captures by value and boost::bind both make.
    const QByteArray& queue = message.responseQueueName;
    const QByteArray& id = message.responseId;
    const QByteArray& bytes = message.message;

    // Payloads are read with the protocol's shared decoders: a payload that
    // is cut short, or whose list count its bytes cannot hold, is refused as
    // a whole rather than acted on with made-up fields.
    // By value: a request that waits for the connection probe is read later.
    auto refused = [type = message.type]() {
        corvane::log::warning(__FILE__, __LINE__, QStringLiteral("Malformed request ignored"),
                              QString::number(int(type)));
    };

    switch (message.type) {
    case corvane::MESSAGE_TYPE_REGISTER_ALERTS: {
        // The pattern of most cases below: decode into a local, and on failure log the type and
        // return. The client gets no answer to a malformed request, so nothing here tells it of
        // the refusal.
        P::RegisterAlerts request;
        if (!P::decode(bytes, request))
            return refused();
        if (AlertService* alerts = AlertService::instance())
            alerts->registerSubscriber(queue, request.alertMask);
        break;
    }
    case corvane::MESSAGE_TYPE_UNREGISTER_ALERTS:
        // Needs no payload: the queue name alone identifies the subscriber.
        if (AlertService* alerts = AlertService::instance())
            alerts->unregisterSubscriber(queue);
        break;
    case corvane::MESSAGE_TYPE_BATCH_UPLOAD:
    case corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE: {
        P::BatchUpload request;
        if (!P::decode(bytes, request))
            return refused();
        // Both types share one payload layout and differ only in the origin and in the extra
        // signal for the temporary file.
        if (message.type == corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE) {
            // Emitted ahead of the upload request, so that a receiver of both signals in one
            // thread hears of the temporary file before its upload is asked for.
            Q_EMIT newTempFileToRemove(request.filePath, request.batchId, request.batchSize, request.uploadFolderKey);
            Q_EMIT newUploadRequest(request.filePath, request.batchId, request.batchSize, request.uploadFolderKey,
                                    corvane::MD_UPLOAD_ORIGIN_TEMP_FILE);
        } else {
            Q_EMIT newUploadRequest(request.filePath, request.batchId, request.batchSize, request.uploadFolderKey,
                                    corvane::MD_UPLOAD_ORIGIN_FILE);
        }
        break;
    }
    case corvane::MESSAGE_TYPE_CANCEL_BATCH_UPLOAD: {
        P::CancelBatchUpload request;
        if (!P::decode(bytes, request))
            return refused();
        Q_EMIT cancelBatchRequest(request.batchId);
        break;
    }
    case corvane::MESSAGE_TYPE_CANCEL_ALL_BATCHES: Q_EMIT cancelAllBatchesRequest(); break;
    // Only asks the event loop to end with code 0; this call returns normally and the shutdown
    // work happens after the loop has left.
    case corvane::MESSAGE_TYPE_SHUTDOWN_DRAXLE: QCoreApplication::exit(0); break;
    case corvane::MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE: {
        P::SetPauseState request;
        if (!P::decode(bytes, request))
            return refused();
        Q_EMIT setPauseStateRequest(request.paused);
        break;
    }
    case corvane::MESSAGE_TYPE_DRAXLE_UPDATE_PROXY: {
        P::UpdateProxy request;
        if (!P::decode(bytes, request))
            return refused();
        // The decoded request is a local that is gone by the time a worker runs the function, so
        // its fields are bound by value. The port is converted to int for the bound function's
        // parameter.
        post(boost::bind(&doUpdateProxyRequest, queue, id, request.host, int(request.port), request.user,
                         request.password, request.enable),
             __LINE__);
        break;
    }
    case corvane::MESSAGE_TYPE_REQUEST_BATCH_PROMOTION: {
        P::RequestBatchPromotion request;
        if (!P::decode(bytes, request))
            return refused();
        Q_EMIT batchPromotionRequested(request.batchId);
        break;
    }
    case corvane::MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER: {
        P::BatchQueueReorder request;
        if (!P::decode(bytes, request))
            return refused();
        Q_EMIT batchQueueReorderRequested(request.newOrder);
        break;
    }
    case corvane::MESSAGE_TYPE_RELOGIN:
        // Capturing queue, id and bytes by value copies the objects behind the references. The
        // payload is decoded only after a good probe, so a malformed relogin is reported at that
        // point and not on arrival.
        afterProbe([this, queue, id, bytes, refused] {
            P::Relogin request;
            if (!P::decode(bytes, request))
                return refused();
            QString email = request.email;
            QString password = request.password;
            // Zero means that the client sent no credentials of its own to use. The stored ones
            // are read here, after the probe, so a change made while waiting is taken into
            // account.
            if (request.useGiven == 0) {
                corvane::registry settings;
                email = settings.get_email();
                password = settings.get_password();
            }
            post(boost::bind(&doRelogin, queue, id, email, password), __LINE__);
        });
        break;
    case corvane::MESSAGE_TYPE_QUICKKEY: {
        P::QuickKeyRequest request;
        if (!P::decode(bytes, request))
            return refused();
        post(boost::bind(&doQuickKeyRequest, queue, id, request.quickKey), __LINE__);
        break;
    }
    // The handler does not know the keys itself; queue and id go along so that whoever receives
    // the signal can address the answer.
    case corvane::MESSAGE_TYPE_UPLOAD_KEYS: Q_EMIT uploadKeysRequest(queue, id); break;
    case corvane::MESSAGE_TYPE_SET_UPLOAD_SLOTS: {
        P::SetUploadSlots request;
        if (!P::decode(bytes, request))
            return refused();
        // The requested number is clamped before it is emitted, so receivers see only 1 to 5. The
        // real count goes back through sendSetUploadSlotsResponse.
        Q_EMIT setFileUploadWorkers(queue, id, clampUploadSlots(request.uploadSlots));
        break;
    }
    case corvane::MESSAGE_TYPE_CREATE_FOLDER: {
        P::CreateFolder request;
        if (!P::decode(bytes, request))
            return refused();
        post(boost::bind(&doCreateFolderRequest, queue, id, request.folderName, request.parentFolderKey), __LINE__);
        break;
    }
    case corvane::MESSAGE_TYPE_REMOVE_FOLDER: {
        P::RemoveFolder request;
        if (!P::decode(bytes, request))
            return refused();
        post(boost::bind(&doRemoveFolderRequest, queue, id, request.folderKey), __LINE__);
        break;
    }
    case corvane::MESSAGE_TYPE_UPDATE_FOLDER: {
        P::UpdateFolder request;
        if (!P::decode(bytes, request))
            return refused();
        post(boost::bind(&doUpdateFolderRequest, queue, id, request.folderKey, request.fields), __LINE__);
        break;
    }
    case corvane::MESSAGE_TYPE_LOGIN_TOKEN: post(boost::bind(&doLoginTokenRequest, queue, id), __LINE__); break;
    case corvane::MESSAGE_TYPE_UPDATE_XML: post(boost::bind(&doUpdateXmlRequest, queue, id), __LINE__); break;
    case corvane::MESSAGE_TYPE_MY_FILES_XML: post(boost::bind(&doMyFilesXmlRequest, queue, id), __LINE__); break;
    case corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML: {
        P::FolderListInfoXml request;
        if (!P::decode(bytes, request))
            return refused();
        // Unlike a relogin, this request is decoded before the probe, so both callbacks hold
        // finished values and a malformed one is refused at once.
        const QString folderKey = QString::fromUtf8(request.folderKey);
        const int chunk = int(request.chunk);
        // Exactly one of the two callbacks runs for a probe result: a good one asks for the
        // listing now, a bad one asks once the connection answers again. Both start at attempt 1,
        // since the probe itself is not counted as a try.
        afterProbe([this, queue, id, folderKey, chunk] { askFolderListing(queue, id, folderKey, chunk, 1); },
                   [this, queue, id, folderKey, chunk] {
                       askFolderListingWhenAnswered(queue, id, folderKey, chunk, 1);
                   });
        break;
    }
    case corvane::MESSAGE_TYPE_FILE_LINKS_XML: {
        P::FileLinksXml request;
        if (!P::decode(bytes, request))
            return refused();
        post(boost::bind(&doFileLinksXmlRequest, queue, id, QString::fromUtf8(request.quickKeys)), __LINE__);
        break;
    }
    case corvane::MESSAGE_TYPE_CREATE_ACCOUNT: {
        P::CreateAccount request;
        if (!P::decode(bytes, request))
            return refused();
        post(boost::bind(&doCreateAccountRequest, queue, id, request.email, request.password, request.displayName,
                         request.firstName, request.lastName),
             __LINE__);
        break;
    }
    case corvane::MESSAGE_TYPE_HTTP_URL: {
        P::HttpUrl request;
        if (!P::decode(bytes, request))
            return refused();
        post(boost::bind(&doHttpUrlRequest, queue, id, request.url, request.query), __LINE__);
        break;
    }
    case corvane::MESSAGE_TYPE_REQUEST_DOWNLOAD_FILE: {
        P::DownloadFile request;
        if (!P::decode(bytes, request))
            return refused();
        // The URL arrives as UTF-8 bytes and is converted here, while the save path is already a
        // string after decoding.
        Q_EMIT downloadFile(queue, id, QString::fromUtf8(request.url), request.savePath);
        break;
    }
    // Unknown types are passed over without a log record or an answer, unlike malformed payloads
    // of a known type.
    default: break;
    }
}

// ---- answers -------------------------------------------------------------

namespace P = Draxle::Protocol;

bool RequestHandler::sendReloginResponse(const QByteArray& queueName, const QByteArray& id, int failure)
{
    // The failure code 0 means success here and in the folder responses below.
    const QByteArray payload = P::encode(P::ReloginResponse { failure });
    if (failure != 0)
        corvane::log::info(QStringLiteral("Login renew failed"));
    const bool sent = send(queueName, id, corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, payload);
    // The answer is queued first and the signal follows, so messages that its direct receivers
    // send to the same queue come after the answer. It is emitted even if the answer could not be
    // queued, because the account has changed either way.
    if (failure == 0)
        Q_EMIT invalidateUserData();
    return sent;
}

bool RequestHandler::sendQuickKeyResponse(const QByteArray& queueName, const QByteArray& id, bool found,
                                          const QuickKeyFileInfo& info)
{
    P::QuickKeyResponse answer;
    // The flag is written as 1 or 0, and info is encoded in both cases, so the payload has the
    // same layout whether or not the file was found. A reader must look at the flag before it uses
    // the rest.
    answer.found = found ? 1 : 0;
    answer.info = info;
    return send(queueName, id, corvane::MESSAGE_TYPE_QUICKKEY_RESPONSE, P::encode(answer));
}

bool RequestHandler::sendSetUploadSlotsResponse(QByteArray queueName, QByteArray id, bool status,
                                                int numberOfUploadThreadsNowRunning)
{
    // The count is the number of threads the caller reports as running, which need not equal the
    // number the client asked for, since requests are clamped on the way in.
    return send(queueName, id, corvane::MESSAGE_TYPE_SET_UPLOAD_SLOTS_RESPONSE,
                P::encode(P::SetUploadSlotsResponse { status, numberOfUploadThreadsNowRunning }));
}

bool RequestHandler::sendCreateFolderResponse(const QByteArray& queueName, const QByteArray& id, int failure,
                                              const QByteArray& newFolderKey, const QByteArray& newUploadKey,
                                              const QString& errorText)
{
    // All four fields are encoded whatever the outcome, so the layout does not depend on failure;
    // on an error the caller decides what the keys hold.
    const bool sent = send(queueName, id, corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE,
                           P::encode(P::CreateFolderResponse { failure, newFolderKey, newUploadKey, errorText }));
    // A new folder makes user data held elsewhere out of date. The signal depends on the folder's
    // creation alone, not on whether the client could be told.
    if (failure == 0)
        Q_EMIT invalidateUserData();
    return sent;
}

bool RequestHandler::sendRemoveFolderResponse(const QByteArray& queueName, const QByteArray& id, int failure,
                                              const QString& errorText)
{
    const bool sent = send(queueName, id, corvane::MESSAGE_TYPE_REMOVE_FOLDER_RESPONSE,
                           P::encode(P::RemoveFolderResponse { failure, errorText }));
    // Only a successful removal changes the account's folders; after a failure the data held
    // elsewhere is left as it is.
    if (failure == 0)
        Q_EMIT invalidateUserData();
    return sent;
}

bool RequestHandler::sendUpdateFolderResponse(const QByteArray& queueName, const QByteArray& id, int failure,
                                              const QString& errorText)
{
    const bool sent = send(queueName, id, corvane::MESSAGE_TYPE_UPDATE_FOLDER_RESPONSE,
                           P::encode(P::UpdateFolderResponse { failure, errorText }));
    // Same rule as for creating and removing: the answer goes into the queue first, then the
    // change is made known.
    if (failure == 0)
        Q_EMIT invalidateUserData();
    return sent;
}

bool RequestHandler::sendLoginTokenResponse(const QByteArray& queueName, const QByteArray& id, int failure,
                                            const QByteArray& responseText)
{
    // Reading a token changes no user data, so nothing is invalidated, unlike in the folder
    // responses above.
    return send(queueName, id, corvane::MESSAGE_TYPE_LOGIN_TOKEN_RESPONSE,
                P::encode(P::LoginTokenResponse { failure, responseText }));
}

bool RequestHandler::sendUpdateXmlResponse(const QByteArray& queueName, const QByteArray& id, int httpResponseCode,
                                           const QByteArray& responseText)
{
    // The four XML answers from here on share the XmlResponse layout, and only the message type
    // tells the client which request it belongs to. The HTTP code is passed on as it is, without
    // being judged here.
    return send(queueName, id, corvane::MESSAGE_TYPE_UPDATE_XML_RESPONSE,
                P::encode(P::XmlResponse { httpResponseCode, responseText }));
}

bool RequestHandler::sendMyFilesXmlResponse(const QByteArray& queueName, const QByteArray& id, int httpResponseCode,
                                            const QByteArray& responseText)
{
    return send(queueName, id, corvane::MESSAGE_TYPE_MY_FILES_XML_RESPONSE,
                P::encode(P::XmlResponse { httpResponseCode, responseText }));
}

bool RequestHandler::sendFolderListInfoXmlResponse(const QByteArray& queueName, const QByteArray& id,
                                                   int httpResponseCode, const QByteArray& responseText)
{
    return send(queueName, id, corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE,
                P::encode(P::XmlResponse { httpResponseCode, responseText }));
}

bool RequestHandler::sendFileLinksXmlResponse(const QByteArray& queueName, const QByteArray& id, int httpResponseCode,
                                              const QByteArray& responseText)
{
    // As the layout is shared, a change to XmlResponse reaches all four senders and their readers
    // at once.
    return send(queueName, id, corvane::MESSAGE_TYPE_FILE_LINKS_XML_RESPONSE,
                P::encode(P::XmlResponse { httpResponseCode, responseText }));
}

bool RequestHandler::sendCreateAccountResponse(const QByteArray& queueName, const QByteArray& id, int failureCode,
                                               const QString& errorText)
{
    // The code and text go to the client as given; unlike a successful relogin, a new account does
    // not invalidate user data.
    return send(queueName, id, corvane::MESSAGE_TYPE_CREATE_ACCOUNT_RESPONSE,
                P::encode(P::CreateAccountResponse { failureCode, errorText }));
}

bool RequestHandler::sendHttpUrlResponse(const QByteArray& queueName, const QByteArray& id, qint64 httpResponseCode,
                                         const QByteArray& responseText)
{
    // Uses a layout of its own instead of XmlResponse, as the response code here is 64 bits wide.
    return send(queueName, id, corvane::MESSAGE_TYPE_HTTP_URL_RESPONSE,
                P::encode(P::HttpUrlResponse { httpResponseCode, responseText }));
}

bool RequestHandler::sendDownloadComplete(QByteArray queueName, QByteArray id, QString url_str, QString savePath,
                                          QString fileName, qint64 fileSize)
{
    // URL and save path are sent back along with the result, so a client can match the answer to
    // its download by them as well as by the id.
    return send(queueName, id, corvane::MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_COMPLETE,
                P::encode(P::DownloadComplete { url_str, savePath, fileName, fileSize }));
}

bool RequestHandler::sendDownloadError(QByteArray queueName, QByteArray id, QString url_str, QString savePath,
                                       Draxle::download_error_t error)
{
    // The enum is written as a 32-bit number, which fixes its width in the payload whatever type
    // the compiler gives the enum.
    return send(queueName, id, corvane::MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_ERROR,
                P::encode(P::DownloadError { url_str, savePath, qint32(error) }));
}

bool RequestHandler::sendDownloadProgress(QByteArray queueName, QByteArray id, qint64 fileSize, qint64 bytesWritten)
{
    // Goes through send, so the outbox treats it as Lasting: a newer report does not replace one
    // still waiting, and each counts against the line's cap.
    return send(queueName, id, corvane::MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_PROGRESS,
                P::encode(P::DownloadProgress { fileSize, bytesWritten }));
}

// ---- alerts --------------------------------------------------------------

bool RequestHandler::sendSessionAlert(const QByteArray& queueName, int status)
{
    // The status travels as a plain number and is not checked here. Like the other alerts, it
    // returns false only if there is no channel or the outbox has stopped.
    return sendAlert(queueName, corvane::MESSAGE_TYPE_SESSION_ALERT, P::encode(P::SessionAlert { status }));
}

bool RequestHandler::sendActivityAlert(const QByteArray& queueName, int state)
{
    return sendAlert(queueName, corvane::MESSAGE_TYPE_ACTIVITY_ALERT, P::encode(P::ActivityAlert { state }));
}

bool RequestHandler::sendBatchUploadInitialize(const QByteArray& queueName, const QByteArray& batchId,
                                               const QString& fileId, int origin)
{
    return sendAlert(queueName, corvane::MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE,
                     P::encode(P::BatchUploadInitialize { batchId, fileId, origin }));
}

bool RequestHandler::sendBatchUploadStart(const QByteArray& queueName, const QByteArray& batchId, const QString& fileId,
                                          int totalFilesInBatch, qint64 totalBytesInBatch)
{
    // Carries the totals for the whole batch, against which a client can measure the progress
    // alerts that follow.
    return sendAlert(queueName, corvane::MESSAGE_TYPE_BATCH_UPLOAD_START,
                     P::encode(P::BatchUploadStart { batchId, fileId, totalFilesInBatch, totalBytesInBatch }));
}

bool RequestHandler::sendBatchUploadProgress(const QByteArray& queueName, const BatchUploadProgress& progress)
{
    // The batch id is the subject, so a reader that falls behind keeps at most one waiting update
    // per batch. Updates of two batches, say b1 and b2, do not replace each other.
    return sendAlert(queueName, corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS,
                     P::encode(P::BatchUploadProgressAlert { progress }), Outbox::Progress, progress.batchId);
}

QByteArray RequestHandler::encodeBatchUploadComplete(const P::BatchUploadComplete& alert, int* listed)
{
    // Encoded in full first: most of the work below is needed only if the result turns out too
    // large for one message.
    QByteArray payload = P::encode(alert);
    // Set to the full count here and overwritten below if the list is cut, so a caller that passes
    // a pointer gets the right number on both paths. Null means that the caller does not want it.
    if (listed)
        *listed = int(alert.uploadDataList.size());
    // A payload of exactly MaxPayload bytes still fits and is returned whole.
    if (quint64(payload.size()) <= corvane::MessageChunk::MaxPayload)
        return payload;

    // The list is a count and then each entry, so the cut list's size is the
    // size without entries plus that of each entry kept.
    P::BatchUploadComplete cut = alert;
    cut.uploadDataList.clear();
    // The empty list is measured with its count included, so this is the fixed part to which the
    // entries are added.
    quint64 size = quint64(P::encode(cut).size());
    for (const FileUploadData& entry : alert.uploadDataList) {
        QByteArray one;
        QDataStream stream(&one, QIODevice::WriteOnly);
        // The measuring stream needs the same settings as the real payload, or the sizes added up
        // here would not match what encode writes.
        preparePayloadStream(stream);
        stream << entry;
        // Stops at the first entry that does not fit, so the kept list is an unbroken start of the
        // original and later, smaller entries are not tried. With a limit of 1000, a fixed part of
        // 100 and entries of 400, 450 and 100, the size goes to 500 and 950; 1050 is too much, so
        // two are kept.
        if (size + quint64(one.size()) > corvane::MessageChunk::MaxPayload)
            break;
        size += quint64(one.size());
        cut.uploadDataList.append(entry);
    }
    corvane::log::warning(__FILE__, __LINE__, QStringLiteral("Batch completion list cut to fit one message"),
                          QStringLiteral("%1 of %2 files listed for batch %3")
                              .arg(cut.uploadDataList.size())
                              .arg(alert.uploadDataList.size())
                              .arg(QString::fromLatin1(alert.batchId)));
    if (listed)
        *listed = int(cut.uploadDataList.size());
    // Encoded afresh so that the count in front of the list matches the entries kept. The totals
    // of the alert are untouched, so a reader can see that files are missing from the list.
    return P::encode(cut);
}

bool RequestHandler::sendBatchUploadComplete(const QByteArray& queueName, const QByteArray& batchId,
                                             const QString& fileId, const QByteArray& uploadViewUrl,
                                             int totalFilesUploaded, int totalFilesFailed, int totalFilesCanceled,
                                             int totalFilesIgnored, const QString& baseUploadPath,
                                             const FileUploadList& fileUploadList, int origin)
{
    // Passes no pointer for the listed count, so a cut shows only in the log and in the difference
    // between the totals and the list.
    return sendAlert(queueName, corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE,
                     encodeBatchUploadComplete(P::BatchUploadComplete {
                         batchId, fileId, uploadViewUrl, totalFilesUploaded, totalFilesFailed, totalFilesCanceled,
                         totalFilesIgnored, baseUploadPath, fileUploadList, origin }));
}

bool RequestHandler::sendRecommendBatchPromotion(const QByteArray& queueName, const QByteArray& batchId,
                                                 qint64 batchSize, qint64 remainingUploadsSize)
{
    // Both sizes are sent as the caller computed them; this method neither compares them nor
    // decides whether a promotion is worth recommending.
    return sendAlert(queueName, corvane::MESSAGE_TYPE_RECOMMEND_BATCH_PROMOTION,
                     P::encode(P::RecommendBatchPromotion { batchId, batchSize, remainingUploadsSize }));
}

bool RequestHandler::sendCurrentBatchChange(const QByteArray& queueName, const QByteArray& batchId)
{
    return sendAlert(queueName, corvane::MESSAGE_TYPE_CURRENT_BATCH_CHANGE,
                     P::encode(P::CurrentBatchChange { batchId }));
}

bool RequestHandler::sendFileUploadProgress(const QByteArray& queueName, const QByteArray& batchId,
                                            const QString& filePath, qint64 fileSize, qint64 bytesWritten)
{
    // The subject joins batch and path, so batch b7 with docs/a.txt gives b7/docs/a.txt and the
    // same file in another batch keeps its own update. The outbox compares the type too, so this
    // never replaces a batch progress alert.
    return sendAlert(queueName, corvane::MESSAGE_TYPE_FILE_UPLOAD_PROGRESS,
                     P::encode(P::FileUploadProgress { batchId, filePath, fileSize, bytesWritten }), Outbox::Progress,
                     batchId + '/' + filePath.toUtf8());
}

bool RequestHandler::sendFileUploadComplete(const QByteArray& queueName, const QByteArray& batchId,
                                            const QString& filePath, const QByteArray& uploadKey, int fileStatus)
{
    // Sent without a progress kind or subject, as a file's end is reported once and has no newer
    // alert to stand in for it.
    return sendAlert(queueName, corvane::MESSAGE_TYPE_FILE_UPLOAD_COMPLETE,
                     P::encode(P::FileUploadComplete { batchId, filePath, uploadKey, fileStatus }));
}

bool RequestHandler::sendFileUploadError(const QByteArray& queueName, const QByteArray& batchId,
                                         const QString& filePath, int errorStatus)
{
    // The batch id and path together name the file, as in the completion alert, so a client can
    // settle its entry with either one.
    return sendAlert(queueName, corvane::MESSAGE_TYPE_FILE_UPLOAD_ERROR,
                     P::encode(P::FileUploadError { batchId, filePath, errorStatus }));
}

} // namespace Draxle
