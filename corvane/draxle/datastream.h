#ifndef DRAXLE_DATASTREAM_H
#define DRAXLE_DATASTREAM_H

// The one place that fixes how payloads between the programs are streamed.
// Every program must write and read the same bytes whatever Qt it was built
// with, so the version is pinned to the stream form the protocol was defined
// with (big-endian, QByteArray/QString with 32-bit length prefixes, bool and
// qint8 as one byte). Open every payload stream through these helpers.

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

namespace Draxle {

inline constexpr QDataStream::Version kPayloadStreamVersion = QDataStream::Qt_4_6;

inline void preparePayloadStream(QDataStream& stream)
{
    stream.setVersion(kPayloadStreamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
}

// Bytes still unread on a reading stream; -1 when the device cannot tell.
inline qint64 payloadBytesLeft(const QDataStream& stream)
{
    const QIODevice* device = stream.device();
    if (!device || device->isSequential())
        return -1;
    return device->bytesAvailable();
}

// A list count read from a payload is believed only when that many elements,
// each at least minElementBytes long, can still follow. Otherwise the stream
// is marked corrupt, so nothing is allocated for a count an attacker or a
// truncated message made up.
inline bool payloadCountFits(QDataStream& stream, qint64 count, qint64 minElementBytes)
{
    if (count <= 0)
        return true;
    const qint64 left = payloadBytesLeft(stream);
    if (left < 0 || minElementBytes <= 0 || count <= left / minElementBytes)
        return true;
    stream.setStatus(QDataStream::ReadCorruptData);
    return false;
}

} // namespace Draxle

#endif
