/*
 * Compares and streams the file record; the stream carries no field names, so writer and reader
 * must keep the same order.
 */
#include "corvane/draxle/quickkeyfileinfo.h"

namespace Draxle {

bool QuickKeyFileInfo::operator==(const QuickKeyFileInfo& o) const
{
    // Null and empty compare equal here, as they do for QByteArray.
    return quickkey == o.quickkey && filename == o.filename && created == o.created && downloads == o.downloads
        && desc == o.desc && tags == o.tags && size == o.size && note_subject == o.note_subject
        && note_description == o.note_description;
}

QDataStream& operator<<(QDataStream& stream, const QuickKeyFileInfo& i)
{
    stream << i.quickkey << i.filename << i.created << i.downloads << i.desc << i.tags << i.size << i.note_subject
           << i.note_description;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, QuickKeyFileInfo& info)
{
    // Reading into a local keeps info whole: if the stream ends after five of the nine fields, the
    // status is no longer Ok and the copy is skipped.
    QuickKeyFileInfo i;
    stream >> i.quickkey >> i.filename >> i.created >> i.downloads >> i.desc >> i.tags >> i.size >> i.note_subject
        >> i.note_description;
    if (stream.status() == QDataStream::Ok)
        info = i;
    return stream;
}

} // namespace Draxle
