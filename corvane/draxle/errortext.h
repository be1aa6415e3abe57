#ifndef DRAXLE_ERRORTEXT_H
#define DRAXLE_ERRORTEXT_H

#include "corvane/draxle/enums.h"

#include <QFileDevice>
#include <QString>

namespace Draxle {

// The user text of an upload result; empty for 2527, 2528 and any code
// outside the table.
QString uploadErrorText(upload_error_t code);
inline QString uploadErrorText(qint32 code)
{
    return uploadErrorText(static_cast<upload_error_t>(code));
}

// The error log's level of an upload result (0 unknown, 1 info, 2 warning);
// 0 for any code outside the table.
int uploadErrorLogLevel(qint32 code);

// The upload result of a file that could not be opened for reading.
upload_error_t uploadErrorForOpen(QFileDevice::FileError error);

// The user text of a download result; empty for any code outside the table.
QString downloadErrorText(download_error_t code);
inline QString downloadErrorText(qint32 code)
{
    return downloadErrorText(static_cast<download_error_t>(code));
}

} // namespace Draxle

#endif
