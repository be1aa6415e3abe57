#ifndef DRAXLE_FILEUPLOADDATA_H
#define DRAXLE_FILEUPLOADDATA_H

#include "corvane/draxle/enums.h"

#include <QByteArray>
#include <QDataStream>
#include <QMetaType>
#include <QString>

namespace Draxle {

// The result of one file of a finished batch. On the wire: quickKey,
// filePath, uploadError (qint32). The link is filled in by the receiver and
// never sent.
struct FileUploadData {
    // The file's key on the service. A failed file has none: it travels as an
    // empty, non-null byte array (length 0), never as a null one.
    QByteArray quickKey;
    // The path with the batch's base path cut from its front.
    QString filePath;
    upload_error_t uploadError = UPLOAD_ERROR_NONE;
    QString link; // in memory only

    FileUploadData() = default;
    FileUploadData(const QByteArray& key, const QString& path, upload_error_t error)
        : quickKey(key)
        , filePath(path)
        , uploadError(error)
    {
    }

    bool operator==(const FileUploadData& other) const;
    bool operator!=(const FileUploadData& other) const { return !(*this == other); }
};

// Minimum size of one streamed FileUploadData: two length prefixes and the code.
inline constexpr qint64 kFileUploadDataMinBytes = 12;

QDataStream& operator<<(QDataStream& stream, const FileUploadData& data);
// Reads the three wire fields; the link is emptied. On a short stream the
// record is left as it was and the stream's status tells the failure.
QDataStream& operator>>(QDataStream& stream, FileUploadData& data);

} // namespace Draxle

Q_DECLARE_METATYPE(Draxle::FileUploadData)

#endif
