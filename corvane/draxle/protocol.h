#ifndef DRAXLE_PROTOCOL_H
#define DRAXLE_PROTOCOL_H

// The payloads of the daemon protocol, for both directions: one small value
// type per payload, and one encoder and one decoder that both sides use, so
// the daemon reads requests with exactly the code the clients write them with,
// and the clients read answers and alerts with exactly the code the daemon
// writes them with.
//
//   QByteArray bytes = Draxle::Protocol::encode(Draxle::Protocol::BatchUpload{path, batch, 3, key});
//   Draxle::Protocol::BatchUpload request;
//   if (!Draxle::Protocol::decode(bytes, request)) { /* truncated or corrupt: drop it */ }
//
// Decoding is bounded: a list or map count that the bytes left cannot hold,
// or any field the payload cannot supply, fails the whole decode (the target
// is left untouched) instead of allocating or yielding a half record. Bytes
// after the last field are tolerated.
//
// These types are kept together in one header on purpose: it is the
// protocol's table, and a reader should see every payload side by side.

#include "corvane/draxle/batchuploadprogress.h"
#include "corvane/draxle/datastream.h"
#include "corvane/draxle/enums.h"
#include "corvane/draxle/fileuploadlist.h"
#include "corvane/draxle/quickkeyfileinfo.h"
#include "corvane/ipc/receivers.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QMap>
#include <QRect>
#include <QString>
#include <tuple>
#include <type_traits>

