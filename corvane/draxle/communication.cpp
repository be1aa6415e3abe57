/*
 * Turns typed calls into messages for the daemon and the daemon's messages back into Qt signals. A
 * request packs its arguments into a Protocol record, encodes it and passes it to the channel,
 * mostly through send(); the two destination folder requests address another receiver directly. In
 * the other direction the channel's receivedMessage signal drives handleResponse, which picks a
 * record by message type, decodes the payload and emits the matching signal. Requests and answers
 * meet only in the id, which is passed through unchanged both ways.
 */
#include "corvane/draxle/communication.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/protocol.h"

#include <QMetaType>

namespace Draxle {

namespace {

// Batch ids of the file alerts reach the signals as text: the bytes up to the
// first NUL.
QString batchIdText(const QByteArray& bytes)
{
    // The search for the NUL is bounded by the array's size, so an id that fills the whole array
    // is taken entire. The eight bytes of "ab12" plus four NULs give the text "ab12"; an empty
    // array gives an empty string.
    return QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), size_t(bytes.size()))));
}

} // namespace

Communication::Communication(corvane::Communication* channel, QObject* parent)
    : QObject(parent)
    , m_channel(channel)
{
    // The types are registered before connecting, so they are known by the time the first signal
    // can be emitted. With a null channel nothing is connected, and every request returns false.
    registerMetaTypes();
    if (m_channel)
        connect(m_channel, &corvane::Communication::receivedMessage, this, &Communication::handleResponse);
}

// The channel is not deleted here; QObject's destructor drops the connection to it.
Communication::~Communication() = default;

// Queued connections look up argument types by name, so each string must match the spelling used
// in the signal or slot signature. Calling this again is harmless: registering the same type under
// the same name yields the same id.
void Communication::registerMetaTypes()
{
    qRegisterMetaType<Draxle::upload_status_t>("Draxle::upload_status_t");
    qRegisterMetaType<Draxle::upload_error_t>("Draxle::upload_error_t");
    qRegisterMetaType<Draxle::download_error_t>("Draxle::download_error_t");
    qRegisterMetaType<Draxle::activity_state_t>("Draxle::activity_state_t");
    qRegisterMetaType<Draxle::session_status_t>("Draxle::session_status_t");
    qRegisterMetaType<Draxle::FileUploadList>("Draxle::FileUploadList");
    // The daemon's slots name the list without its namespace.
    qRegisterMetaType<Draxle::FileUploadList>("FileUploadList");
    qRegisterMetaType<Draxle::BatchUploadProgress>("Draxle::BatchUploadProgress");
    qRegisterMetaType<corvane::md_upload_origin_t>("corvane::md_upload_origin_t");
}

// Common exit for the requests that go to the daemon. The payload must already be encoded, and
// false without a channel means that nothing was sent.
bool Communication::send(corvane::message_type_t type, const QByteArray& id, const QByteArray& payload, bool sync)
{
    if (!m_channel)
        return false;
    return m_channel->send(corvane::LISTENER_DRAXLE, type, id, payload, sync);
}

bool Communication::registerAlerts(quint32 alertMask, bool sync)
{
    // The explicit cast is needed because brace initialisation refuses the narrowing from quint32
    // to qint32. The mask is an OR of alert_type_t bits: session and batch status together are 1 |
    // 16 = 17.
    return send(corvane::MESSAGE_TYPE_REGISTER_ALERTS, QByteArray(),
                Protocol::encode(Protocol::RegisterAlerts { qint32(alertMask) }), sync);
}

bool Communication::unregisterAlerts(bool sync)
{
    // This message has no fields, so its payload is empty and no Protocol record is involved.
    return send(corvane::MESSAGE_TYPE_UNREGISTER_ALERTS, QByteArray(), QByteArray(), sync);
}

bool Communication::batchUpload(const QByteArray& id, const QString& filePath, const QByteArray& batchId, int batchSize,
                                const QByteArray& uploadFolderKey, bool sync)
{
    // The braces fill the record by position, so the arguments must follow its member order. One
    // call carries one file; the files of a batch are tied together by using the same batchId in
    // each call.
    return send(corvane::MESSAGE_TYPE_BATCH_UPLOAD, id,
                Protocol::encode(Protocol::BatchUpload { filePath, batchId, batchSize, uploadFolderKey }), sync);
}

