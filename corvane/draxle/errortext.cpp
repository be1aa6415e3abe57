#include "corvane/draxle/errortext.h"

namespace Draxle {

QString uploadErrorText(upload_error_t code)
{
    switch (code) {
    case UPLOAD_ERROR_NONE: return QStringLiteral("Success");
    case UPLOAD_ERROR_API: return QStringLiteral("Internal error");
    case UPLOAD_ERROR_PERMISSIONS: return QStringLiteral("Invalid file permissions");
    case UPLOAD_ERROR_BAD_FILE: return QStringLiteral("Bad file");
    case UPLOAD_ERROR_UNKNOWN_OPEN_PROBLEM: return QStringLiteral("Failed to open file");
    case UPLOAD_ERROR_SOCKET_OPEN_FAILED: return QStringLiteral("Failed to open socket");
    case UPLOAD_ERROR_NO_CONNECTION: return QStringLiteral("Lost internet connection");
    case UPLOAD_ERROR_SYSTEM_HIBERNATION: return QStringLiteral("System hibernation");
    case UPLOAD_ERROR_BAD_FILE_READ: return QStringLiteral("Bad file read");
    case UPLOAD_ERROR_BAD_SOCKET_WRITE: return QStringLiteral("Bad socket write");
    case UPLOAD_ERROR_BAD_SOCKET_READ: return QStringLiteral("Bad socket read");
    case UPLOAD_ERROR_CANCELED: return QStringLiteral("Upload canceled");
    case UPLOAD_ERROR_HASH_UNAVAILABLE: return QStringLiteral("Internal error");
    case UPLOAD_ERROR_UPLOAD_PAUSED: return QStringLiteral("Upload paused");
    case UPLOAD_ERROR_SSL_FAILURE: return QStringLiteral("SSL failure");
    case UPLOAD_ERROR_FILESIZE_LARGER_THAN_PERMITTED:
    case UPLOAD_ERROR_FILESIZE_LARGER_THAN_PERMITTED_FOR_NON_PRO:
        return QStringLiteral("File size larger than permitted");
    case UPLOAD_ERROR_EMPTY_FILE: return QStringLiteral("Empty file");
    case UPLOAD_ERROR_API_REJECTED_FILE: return QStringLiteral("File rejected");
    case UPLOAD_ERROR_API_FILE_TOO_LARGE: return QStringLiteral("File too large");
    case UPLOAD_ERROR_API_FILE_TOO_SMALL: return QStringLiteral("File too small");
    case UPLOAD_ERROR_API_FILE_CORRUPTION: return QStringLiteral("File corruption");
    case UPLOAD_ERROR_API_VIRUS_FOUND: return QStringLiteral("Virus detected");
    case UPLOAD_ERROR_API_SERVER_ERROR: return QStringLiteral("Server error");
    case UPLOAD_ERROR_API_FILE_ALREADY_UPLOADED: return QStringLiteral("File already exists");
    case UPLOAD_ERROR_API_NON_EXISTING_FOLDER:
        return QStringLiteral("Destination folder missing; redirected to My Files");
    case UPLOAD_ERROR_DUPLICATE_FILE: return QStringLiteral("Duplicate file");
    case UPLOAD_ERROR_TIMED_OUT: return QStringLiteral("Timed out");
    case UPLOAD_ERROR_INVALID_SESSION:
    case UPLOAD_ERROR_API_RESPONSE_FAILURE:
        return QString();
    case UPLOAD_ERROR_API_DOUPLOAD_HASH_MISCOMPARE: return QStringLiteral("Hash mismatch");
    case UPLOAD_ERROR_FILESIZE_CHANGED: return QStringLiteral("Filesize changed during upload");
    case UPLOAD_ERROR_STORAGELIMIT_EXCEEDED: return QStringLiteral("User Storage Limit Exceeded");
    case UPLOAD_ERROR_UNDEFINED: return QStringLiteral("Undefined error");
    }
    return QString();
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
    return QString();
}

upload_error_t uploadErrorForOpen(QFileDevice::FileError error)
{
    if (error == QFileDevice::OpenError)
        return UPLOAD_ERROR_BAD_FILE;
    if (error == QFileDevice::PermissionsError)
        return UPLOAD_ERROR_PERMISSIONS;
    return UPLOAD_ERROR_UNKNOWN_OPEN_PROBLEM;
}

} // namespace Draxle