namespace Draxle {
namespace Protocol {

// ---------------------------------------------------------------------------
// Requests: a client to the daemon (receiver 2), to the services manager
// (receiver 5) for 7, 519 and 520, or to the tray (receiver 6) for 161.
// ---------------------------------------------------------------------------

// 101, 104, 105, 132, 142, 144, 146: no fields, an empty payload.
struct NoFields {
    auto tie() const { return std::tie(); }
    auto tie() { return std::tie(); }
};

// 100 MESSAGE_TYPE_REGISTER_ALERTS
struct RegisterAlerts {
    qint32 alertMask = 0; // alert_type_t bits
    auto tie() const { return std::tie(alertMask); }
    auto tie() { return std::tie(alertMask); }
};

// 102 MESSAGE_TYPE_BATCH_UPLOAD and 108 MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE
struct BatchUpload {
    QString filePath;
    QByteArray batchId;
    qint32 batchSize = 0;
    QByteArray uploadFolderKey; // empty: the daemon chooses
    auto tie() const { return std::tie(filePath, batchId, batchSize, uploadFolderKey); }
    auto tie() { return std::tie(filePath, batchId, batchSize, uploadFolderKey); }
};

// 103 MESSAGE_TYPE_CANCEL_BATCH_UPLOAD, 117 MESSAGE_TYPE_REQUEST_BATCH_PROMOTION
struct BatchIdOnly {
    QByteArray batchId;
    auto tie() const { return std::tie(batchId); }
    auto tie() { return std::tie(batchId); }
};
using CancelBatchUpload = BatchIdOnly;
using RequestBatchPromotion = BatchIdOnly;

// 109 MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE
struct SetPauseState {
    bool paused = false;
    auto tie() const { return std::tie(paused); }
    auto tie() { return std::tie(paused); }
};

// 111 MESSAGE_TYPE_DRAXLE_UPDATE_PROXY (carries a password: never log it)
struct UpdateProxy {
    QString host;
    qint32 port = 0;
    QString user;
    QString password;
    bool enable = false;
    auto tie() const { return std::tie(host, port, user, password, enable); }
    auto tie() { return std::tie(host, port, user, password, enable); }
};

// 118 MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER: qint32 count, then each id.
struct BatchQueueReorder {
    QList<QByteArray> newOrder;
    auto tie() const { return std::tie(newOrder); }
    auto tie() { return std::tie(newOrder); }
};

// 128 MESSAGE_TYPE_RELOGIN: qint8 useGiven; e-mail and password follow only
// when it is not 0. Carries a password: never log it.
struct Relogin {
    qint8 useGiven = 0;
    QString email;
    QString password;
};

// 130 MESSAGE_TYPE_QUICKKEY
struct QuickKeyRequest {
    QByteArray quickKey;
    auto tie() const { return std::tie(quickKey); }
    auto tie() { return std::tie(quickKey); }
};

// 134 MESSAGE_TYPE_SET_UPLOAD_SLOTS
struct SetUploadSlots {
    qint32 uploadSlots = 0;
    auto tie() const { return std::tie(uploadSlots); }
    auto tie() { return std::tie(uploadSlots); }
};

// 136 MESSAGE_TYPE_CREATE_FOLDER
struct CreateFolder {
    QString folderName;
    QByteArray parentFolderKey; // empty: the account's root
    auto tie() const { return std::tie(folderName, parentFolderKey); }
    auto tie() { return std::tie(folderName, parentFolderKey); }
};

// 138 MESSAGE_TYPE_REMOVE_FOLDER
struct RemoveFolder {
    QByteArray folderKey;
    auto tie() const { return std::tie(folderKey); }
    auto tie() { return std::tie(folderKey); }
};

// 140 MESSAGE_TYPE_UPDATE_FOLDER. The map goes out as qint32 count, then each
// key and value, greatest key first; it is read back in either order.
struct UpdateFolder {
    QByteArray folderKey;
    QMap<QString, QString> fields;
    auto tie() const { return std::tie(folderKey, fields); }
    auto tie() { return std::tie(folderKey, fields); }
};

// 148 MESSAGE_TYPE_FOLDER_LIST_INFO_XML
struct FolderListInfoXml {
    QByteArray folderKey;
    qint32 chunk = 1;
    auto tie() const { return std::tie(folderKey, chunk); }
    auto tie() { return std::tie(folderKey, chunk); }
};

// 150 MESSAGE_TYPE_FILE_LINKS_XML
struct FileLinksXml {
    QByteArray quickKeys; // comma-joined
    auto tie() const { return std::tie(quickKeys); }
    auto tie() { return std::tie(quickKeys); }
};

// 152 MESSAGE_TYPE_CREATE_ACCOUNT (carries a password: never log it)
struct CreateAccount {
    QString email;
    QString password;
    QString displayName;
    QString firstName;
    QString lastName;
    auto tie() const { return std::tie(email, password, displayName, firstName, lastName); }
    auto tie() { return std::tie(email, password, displayName, firstName, lastName); }
};

// 154 MESSAGE_TYPE_HTTP_URL
struct HttpUrl {
    QByteArray url; // the whole URL
    QByteArray query; // its query part alone
    auto tie() const { return std::tie(url, query); }
    auto tie() { return std::tie(url, query); }
};

// 156 MESSAGE_TYPE_REQUEST_DOWNLOAD_FILE
struct DownloadFile {
    QByteArray url;
    QString savePath;
    auto tie() const { return std::tie(url, savePath); }
    auto tie() { return std::tie(url, savePath); }
};

// 519 MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SCREENSHOT (to receiver 5)
struct ShowDestinationFolderForScreenshot {
    QString filePath;
    auto tie() const { return std::tie(filePath); }
    auto tie() { return std::tie(filePath); }
};

// 520 MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SHELL (to receiver 5): note the
// order, path, size, then batch id.
struct ShowDestinationFolderForShell {
    QString filePath;
    qint32 batchSize = 0;
    QByteArray batchId;
    auto tie() const { return std::tie(filePath, batchSize, batchId); }
    auto tie() { return std::tie(filePath, batchSize, batchId); }
};

// 10 MESSAGE_TYPE_VOID_AREA (tray, services manager to the status panel):
// a tag ("tarvikdnd", "selkormain") and a screen rectangle; a null rectangle
// withdraws the area.
struct VoidArea {
    QByteArray tag;
    QRect area;
    auto tie() const { return std::tie(tag, area); }
    auto tie() { return std::tie(tag, area); }
};

// 7 MESSAGE_TYPE_SHOW_EVENT_LOG (status panel, tray to the services manager):
// the file whose records to select and its batch's key. An empty key, or the
// tray's empty payload, asks for the whole log instead.
struct ShowEventLog {
    QString filePath;
    QByteArray batchKey;
    auto tie() const { return std::tie(filePath, batchKey); }
    auto tie() { return std::tie(filePath, batchKey); }
};

// 161 MESSAGE_TYPE_DROPZONE_SHOW_DELAY (services manager to the tray): true
// keeps the drop zone from showing on hover and hides the tray menu, false
// allows both again.
struct DropZoneShowDelay {
    bool suppress = false;
    auto tie() const { return std::tie(suppress); }
    auto tie() { return std::tie(suppress); }
};

// ---------------------------------------------------------------------------
// Answers: the daemon to the requester's reply queue, with the request's id.
// ---------------------------------------------------------------------------

// 129 MESSAGE_TYPE_RELOGIN_RESPONSE
struct ReloginResponse {
    qint32 failure = 0;
    auto tie() const { return std::tie(failure); }
    auto tie() { return std::tie(failure); }
};

// 8 MESSAGE_TYPE_SHOW_EVENT_LOG_RESPONSE: the services manager's answer, as
// raw bytes that are the whole payload, not a streamed array ("1" once the
// log is shown). Any payload, also an empty one, reads.
struct ShowEventLogResponse {
    QByteArray answer;
};

// 131 MESSAGE_TYPE_QUICKKEY_RESPONSE: qint8 found, then the record. The
// daemon always writes the record (nine null arrays when nothing was found);
// a reader takes it only when found is not 0.
struct QuickKeyResponse {
    qint8 found = 0;
    QuickKeyFileInfo info;
};

// 135 MESSAGE_TYPE_SET_UPLOAD_SLOTS_RESPONSE: bool success, qint32 slots now running.
struct SetUploadSlotsResponse {
    bool success = false;
    qint32 uploadSlots = 0;
    auto tie() const { return std::tie(success, uploadSlots); }
    auto tie() { return std::tie(success, uploadSlots); }
};

// 137 MESSAGE_TYPE_CREATE_FOLDER_RESPONSE
struct CreateFolderResponse {
    qint32 failure = 0;
    QByteArray newFolderKey;
    QByteArray newUploadKey;
    QString errorText;
    auto tie() const { return std::tie(failure, newFolderKey, newUploadKey, errorText); }
    auto tie() { return std::tie(failure, newFolderKey, newUploadKey, errorText); }
};

// 139 MESSAGE_TYPE_REMOVE_FOLDER_RESPONSE, 141 MESSAGE_TYPE_UPDATE_FOLDER_RESPONSE,
// 153 MESSAGE_TYPE_CREATE_ACCOUNT_RESPONSE
struct FailureText {
    qint32 failure = 0;
    QString errorText;
    auto tie() const { return std::tie(failure, errorText); }
    auto tie() { return std::tie(failure, errorText); }
};
using RemoveFolderResponse = FailureText;
using UpdateFolderResponse = FailureText;
using CreateAccountResponse = FailureText;

// 143 MESSAGE_TYPE_LOGIN_TOKEN_RESPONSE (carries a log-in token: never log it)
struct LoginTokenResponse {
    qint32 failure = 0;
    QByteArray responseText;
    auto tie() const { return std::tie(failure, responseText); }
    auto tie() { return std::tie(failure, responseText); }
};

// 145 UPDATE_XML, 147 MY_FILES_XML, 149 FOLDER_LIST_INFO_XML, 151 FILE_LINKS_XML
// responses: a 32-bit HTTP status and the service's text.
struct XmlResponse {
    qint32 httpResponseCode = 0;
    QByteArray responseText;
    auto tie() const { return std::tie(httpResponseCode, responseText); }
    auto tie() { return std::tie(httpResponseCode, responseText); }
};

// 155 MESSAGE_TYPE_HTTP_URL_RESPONSE: the status is 64 bits wide here.
struct HttpUrlResponse {
    qint64 httpResponseCode = 0;
    QByteArray responseText;
    auto tie() const { return std::tie(httpResponseCode, responseText); }
    auto tie() { return std::tie(httpResponseCode, responseText); }
};

// 157 MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_COMPLETE
struct DownloadComplete {
    QString url;
    QString savePath;
    QString fileName;
    qint64 fileSize = 0;
    auto tie() const { return std::tie(url, savePath, fileName, fileSize); }
    auto tie() { return std::tie(url, savePath, fileName, fileSize); }
};

// 158 MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_ERROR
struct DownloadError {
    QString url;
    QString savePath;
    qint32 downloadError = 0; // download_error_t
    auto tie() const { return std::tie(url, savePath, downloadError); }
    auto tie() { return std::tie(url, savePath, downloadError); }
};

// 159 MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_PROGRESS
struct DownloadProgress {
    qint64 fileSize = 0;
    qint64 bytesWritten = 0;
    auto tie() const { return std::tie(fileSize, bytesWritten); }
    auto tie() { return std::tie(fileSize, bytesWritten); }
};

// ---------------------------------------------------------------------------
// Alerts: the daemon to each subscriber, with an empty id.
// ---------------------------------------------------------------------------

// 106 MESSAGE_TYPE_SESSION_ALERT
struct SessionAlert {
    qint32 status = 0; // session_status_t bits
    auto tie() const { return std::tie(status); }
    auto tie() { return std::tie(status); }
};

// 107 MESSAGE_TYPE_ACTIVITY_ALERT
struct ActivityAlert {
    qint32 activityState = 0; // activity_state_t
    auto tie() const { return std::tie(activityState); }
    auto tie() { return std::tie(activityState); }
};

// 112 MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE
struct BatchUploadInitialize {
    QByteArray batchId;
    QString fileId;
    qint32 origin = 0; // corvane::md_upload_origin_t
    auto tie() const { return std::tie(batchId, fileId, origin); }
    auto tie() { return std::tie(batchId, fileId, origin); }
};

// 113 MESSAGE_TYPE_BATCH_UPLOAD_START
struct BatchUploadStart {
    QByteArray batchId;
    QString fileId;
    qint32 totalFilesInBatch = 0;
    qint64 totalBytesInBatch = 0;
    auto tie() const { return std::tie(batchId, fileId, totalFilesInBatch, totalBytesInBatch); }
    auto tie() { return std::tie(batchId, fileId, totalFilesInBatch, totalBytesInBatch); }
};

// 114 MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS: the record is the whole payload.
struct BatchUploadProgressAlert {
    BatchUploadProgress progress;
    auto tie() const { return std::tie(progress); }
    auto tie() { return std::tie(progress); }
};

// 115 MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE
struct BatchUploadComplete {
    QByteArray batchId;
    QString fileId;
    QByteArray uploadViewUrl;
    qint32 totalFilesUploaded = 0;
    qint32 totalFilesFailed = 0;
    qint32 totalFilesCanceled = 0;
    qint32 totalFilesIgnored = 0;
    QString baseUploadPath;
    FileUploadList uploadDataList;
    qint32 origin = 0; // corvane::md_upload_origin_t
    auto tie() const
    {
        return std::tie(batchId, fileId, uploadViewUrl, totalFilesUploaded, totalFilesFailed, totalFilesCanceled,
                        totalFilesIgnored, baseUploadPath, uploadDataList, origin);
    }
    auto tie()
    {
        return std::tie(batchId, fileId, uploadViewUrl, totalFilesUploaded, totalFilesFailed, totalFilesCanceled,
                        totalFilesIgnored, baseUploadPath, uploadDataList, origin);
    }
};

// 116 MESSAGE_TYPE_RECOMMEND_BATCH_PROMOTION
struct RecommendBatchPromotion {
    QByteArray batchId;
    qint64 batchSize = 0;
    qint64 remainingUploadsSize = 0;
    auto tie() const { return std::tie(batchId, batchSize, remainingUploadsSize); }
    auto tie() { return std::tie(batchId, batchSize, remainingUploadsSize); }
};

// 119 MESSAGE_TYPE_CURRENT_BATCH_CHANGE
using CurrentBatchChange = BatchIdOnly;

// 120 MESSAGE_TYPE_FILE_UPLOAD_PROGRESS
struct FileUploadProgress {
    QByteArray batchId;
    QString filePath;
    qint64 fileSize = 0;
    qint64 bytesWritten = 0;
    auto tie() const { return std::tie(batchId, filePath, fileSize, bytesWritten); }
    auto tie() { return std::tie(batchId, filePath, fileSize, bytesWritten); }
};

// 121 MESSAGE_TYPE_FILE_UPLOAD_COMPLETE
struct FileUploadComplete {
    QByteArray batchId;
    QString filePath;
    QByteArray uploadKey;
    qint32 fileStatus = 0; // upload_error_t
    auto tie() const { return std::tie(batchId, filePath, uploadKey, fileStatus); }
    auto tie() { return std::tie(batchId, filePath, uploadKey, fileStatus); }
};

// 122 MESSAGE_TYPE_FILE_UPLOAD_ERROR
struct FileUploadError {
    QByteArray batchId;
    QString filePath;
    qint32 errorStatus = 0; // upload_error_t
    auto tie() const { return std::tie(batchId, filePath, errorStatus); }
    auto tie() { return std::tie(batchId, filePath, errorStatus); }
};

// ---------------------------------------------------------------------------
// Field forms that differ from Qt's own container operators.
// ---------------------------------------------------------------------------

// QMap<QString,QString>: qint32 count, then key and value of each entry,
// greatest key first. Reading accepts any order and rejects a count the bytes
// left cannot hold.
void writeStringMap(QDataStream& stream, const QMap<QString, QString>& map);
bool readStringMap(QDataStream& stream, QMap<QString, QString>& map);
// QList<QByteArray>: qint32 count, then each element in list order.
void writeByteArrayList(QDataStream& stream, const QList<QByteArray>& list);
bool readByteArrayList(QDataStream& stream, QList<QByteArray>& list);

namespace detail {
template <typename T> inline void putField(QDataStream& s, const T& v)
{
    s << v;
}
inline void putField(QDataStream& s, const QMap<QString, QString>& v)
{
    writeStringMap(s, v);
}
inline void putField(QDataStream& s, const QList<QByteArray>& v)
{
    writeByteArrayList(s, v);
}
template <typename T> inline void getField(QDataStream& s, T& v)
{
    s >> v;
}
inline void getField(QDataStream& s, QMap<QString, QString>& v)
{
    readStringMap(s, v);
}
inline void getField(QDataStream& s, QList<QByteArray>& v)
{
    readByteArrayList(s, v);
}
} // namespace detail

// ---------------------------------------------------------------------------
// Encoding and decoding.
// ---------------------------------------------------------------------------

// Writes the payload's fields, in order, to a stream / into a new byte array.
template <typename Payload> void write(QDataStream& stream, const Payload& payload)
{
    std::apply([&stream](const auto&... field) { (detail::putField(stream, field), ...); }, payload.tie());
}
void write(QDataStream& stream, const Relogin& payload);
void write(QDataStream& stream, const QuickKeyResponse& payload);
void write(QDataStream& stream, const ShowEventLogResponse& payload);

// Reads the payload's fields, in order; false (and the stream's status set)
// when the stream could not supply them all.
template <typename Payload> bool read(QDataStream& stream, Payload& payload)
{
    std::apply([&stream](auto&... field) { (detail::getField(stream, field), ...); }, payload.tie());
    return stream.status() == QDataStream::Ok;
}
bool read(QDataStream& stream, Relogin& payload);
bool read(QDataStream& stream, QuickKeyResponse& payload);
bool read(QDataStream& stream, ShowEventLogResponse& payload);

template <typename Payload> QByteArray encode(const Payload& payload)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    preparePayloadStream(stream);
    write(stream, payload);
    return bytes;
}

// Decodes a whole payload. On failure the target keeps its old value.
template <typename Payload> bool decode(const QByteArray& bytes, Payload& payload)
{
    QDataStream stream(bytes);
    preparePayloadStream(stream);
    Payload decoded {};
    if (!read(stream, decoded))
        return false;
    payload = std::move(decoded);
    return true;
}

// Message types whose payload carries a password or a log-in token: their
// payloads must never reach a log or a trace.
bool carriesSecret(corvane::message_type_t type);

bool operator==(const Relogin& a, const Relogin& b);
bool operator==(const QuickKeyResponse& a, const QuickKeyResponse& b);
bool operator==(const ShowEventLogResponse& a, const ShowEventLogResponse& b);
// Field-wise equality of the plain payloads (tests, duplicate checks).
template <typename Payload, typename = decltype(std::declval<const Payload&>().tie())>
bool operator==(const Payload& a, const Payload& b)
{
    return a.tie() == b.tie();
}

} // namespace Protocol
} // namespace Draxle

#endif
