// The daemon protocol's payload codec, for every message type it carries,
// and the daemon's dispatch of every request. The first input byte picks the
// message type, the rest is its payload.
// Checked besides the sanitizers: whatever decodes encodes again to bytes
// that decode to the same value (nothing half-read or made up survives a
// round trip), and the daemon's request handler takes the raw payload
// without crashing, hanging or growing.

#include "corvane/draxle/protocol.h"
#include "corvane/ipc/receivers.h"
#include "draxle/Server/requesthandler.h"
#include "fuzzsupport.h"

#include <cstdlib>
#include <functional>

namespace P = Draxle::Protocol;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

template <typename Payload> void roundTrip(const QByteArray& bytes)
{
    Payload value;
    if (!P::decode(bytes, value))
        return;
    const QByteArray again = P::encode(value);
    Payload second;
    check(P::decode(again, second));
    check(second == value);
    check(P::encode(second) == again);
}

struct Entry {
    corvane::message_type_t type;
    void (*roundTrip)(const QByteArray&);
};

using namespace corvane;

const Entry kTable[] = {
    // Requests to the daemon.
    { MESSAGE_TYPE_REGISTER_ALERTS, roundTrip<P::RegisterAlerts> },
    { MESSAGE_TYPE_UNREGISTER_ALERTS, roundTrip<P::NoFields> },
    { MESSAGE_TYPE_BATCH_UPLOAD, roundTrip<P::BatchUpload> },
    { MESSAGE_TYPE_CANCEL_BATCH_UPLOAD, roundTrip<P::CancelBatchUpload> },
    { MESSAGE_TYPE_CANCEL_ALL_BATCHES, roundTrip<P::NoFields> },
    { MESSAGE_TYPE_SHUTDOWN_DRAXLE, roundTrip<P::NoFields> },
    { MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE, roundTrip<P::BatchUpload> },
    { MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE, roundTrip<P::SetPauseState> },
    { MESSAGE_TYPE_DRAXLE_UPDATE_PROXY, roundTrip<P::UpdateProxy> },
    { MESSAGE_TYPE_REQUEST_BATCH_PROMOTION, roundTrip<P::RequestBatchPromotion> },
    { MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER, roundTrip<P::BatchQueueReorder> },
    { MESSAGE_TYPE_RELOGIN, roundTrip<P::Relogin> },
    { MESSAGE_TYPE_QUICKKEY, roundTrip<P::QuickKeyRequest> },
    { MESSAGE_TYPE_UPLOAD_KEYS, roundTrip<P::NoFields> },
    { MESSAGE_TYPE_SET_UPLOAD_SLOTS, roundTrip<P::SetUploadSlots> },
    { MESSAGE_TYPE_CREATE_FOLDER, roundTrip<P::CreateFolder> },
    { MESSAGE_TYPE_REMOVE_FOLDER, roundTrip<P::RemoveFolder> },
    { MESSAGE_TYPE_UPDATE_FOLDER, roundTrip<P::UpdateFolder> },
    { MESSAGE_TYPE_LOGIN_TOKEN, roundTrip<P::NoFields> },
    { MESSAGE_TYPE_UPDATE_XML, roundTrip<P::NoFields> },
    { MESSAGE_TYPE_MY_FILES_XML, roundTrip<P::NoFields> },
    { MESSAGE_TYPE_FOLDER_LIST_INFO_XML, roundTrip<P::FolderListInfoXml> },
    { MESSAGE_TYPE_FILE_LINKS_XML, roundTrip<P::FileLinksXml> },
    { MESSAGE_TYPE_CREATE_ACCOUNT, roundTrip<P::CreateAccount> },
    { MESSAGE_TYPE_HTTP_URL, roundTrip<P::HttpUrl> },
    { MESSAGE_TYPE_REQUEST_DOWNLOAD_FILE, roundTrip<P::DownloadFile> },
    { MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SCREENSHOT, roundTrip<P::ShowDestinationFolderForScreenshot> },
    { MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SHELL, roundTrip<P::ShowDestinationFolderForShell> },
    { MESSAGE_TYPE_VOID_AREA, roundTrip<P::VoidArea> },
    // Answers and alerts, which the clients read with the same codec.
    { MESSAGE_TYPE_RELOGIN_RESPONSE, roundTrip<P::ReloginResponse> },
    { MESSAGE_TYPE_QUICKKEY_RESPONSE, roundTrip<P::QuickKeyResponse> },
    { MESSAGE_TYPE_SET_UPLOAD_SLOTS_RESPONSE, roundTrip<P::SetUploadSlotsResponse> },
    { MESSAGE_TYPE_CREATE_FOLDER_RESPONSE, roundTrip<P::CreateFolderResponse> },
    { MESSAGE_TYPE_REMOVE_FOLDER_RESPONSE, roundTrip<P::RemoveFolderResponse> },
    { MESSAGE_TYPE_LOGIN_TOKEN_RESPONSE, roundTrip<P::LoginTokenResponse> },
    { MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE, roundTrip<P::XmlResponse> },
    { MESSAGE_TYPE_HTTP_URL_RESPONSE, roundTrip<P::HttpUrlResponse> },
    { MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_COMPLETE, roundTrip<P::DownloadComplete> },
    { MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_ERROR, roundTrip<P::DownloadError> },
    { MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_PROGRESS, roundTrip<P::DownloadProgress> },
    { MESSAGE_TYPE_SESSION_ALERT, roundTrip<P::SessionAlert> },
    { MESSAGE_TYPE_ACTIVITY_ALERT, roundTrip<P::ActivityAlert> },
    { MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE, roundTrip<P::BatchUploadInitialize> },
    { MESSAGE_TYPE_BATCH_UPLOAD_START, roundTrip<P::BatchUploadStart> },
    { MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS, roundTrip<P::BatchUploadProgressAlert> },
    { MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, roundTrip<P::BatchUploadComplete> },
    { MESSAGE_TYPE_RECOMMEND_BATCH_PROMOTION, roundTrip<P::RecommendBatchPromotion> },
    { MESSAGE_TYPE_CURRENT_BATCH_CHANGE, roundTrip<P::CurrentBatchChange> },
    { MESSAGE_TYPE_FILE_UPLOAD_PROGRESS, roundTrip<P::FileUploadProgress> },
    { MESSAGE_TYPE_FILE_UPLOAD_COMPLETE, roundTrip<P::FileUploadComplete> },
    { MESSAGE_TYPE_FILE_UPLOAD_ERROR, roundTrip<P::FileUploadError> },
    // Between the GUI programs.
    { MESSAGE_TYPE_SHOW_EVENT_LOG, roundTrip<P::ShowEventLog> },
    { MESSAGE_TYPE_SHOW_EVENT_LOG_RESPONSE, roundTrip<P::ShowEventLogResponse> },
    { MESSAGE_TYPE_DROPZONE_SHOW_DELAY, roundTrip<P::DropZoneShowDelay> },
};
constexpr size_t kEntries = sizeof(kTable) / sizeof(kTable[0]);

Draxle::RequestHandler* handler()
{
    // One handler for the whole run, without a channel: answers it would send
    // are refused at once, and its signals reach no other component.
    static Draxle::RequestHandler* h = [] {
        fuzzsupport::prepare(true);
        return new Draxle::RequestHandler;
    }();
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Reader in(data, size);
    const Entry& entry = kTable[in.byte() % kEntries];
    const QByteArray payload = in.rest();
    entry.roundTrip(payload);

    Draxle::RequestMessage message;
    message.type = entry.type;
    message.responseId = "fuzz0001";
    message.responseQueueName = "fuzz-reply";
    message.message = payload;
    handler()->handleRequestMessage(message);
    return 0;
}
