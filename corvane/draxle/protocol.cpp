#include "corvane/draxle/protocol.h"

#include <iterator>

namespace Draxle {
namespace Protocol {

namespace {
// The smallest streamed QString or QByteArray: its 32-bit length prefix.
constexpr qint64 kMinTextBytes = 4;

// The element count that leads a streamed map or list. A negative count, or a
// count of more elements than could still follow, marks the stream corrupt.
bool readListCount(QDataStream& stream, qint64 minElementBytes, qint32* count)
{
    stream >> *count;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (*count < 0) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    return payloadCountFits(stream, *count, minElementBytes);
}
} // namespace

void writeStringMap(QDataStream& stream, const QMap<QString, QString>& map)
{
    // Qt 6 writes a map smallest key first; the protocol has it greatest first.
    stream << qint32(map.size());
    for (auto it = map.constEnd(); it != map.constBegin();) {
        --it;
        stream << it.key() << it.value();
    }
}

bool readStringMap(QDataStream& stream, QMap<QString, QString>& map)
{
    map.clear();
    qint32 count = 0;
    if (!readListCount(stream, 2 * kMinTextBytes, &count))
        return false;
    for (qint32 i = 0; i < count; ++i) {
        QString key;
        QString value;
        stream >> key >> value;
        if (stream.status() != QDataStream::Ok) {
            map.clear();
            return false;
        }
        map.insert(key, value);
    }
    return true;
}

void writeByteArrayList(QDataStream& stream, const QList<QByteArray>& list)
{
    stream << qint32(list.size());
    for (const QByteArray& element : list)
        stream << element;
}

bool readByteArrayList(QDataStream& stream, QList<QByteArray>& list)
{
    list.clear();
    qint32 count = 0;
    if (!readListCount(stream, kMinTextBytes, &count))
        return false;
    for (qint32 i = 0; i < count; ++i) {
        QByteArray element;
        stream >> element;
        if (stream.status() != QDataStream::Ok) {
            list.clear();
            return false;
        }
        list.append(element);
    }
    return true;
}

void write(QDataStream& stream, const Relogin& payload)
{
    stream << payload.useGiven;
    if (payload.useGiven != 0)
        stream << payload.email << payload.password;
}

bool read(QDataStream& stream, Relogin& payload)
{
    stream >> payload.useGiven;
    if (stream.status() == QDataStream::Ok && payload.useGiven != 0)
        stream >> payload.email >> payload.password;
    return stream.status() == QDataStream::Ok;
}

void write(QDataStream& stream, const QuickKeyResponse& payload)
{
    // The record follows the flag in every answer, also when nothing was found.
    stream << payload.found << payload.info;
}

bool read(QDataStream& stream, QuickKeyResponse& payload)
{
    stream >> payload.found;
    if (stream.status() == QDataStream::Ok && payload.found != 0)
        stream >> payload.info;
    return stream.status() == QDataStream::Ok;
}

void write(QDataStream& stream, const ShowEventLogResponse& payload)
{
    stream.writeRawData(payload.answer.constData(), int(payload.answer.size()));
}

bool read(QDataStream& stream, ShowEventLogResponse& payload)
{
    // The answer is whatever the payload holds; a stream that cannot tell its
    // length is read to its end in pieces.
    payload.answer.clear();
    char buffer[256];
    for (;;) {
        const int got = stream.readRawData(buffer, int(sizeof(buffer)));
        if (got <= 0)
            break;
        payload.answer.append(buffer, got);
    }
    stream.resetStatus();
    return true;
}

bool carriesSecret(corvane::message_type_t type)
{
    switch (type) {
    case corvane::MESSAGE_TYPE_RELOGIN:
    case corvane::MESSAGE_TYPE_CREATE_ACCOUNT:
    case corvane::MESSAGE_TYPE_LOGIN_TOKEN_RESPONSE:
    case corvane::MESSAGE_TYPE_DRAXLE_UPDATE_PROXY: return true;
    default: return false;
    }
}

bool operator==(const Relogin& a, const Relogin& b)
{
    return a.useGiven == b.useGiven && a.email == b.email && a.password == b.password;
}

bool operator==(const QuickKeyResponse& a, const QuickKeyResponse& b)
{
    return a.found == b.found && a.info == b.info;
}

bool operator==(const ShowEventLogResponse& a, const ShowEventLogResponse& b)
{
    return a.answer == b.answer;
}

} // namespace Protocol
} // namespace Draxle
