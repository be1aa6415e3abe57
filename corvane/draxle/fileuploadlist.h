#ifndef DRAXLE_FILEUPLOADLIST_H
#define DRAXLE_FILEUPLOADLIST_H

#include "corvane/draxle/fileuploaddata.h"

#include <QDataStream>
#include <QList>
#include <QMetaType>

namespace Draxle {

// The per-file results of a finished batch, in the daemon's order. It is the
// list type itself; its own stream operators (qint32 count, then each
// element) take precedence over Qt's container operators, whose count form
// differs and which would allocate whatever count a message claims.
class FileUploadList : public QList<FileUploadData> {
public:
    using QList<FileUploadData>::QList;
    FileUploadList() = default;
    FileUploadList(const QList<FileUploadData>& other)
        : QList<FileUploadData>(other)
    {
    }
};

QDataStream& operator<<(QDataStream& stream, const FileUploadList& list);
// Clears the list, reads the count and that many elements. A count of 0 or
// less gives an empty list; a count larger than the bytes left could hold, or
// a short element, gives an empty list and a failed stream status.
QDataStream& operator>>(QDataStream& stream, FileUploadList& list);

} // namespace Draxle

Q_DECLARE_METATYPE(Draxle::FileUploadList)

#endif
