/*
 * Streams a batch's results as a count followed by the records, and reads them back all or
 * nothing.
 */
#include "corvane/draxle/fileuploadlist.h"

#include "corvane/draxle/datastream.h"

namespace Draxle {

QDataStream& operator<<(QDataStream& stream, const FileUploadList& list)
{
    stream << qint32(list.size());
    for (const FileUploadData& data : list)
        stream << data;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, FileUploadList& list)
{
    list.clear();
    qint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok || count <= 0)
        return stream;
    // Checked before the loop so that a false count builds no records: a count of 3 needs at least
    // 36 bytes.
    if (!payloadCountFits(stream, count, kFileUploadDataMinBytes))
        return stream;
    for (qint32 i = 0; i < count; ++i) {
        FileUploadData data;
        stream >> data;
        if (stream.status() != QDataStream::Ok) {
            // Drops the records already read.
            list.clear();
            return stream;
        }
        list.append(data);
    }
    return stream;
}

} // namespace Draxle
