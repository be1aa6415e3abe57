#include "corvane/draxle/fileuploaddata.h"

namespace Draxle {

bool FileUploadData::operator==(const FileUploadData& other) const
{
    return quickKey == other.quickKey && filePath == other.filePath && uploadError == other.uploadError
        && link == other.link;
}

QDataStream& operator<<(QDataStream& stream, const FileUploadData& data)
{
    // A null key would go out as the null marker 0xFFFFFFFF; the readers
    // expect an empty key of length 0 for a failed file.
    const QByteArray key = data.quickKey.isNull() ? QByteArray("") : data.quickKey;
    stream << key << data.filePath << qint32(data.uploadError);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, FileUploadData& data)
{
    QByteArray key;
    QString path;
    qint32 error = 0;
    stream >> key >> path >> error;
    if (stream.status() != QDataStream::Ok)
        return stream;
    if (key.isNull())
        key = QByteArray("");
    data.quickKey = key;
    data.filePath = path;
    data.uploadError = static_cast<upload_error_t>(error);
    data.link.clear();
    return stream;
}

} // namespace Draxle