bool Communication::cancelBatchUpload(const QByteArray& id, const QByteArray& batchId, bool sync)
{
    // The id labels the message, while batchId inside the payload names the batch to cancel. The
    // two are not interchangeable, although both are QByteArray and a swap would compile.
    return send(corvane::MESSAGE_TYPE_CANCEL_BATCH_UPLOAD, id,
                Protocol::encode(Protocol::CancelBatchUpload { batchId }), sync);
}

bool Communication::cancelAllBatches(bool sync)
{
    return send(corvane::MESSAGE_TYPE_CANCEL_ALL_BATCHES, QByteArray(), QByteArray(), sync);
}

bool Communication::shutdownDraxle(bool sync)
{
    return send(corvane::MESSAGE_TYPE_SHUTDOWN_DRAXLE, QByteArray(), QByteArray(), sync);
}

bool Communication::batchUploadTempFile(const QByteArray& id, const QString& filePath, const QByteArray& batchId,
                                        int batchSize, const QByteArray& uploadFolderKey, bool sync)
{
    // The record is the same one that batchUpload sends. Only the message type tells the two
    // requests apart, and the batch's origin follows from it (MD_UPLOAD_ORIGIN_TEMP_FILE).
    return send(corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE, id,
                Protocol::encode(Protocol::BatchUpload { filePath, batchId, batchSize, uploadFolderKey }), sync);
}

bool Communication::setPauseState(const QByteArray& id, bool paused, bool sync)
{
    // One message serves both pausing and resuming: it states the wanted state and is not a
    // toggle, so repeating a call does not ask for the opposite.
    return send(corvane::MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE, id,
                Protocol::encode(Protocol::SetPauseState { paused }), sync);
}

bool Communication::requestBatchPromotion(const QByteArray& id, const QByteArray& batchId, bool sync)
{
    return send(corvane::MESSAGE_TYPE_REQUEST_BATCH_PROMOTION, id,
                Protocol::encode(Protocol::RequestBatchPromotion { batchId }), sync);
}

bool Communication::requestBatchQueueReorder(const QByteArray& id, const QList<QByteArray>& newOrder, bool sync)
{
    // The order travels as one complete list, exactly as given; duplicates or unknown ids are not
    // filtered on this side.
    return send(corvane::MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER, id,
                Protocol::encode(Protocol::BatchQueueReorder { newOrder }), sync);
}

bool Communication::relogin(const QByteArray& id, bool sync)
{
    // The leading 0 asks for the stored account. Email and password are still present as empty
    // fields, so both overloads share one record layout.
    return send(corvane::MESSAGE_TYPE_RELOGIN, id, Protocol::encode(Protocol::Relogin { 0, {}, {} }), sync);
}

bool Communication::relogin(const QByteArray& id, const QString& email, const QString& password, bool sync)
{
    // The leading 1 says that the credentials in the message are to be used. Empty strings passed
    // here are still sent with 1 and do not turn into a request for the stored account.
    return send(corvane::MESSAGE_TYPE_RELOGIN, id, Protocol::encode(Protocol::Relogin { 1, email, password }), sync);
}

bool Communication::requestQuickKey(const QByteArray& id, const QByteArray& quickKey, bool sync)
{
    return send(corvane::MESSAGE_TYPE_QUICKKEY, id, Protocol::encode(Protocol::QuickKeyRequest { quickKey }), sync);
}

bool Communication::requestUploadKeys(const QByteArray& id, bool sync)
{
    return send(corvane::MESSAGE_TYPE_UPLOAD_KEYS, id, QByteArray(), sync);
}

bool Communication::setUploadSlots(const QByteArray& id, int uploadSlots, bool sync)
{
    // The count is sent without a range check. responseSetUploadSlot brings back a success flag
    // and a slot count, so a caller should take the result from there.
    return send(corvane::MESSAGE_TYPE_SET_UPLOAD_SLOTS, id, Protocol::encode(Protocol::SetUploadSlots { uploadSlots }),
                sync);
}

bool Communication::createFolder(const QByteArray& id, const QString& folderName, const QByteArray& parentFolderKey,
                                 bool sync)
{
    return send(corvane::MESSAGE_TYPE_CREATE_FOLDER, id,
                Protocol::encode(Protocol::CreateFolder { folderName, parentFolderKey }), sync);
}

bool Communication::removeFolder(const QByteArray& id, const QByteArray& folderKey, bool sync)
{
    return send(corvane::MESSAGE_TYPE_REMOVE_FOLDER, id, Protocol::encode(Protocol::RemoveFolder { folderKey }), sync);
}

