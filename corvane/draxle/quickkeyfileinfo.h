#ifndef DRAXLE_QUICKKEYFILEINFO_H
#define DRAXLE_QUICKKEYFILEINFO_H

#include <QByteArray>
#include <QDataStream>
#include <QMetaType>

namespace Draxle {

// The information record of one stored file (answer to MESSAGE_TYPE_QUICKKEY).
// Nine byte arrays, streamed in the order declared; each is the service's
// text for that property, empty when it gives none.
struct QuickKeyFileInfo {
    QByteArray quickkey;
    QByteArray filename;
    QByteArray created;
    QByteArray downloads;
    QByteArray desc;
    QByteArray tags;
    QByteArray size;
    QByteArray note_subject;
    QByteArray note_description;

    bool operator==(const QuickKeyFileInfo& other) const;
    bool operator!=(const QuickKeyFileInfo& other) const { return !(*this == other); }
};

QDataStream& operator<<(QDataStream& stream, const QuickKeyFileInfo& info);
// On a short stream the record is left as it was and the stream's status
// tells the failure.
QDataStream& operator>>(QDataStream& stream, QuickKeyFileInfo& info);

} // namespace Draxle

Q_DECLARE_METATYPE(Draxle::QuickKeyFileInfo)

#endif
