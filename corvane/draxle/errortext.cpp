/*
 * Turns upload and download result codes into user text, upload codes also into error log levels,
 * and file-open failures into upload codes. Upload text and level come from one table through a
 * shared lookup, so a single row settles both, while download texts sit in a switch of their own.
 * The functions keep no state between calls, and an unlisted code gives an empty string or level 0
 * rather than a failure.
 */
#include "corvane/draxle/errortext.h"

namespace Draxle {

namespace {
// Every upload result once: its user text and how serious it is in the error
// log. Append-only, like the codes.
enum Severity { Unknown = 0, Info = 1, Warning = 2 }; // the error log's level numbers
struct UploadErrorRow {
    upload_error_t code;
    const char* text; // null: no user text
    // Handed out as a plain int by uploadErrorLogLevel, so renumbering the enumerators changes
    // what its callers get.
    Severity severity;
};
// Rows are found by code, not position, so their order carries no meaning. Codes may share a text,
// as the two file size rows do.
const UploadErrorRow UploadErrors[] = {
    { UPLOAD_ERROR_NONE, "Success", Info },
    { UPLOAD_ERROR_API, "Internal error", Warning },
    { UPLOAD_ERROR_PERMISSIONS, "Invalid file permissions", Warning },
    { UPLOAD_ERROR_BAD_FILE, "Bad file", Warning },
    { UPLOAD_ERROR_UNKNOWN_OPEN_PROBLEM, "Failed to open file", Warning },
    { UPLOAD_ERROR_SOCKET_OPEN_FAILED, "Failed to open socket", Warning },
    { UPLOAD_ERROR_NO_CONNECTION, "Lost internet connection", Warning },
    { UPLOAD_ERROR_SYSTEM_HIBERNATION, "System hibernation", Warning },
    { UPLOAD_ERROR_BAD_FILE_READ, "Bad file read", Warning },
    { UPLOAD_ERROR_BAD_SOCKET_WRITE, "Bad socket write", Warning },
    { UPLOAD_ERROR_BAD_SOCKET_READ, "Bad socket read", Warning },
    { UPLOAD_ERROR_CANCELED, "Upload canceled", Info },
    { UPLOAD_ERROR_HASH_UNAVAILABLE, "Internal error", Warning },
    { UPLOAD_ERROR_UPLOAD_PAUSED, "Upload paused", Info },
    { UPLOAD_ERROR_SSL_FAILURE, "SSL failure", Warning },
    { UPLOAD_ERROR_FILESIZE_LARGER_THAN_PERMITTED, "File size larger than permitted", Warning },
    { UPLOAD_ERROR_FILESIZE_LARGER_THAN_PERMITTED_FOR_NON_PRO, "File size larger than permitted", Warning },
    { UPLOAD_ERROR_EMPTY_FILE, "Empty file", Warning },
    { UPLOAD_ERROR_API_REJECTED_FILE, "File rejected", Warning },
    { UPLOAD_ERROR_API_FILE_TOO_LARGE, "File too large", Warning },
    { UPLOAD_ERROR_API_FILE_TOO_SMALL, "File too small", Warning },
    { UPLOAD_ERROR_API_FILE_CORRUPTION, "File corruption", Warning },
    { UPLOAD_ERROR_API_VIRUS_FOUND, "Virus detected", Warning },
    { UPLOAD_ERROR_API_SERVER_ERROR, "Server error", Warning },
    { UPLOAD_ERROR_API_FILE_ALREADY_UPLOADED, "File already exists", Warning },
    { UPLOAD_ERROR_API_NON_EXISTING_FOLDER, "Destination folder missing; redirected to My Files", Warning },
    { UPLOAD_ERROR_DUPLICATE_FILE, "Duplicate file", Info },
    { UPLOAD_ERROR_TIMED_OUT, "Timed out", Warning },
    { UPLOAD_ERROR_INVALID_SESSION, nullptr, Unknown },
    { UPLOAD_ERROR_API_RESPONSE_FAILURE, nullptr, Unknown },
    { UPLOAD_ERROR_API_DOUPLOAD_HASH_MISCOMPARE, "Hash mismatch", Warning },
    { UPLOAD_ERROR_FILESIZE_CHANGED, "Filesize changed during upload", Warning },
    { UPLOAD_ERROR_STORAGELIMIT_EXCEEDED, "User Storage Limit Exceeded", Warning },
    { UPLOAD_ERROR_UNDEFINED, "Undefined error", Warning },
    { UPLOAD_ERROR_DESTINATION_GONE, "Destination folder no longer exists", Warning },
    { UPLOAD_ERROR_NOT_REGULAR_FILE, "Not a regular file", Warning },
};

// Stops at the first match, so a second row for the same code would never be reached. Taking a raw
// number lets a value without an enumerator be looked up too; it gives null, which both callers
// check before reading the row.
const UploadErrorRow* findUploadError(qint32 code)
{
    for (const UploadErrorRow& row : UploadErrors) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}
}

QString uploadErrorText(upload_error_t code)
{
    const UploadErrorRow* row = findUploadError(code);
    // No row and a row with null text end in the same null QString.
    return row && row->text ? QString::fromLatin1(row->text) : QString();
}

int uploadErrorLogLevel(qint32 code)
{
    const UploadErrorRow* row = findUploadError(code);
    // Level 0 stands for an unlisted code as well as a row marked Unknown, so callers can't tell
    // the two apart.
    return row ? int(row->severity) : int(Unknown);
}

QString downloadErrorText(download_error_t code)
{
    switch (code) {
    case DOWNLOAD_ERROR_NONE: return QStringLiteral("No error");
    case DOWNLOAD_ERROR_CONNECTION_DOWN: return QStringLiteral("Network connection down");
    case DOWNLOAD_ERROR_NETWORK_ERROR: return QStringLiteral("Network error: No connection");
    case DOWNLOAD_ERROR_NO_CONNECTION: return QStringLiteral("No network connection");
    case DOWNLOAD_ERROR_CONNECTION_FAILURE: return QStringLiteral("Network connection failure");
    case DOWNLOAD_ERROR_DOWNLOAD_FAILED: return QStringLiteral("Download failed");
    case DOWNLOAD_ERROR_CANNOT_SAVE: return QStringLiteral("Cannot save update");
    case DOWNLOAD_ERROR_CANNOT_WRITE: return QStringLiteral("Cannot write update");
    case DOWNLOAD_ERROR_UNEXPECTED_RESPONSE: return QStringLiteral("Unexpected server response");
    case DOWNLOAD_ERROR_INCOMPLETE: return QStringLiteral("Incomplete download");
    }
    // Reached by a value with no case above, such as a raw number cast by the qint32 overload.
    return QString();
}

upload_error_t uploadErrorForOpen(QFileDevice::FileError error)
{
    if (error == QFileDevice::OpenError)
        return UPLOAD_ERROR_BAD_FILE;
    if (error == QFileDevice::PermissionsError)
        return UPLOAD_ERROR_PERMISSIONS;
    // Takes every other value, NoError included: ResourceError, for example, ends up as "Failed to
    // open file" at level 2.
    return UPLOAD_ERROR_UNKNOWN_OPEN_PROBLEM;
}

} // namespace Draxle