bool Communication::updateFolder(const QByteArray& id, const QByteArray& folderKey,
                                 const QMap<QString, QString>& fields, bool sync)
{
    // A QMap holds one value per key, so a single message can set each named field only once.
    return send(corvane::MESSAGE_TYPE_UPDATE_FOLDER, id, Protocol::encode(Protocol::UpdateFolder { folderKey, fields }),
                sync);
}

bool Communication::requestLoginToken(const QByteArray& id, bool sync)
{
    return send(corvane::MESSAGE_TYPE_LOGIN_TOKEN, id, QByteArray(), sync);
}

bool Communication::requestUpdateXml(const QByteArray& id, bool sync)
{
    return send(corvane::MESSAGE_TYPE_UPDATE_XML, id, QByteArray(), sync);
}

bool Communication::requestUserMyFilesXml(const QByteArray& id, bool sync)
{
    return send(corvane::MESSAGE_TYPE_MY_FILES_XML, id, QByteArray(), sync);
}

bool Communication::requestFolderListInfoXml(const QByteArray& id, const QByteArray& folderKey, int chunk, bool sync)
{
    return send(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML, id,
                Protocol::encode(Protocol::FolderListInfoXml { folderKey, chunk }), sync);
}

bool Communication::requestFileLinksXml(const QByteArray& id, const QByteArray& quickKeys, bool sync)
{
    // The keys go out as one byte array, just as the caller built it; nothing is split or joined
    // here.
    return send(corvane::MESSAGE_TYPE_FILE_LINKS_XML, id, Protocol::encode(Protocol::FileLinksXml { quickKeys }), sync);
}

bool Communication::createAccount(const QByteArray& id, const QString& email, const QString& password,
                                  const QString& displayName, const QString& firstName, const QString& lastName,
                                  bool sync)
{
    return send(corvane::MESSAGE_TYPE_CREATE_ACCOUNT, id,
                Protocol::encode(Protocol::CreateAccount { email, password, displayName, firstName, lastName }), sync);
}

bool Communication::requestHttpUrl(const QByteArray& id, const QByteArray& url, const QByteArray& query, bool sync)
{
    // URL and query stay separate fields in the payload and are not combined on this side.
    return send(corvane::MESSAGE_TYPE_HTTP_URL, id, Protocol::encode(Protocol::HttpUrl { url, query }), sync);
}

bool Communication::requestDownloadFile(const QByteArray& id, const QByteArray& url, const QString& savePath, bool sync)
{
    // The answers to this one request can be several signals with the same id:
    // fileDownloadProgress, fileDownloadComplete and fileDownloadError.
    return send(corvane::MESSAGE_TYPE_REQUEST_DOWNLOAD_FILE, id,
                Protocol::encode(Protocol::DownloadFile { url, savePath }), sync);
}

bool Communication::showDestinationFolderForScreenshot(const QByteArray& id, const QString& filePath, bool sync)
{
    // send() always addresses the daemon, so this request goes to the channel itself and needs its
    // own null check. A reply from that receiver would not become a signal, since handleResponse
    // drops every sender but the daemon.
    if (!m_channel)
        return false;
    return m_channel->send(corvane::LISTENER_SELKOR, corvane::MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SCREENSHOT, id,
                           Protocol::encode(Protocol::ShowDestinationFolderForScreenshot { filePath }), sync);
}

bool Communication::showDestinationFolderForShell(const QByteArray& id, const QByteArray& batchId,
                                                  const QString& filePath, int batchSize, bool sync)
{
    if (!m_channel)
        return false;
    // The record's order is filePath, batchSize, batchId, which differs from this method's
    // parameter order. The braces go by position, so keep the record's order here.
    return m_channel->send(corvane::LISTENER_SELKOR, corvane::MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SHELL, id,
                           Protocol::encode(Protocol::ShowDestinationFolderForShell { filePath, batchSize, batchId }),
                           sync);
}

