#ifndef DRAXLE_ENUMS_H
#define DRAXLE_ENUMS_H

// The enumerations of the daemon protocol. Every one travels as a 32-bit
// integer between the programs, so the values are append-only: never
// renumber an entry.

#include <QMetaType>
#include <QtGlobal>

namespace Draxle {

// State of one file inside the daemon.
enum upload_status_t : qint32 {
    UPLOAD_STATUS_PENDING = 1,
    UPLOAD_STATUS_HASHED = 2,
    UPLOAD_STATUS_IN_PROGRESS = 3,
    UPLOAD_STATUS_VERIFYING = 4,
    UPLOAD_STATUS_COMPLETE = 5,
    UPLOAD_STATUS_ERROR = 6,
    UPLOAD_STATUS_ON_HOLD = 7,
    UPLOAD_STATUS_RESUMING = 8
};

// Result of one file: 0 is success, failures are 2500..2535 (2529 unused).
// uploadErrorText() gives the user text of each, uploadErrorLogLevel() its
// level in the error log (one table, corvane/draxle/errortext.cpp).
enum upload_error_t : qint32 {
    UPLOAD_ERROR_NONE = 0,
    UPLOAD_ERROR_API = 2500,
    UPLOAD_ERROR_PERMISSIONS = 2501,
    UPLOAD_ERROR_BAD_FILE = 2502,
    UPLOAD_ERROR_UNKNOWN_OPEN_PROBLEM = 2503,
    UPLOAD_ERROR_SOCKET_OPEN_FAILED = 2504,
    UPLOAD_ERROR_NO_CONNECTION = 2505,
    UPLOAD_ERROR_SYSTEM_HIBERNATION = 2506,
    UPLOAD_ERROR_BAD_FILE_READ = 2507,
    UPLOAD_ERROR_BAD_SOCKET_WRITE = 2508,
    UPLOAD_ERROR_BAD_SOCKET_READ = 2509,
    UPLOAD_ERROR_CANCELED = 2510,
    UPLOAD_ERROR_HASH_UNAVAILABLE = 2511,
    UPLOAD_ERROR_UPLOAD_PAUSED = 2512,
    UPLOAD_ERROR_SSL_FAILURE = 2513,
    UPLOAD_ERROR_FILESIZE_LARGER_THAN_PERMITTED = 2514,
    UPLOAD_ERROR_FILESIZE_LARGER_THAN_PERMITTED_FOR_NON_PRO = 2515,
    UPLOAD_ERROR_EMPTY_FILE = 2516,
    UPLOAD_ERROR_API_REJECTED_FILE = 2517,
    UPLOAD_ERROR_API_FILE_TOO_LARGE = 2518,
    UPLOAD_ERROR_API_FILE_TOO_SMALL = 2519,
    UPLOAD_ERROR_API_FILE_CORRUPTION = 2520,
    UPLOAD_ERROR_API_VIRUS_FOUND = 2521,
    UPLOAD_ERROR_API_SERVER_ERROR = 2522,
    UPLOAD_ERROR_API_FILE_ALREADY_UPLOADED = 2523,
    UPLOAD_ERROR_API_NON_EXISTING_FOLDER = 2524, // the file went to the root folder
    UPLOAD_ERROR_DUPLICATE_FILE = 2525,
    UPLOAD_ERROR_TIMED_OUT = 2526, // the service did not confirm in time
    UPLOAD_ERROR_INVALID_SESSION = 2527, // daemon's own code, no user text
    UPLOAD_ERROR_API_RESPONSE_FAILURE = 2528, // daemon's own code, no user text
    // 2529 is not used
    UPLOAD_ERROR_API_DOUPLOAD_HASH_MISCOMPARE = 2530,
    UPLOAD_ERROR_FILESIZE_CHANGED = 2531,
    UPLOAD_ERROR_STORAGELIMIT_EXCEEDED = 2532,
    UPLOAD_ERROR_UNDEFINED = 2533,
    UPLOAD_ERROR_DESTINATION_GONE = 2534, // the folder the request named no longer exists
    UPLOAD_ERROR_NOT_REGULAR_FILE = 2535 // a FIFO, device or socket: nothing to upload
};

// Result of a file download through the daemon.
enum download_error_t : qint32 {
    DOWNLOAD_ERROR_NONE = 0,
    DOWNLOAD_ERROR_CONNECTION_DOWN = 3500,
    DOWNLOAD_ERROR_NETWORK_ERROR = 3501,
    DOWNLOAD_ERROR_NO_CONNECTION = 3502,
    DOWNLOAD_ERROR_CONNECTION_FAILURE = 3503,
    DOWNLOAD_ERROR_DOWNLOAD_FAILED = 3504,
    DOWNLOAD_ERROR_CANNOT_SAVE = 3505,
    DOWNLOAD_ERROR_CANNOT_WRITE = 3506,
    DOWNLOAD_ERROR_UNEXPECTED_RESPONSE = 3507,
    DOWNLOAD_ERROR_INCOMPLETE = 3508
};

// The daemon's session status: a bit set, several bits may be set at once.
enum session_status_t : qint32 {
    DRAXLE_STATUS_GOOD = 0,
    DRAXLE_STATUS_BAD_LOGIN = 1,
    DRAXLE_STATUS_INVALID_SESSION = 2,
    DRAXLE_STATUS_BAD_CONNECTION = 4,
    DRAXLE_STATUS_SHUTDOWN = 8
};

// What the daemon's uploader is doing.
enum activity_state_t : qint32 { DRAXLE_IDLE = 0, DRAXLE_UPLOADING = 1, DRAXLE_PAUSED = 2 };

// Bits of the mask sent with MESSAGE_TYPE_REGISTER_ALERTS.
enum alert_type_t : qint32 {
    ALERT_TYPE_SESSION = 1, // 106
    ALERT_TYPE_UPLOAD_STATUS = 2, // 107
    ALERT_TYPE_UPLOAD_PROGRESS = 4, // nothing is sent under it
    ALERT_TYPE_DRAXLE_UPLOAD_STATE = 8, // nothing is sent under it
    ALERT_TYPE_BATCH_STATUS = 16, // 112, 113, 114, 115, 116, 119
    ALERT_TYPE_BATCH_PROGRESS = 32, // nothing is sent under it
    ALERT_TYPE_FILE_UPLOAD_DATA = 64, // 120, 121, 122
    ALERT_TYPE_ALL = 127
};

} // namespace Draxle

namespace corvane {

// Where a batch came from; carried by 112 and 115.
enum md_upload_origin_t : qint32 {
    MD_UPLOAD_ORIGIN_FILE = 0, // MESSAGE_TYPE_BATCH_UPLOAD
    MD_UPLOAD_ORIGIN_TEMP_FILE = 1 // MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE (screenshots)
};

} // namespace corvane

Q_DECLARE_METATYPE(Draxle::upload_status_t)
Q_DECLARE_METATYPE(Draxle::upload_error_t)
Q_DECLARE_METATYPE(Draxle::download_error_t)
Q_DECLARE_METATYPE(Draxle::session_status_t)
Q_DECLARE_METATYPE(Draxle::activity_state_t)
Q_DECLARE_METATYPE(corvane::md_upload_origin_t)

#endif