void Communication::handleResponse(corvane::message_type_t type, QByteArray responseId, corvane::receivers_t senderId,
                                   QByteArray /*responseQueueName*/, QByteArray message)
{
    // Only the daemon answers and alerts; anyone else writing to our queue
    // is not heard.
    if (senderId != corvane::LISTENER_DRAXLE)
        return;

    using namespace Protocol;
    // Each case has its own braces because each declares a record named m. A payload that fails to
    // decode ends in silence, so a caller waiting for that id gets no signal and needs its own way
    // to stop waiting.
    switch (type) {
    case corvane::MESSAGE_TYPE_SESSION_ALERT: {
        SessionAlert m;
        // The status is a set of bits, so the cast value may match no single enumerator: 3 means
        // bad login and invalid session together. Receivers should test bits with & instead of
        // comparing for equality, except against 0.
        if (decode(message, m))
            Q_EMIT alertSessionStatus(static_cast<session_status_t>(m.status));
        break;
    }
    case corvane::MESSAGE_TYPE_ACTIVITY_ALERT: {
        ActivityAlert m;
        // The cast does not check the range, so a number outside activity_state_t reaches the
        // receivers as it came.
        if (decode(message, m))
            Q_EMIT alertActivityState(static_cast<activity_state_t>(m.activityState));
        break;
    }
    // Message and signal names are shifted by one step: INITIALIZE is emitted as
    // batchUploadIncoming, and START below as batchUploadInitialized, which adds the totals.
    case corvane::MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE: {
        BatchUploadInitialize m;
        if (decode(message, m))
            Q_EMIT batchUploadIncoming(m.batchId, m.fileId, static_cast<corvane::md_upload_origin_t>(m.origin));
        break;
    }
    case corvane::MESSAGE_TYPE_BATCH_UPLOAD_START: {
        BatchUploadStart m;
        if (decode(message, m))
            Q_EMIT batchUploadInitialized(m.batchId, m.fileId, m.totalFilesInBatch, m.totalBytesInBatch);
        break;
    }
    case corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS: {
        BatchUploadProgressAlert m;
        if (decode(message, m))
            Q_EMIT batchUploadProgress(m.progress);
        break;
    }
    case corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE: {
        BatchUploadComplete m;
        // A completion without a batch id is dropped even when it decodes, a check the other batch
        // alerts do not make. Decoding has to come first, because it is what fills batchId.
        if (decode(message, m) && !m.batchId.isEmpty())
            Q_EMIT batchUploadComplete(m.batchId, m.fileId, m.uploadViewUrl, m.totalFilesUploaded, m.totalFilesFailed,
                                       m.totalFilesCanceled, m.totalFilesIgnored, m.baseUploadPath, m.uploadDataList,
                                       static_cast<corvane::md_upload_origin_t>(m.origin));
        break;
    }
    case corvane::MESSAGE_TYPE_RECOMMEND_BATCH_PROMOTION: {
        RecommendBatchPromotion m;
        if (decode(message, m))
            Q_EMIT recommendBatchPromotion(m.batchId, m.batchSize, m.remainingUploadsSize);
        break;
    }
    case corvane::MESSAGE_TYPE_CURRENT_BATCH_CHANGE: {
        CurrentBatchChange m;
        if (decode(message, m))
            Q_EMIT currentBatchChangedNotification(m.batchId);
        break;
    }
    case corvane::MESSAGE_TYPE_FILE_UPLOAD_PROGRESS: {
        FileUploadProgress m;
        // The file alerts give the batch id as text, while the batch alerts give the raw
        // QByteArray. A receiver that matches one against the other has to convert first.
        if (decode(message, m))
            Q_EMIT fileUploadProgress(batchIdText(m.batchId), m.filePath, m.fileSize, m.bytesWritten);
        break;
    }
    case corvane::MESSAGE_TYPE_FILE_UPLOAD_COMPLETE: {
        FileUploadComplete m;
        // The signal carries a result code of the same type as the error alert, so a receiver
        // should check for UPLOAD_ERROR_NONE (0) before treating the file as a success.
        if (decode(message, m))
            Q_EMIT fileUploadComplete(batchIdText(m.batchId), m.filePath, m.uploadKey,
                                      static_cast<upload_error_t>(m.fileStatus));
        break;
    }
    case corvane::MESSAGE_TYPE_FILE_UPLOAD_ERROR: {
        FileUploadError m;
        if (decode(message, m))
            Q_EMIT fileUploadError(batchIdText(m.batchId), m.filePath, static_cast<upload_error_t>(m.errorStatus));
        break;
    }
    case corvane::MESSAGE_TYPE_RELOGIN_RESPONSE: {
        ReloginResponse m;
        // Both relogin overloads are answered by this one signal, so only the id tells which call
        // it belongs to.
        if (decode(message, m))
            Q_EMIT reponseLogin(responseId, m.failure);
        break;
    }
    case corvane::MESSAGE_TYPE_QUICKKEY_RESPONSE: {
        // Decoded for completeness; no program asks for file information.
        QuickKeyResponse m;
        decode(message, m);
        break;
    }
    case corvane::MESSAGE_TYPE_SET_UPLOAD_SLOTS_RESPONSE: {
        SetUploadSlotsResponse m;
        // This answer reports success, where the folder, login and account answers report failure;
        // the flag's sense is the opposite of theirs.
        if (decode(message, m))
            Q_EMIT responseSetUploadSlot(responseId, m.success, m.uploadSlots);
        break;
    }
    case corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE: {
        CreateFolderResponse m;
        // The two keys are both QByteArray, so swapping them would compile unnoticed; the folder
        // key comes first, as in the signal.
        if (decode(message, m))
            Q_EMIT responseCreateFolder(responseId, m.failure, m.newFolderKey, m.newUploadKey, m.errorText);
        break;
    }
    case corvane::MESSAGE_TYPE_REMOVE_FOLDER_RESPONSE: {
        RemoveFolderResponse m;
        if (decode(message, m))
            Q_EMIT responseRemoveFolder(responseId, m.failure, m.errorText);
        break;
    }
    case corvane::MESSAGE_TYPE_UPDATE_FOLDER_RESPONSE: {
        UpdateFolderResponse m;
        if (decode(message, m))
            Q_EMIT responseUpdateFolder(responseId, m.failure, m.errorText);
        break;
    }
    case corvane::MESSAGE_TYPE_LOGIN_TOKEN_RESPONSE: {
        LoginTokenResponse m;
        if (decode(message, m))
            Q_EMIT responseLoginToken(responseId, m.failure, m.responseText);
        break;
    }
    case corvane::MESSAGE_TYPE_UPDATE_XML_RESPONSE: {
        // The four XML answers share this record, and the message type alone decides which signal
        // is emitted. The text is not parsed here, and any HTTP code is passed on, so receiving
        // the signal does not by itself mean that the request succeeded.
        XmlResponse m;
        if (decode(message, m))
            Q_EMIT responseUpdateXml(responseId, m.httpResponseCode, m.responseText);
        break;
    }
    case corvane::MESSAGE_TYPE_MY_FILES_XML_RESPONSE: {
        XmlResponse m;
        if (decode(message, m))
            Q_EMIT responseUserMyFilesXml(responseId, m.httpResponseCode, m.responseText);
        break;
    }
    case corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE: {
        XmlResponse m;
        if (decode(message, m))
            Q_EMIT responseFolderListInfoXml(responseId, m.httpResponseCode, m.responseText);
        break;
    }
    case corvane::MESSAGE_TYPE_FILE_LINKS_XML_RESPONSE: {
        XmlResponse m;
        if (decode(message, m))
            Q_EMIT responseFileLinksXml(responseId, m.httpResponseCode, m.responseText);
        break;
    }
    case corvane::MESSAGE_TYPE_CREATE_ACCOUNT_RESPONSE: {
        CreateAccountResponse m;
        if (decode(message, m))
            Q_EMIT createAccountResponse(responseId, m.failure, m.errorText);
        break;
    }
    case corvane::MESSAGE_TYPE_HTTP_URL_RESPONSE: {
        HttpUrlResponse m;
        // The signal declares this code as long, unlike the qint32 of the XML answers. A
        // connection made by signature string must spell it that way.
        if (decode(message, m))
            Q_EMIT responseHttpUrl(responseId, long(m.httpResponseCode), m.responseText);
        break;
    }
    case corvane::MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_COMPLETE: {
        DownloadComplete m;
        if (decode(message, m))
            Q_EMIT fileDownloadComplete(responseId, m.url, m.savePath, m.fileName, m.fileSize);
        break;
    }
    case corvane::MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_ERROR: {
        DownloadError m;
        if (decode(message, m))
            Q_EMIT fileDownloadError(responseId, m.url, m.savePath, static_cast<download_error_t>(m.downloadError));
        break;
    }
    case corvane::MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_PROGRESS: {
        DownloadProgress m;
        // Both numbers are qint64, so their order matters: the file's size first, then the bytes
        // written.
        if (decode(message, m))
            Q_EMIT fileDownloadProgress(responseId, m.fileSize, m.bytesWritten);
        break;
    }
    // Types without a case are ignored silently. A new daemon message needs its record, a signal
    // and a case here before a client can hear it.
    default: break;
    }
}

} // namespace Draxle
