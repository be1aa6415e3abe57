/*
 * Converts between a message payload and the fixed-layout chunks that travel through a queue.
 * split cuts a payload into pieces and encodes each one behind the same shared header fields;
 * decode reverses a single chunk but checks only that enough bytes are there. Whether the header
 * numbers fit together is a separate step, isConsistent, to run after decode and before count or
 * offset is relied on.
 */
#include "corvane/ipc/messagechunk.h"

#include <QtEndian>
#include <cstring>

namespace corvane {

namespace {

void putField(char* at, int width, const QByteArray& text)
{
    // Zeroing first gives shorter text its NUL padding; text that fills the width gets no
    // terminator, and longer text is cut.
    std::memset(at, 0, width);
    std::memcpy(at, text.constData(), std::min<int>(width, text.size()));
}

QByteArray getField(const char* at, int width)
{
    const void* nul = std::memchr(at, 0, width);
    return QByteArray(at, nul ? static_cast<const char*>(nul) - at : width);
}

} // namespace

quint32 MessageChunk::chunkCount(quint32 payloadSize)
{
    // Rounds up: 85 bytes give (85 + 84) / 85 = 1 chunk, 86 bytes give 2.
    return payloadSize == 0 ? 1 : (payloadSize + MaxData - 1) / MaxData;
}

QByteArray MessageChunk::encode() const
{
    QByteArray raw(HeaderSize + data.size(), '\0');
    char* p = raw.data();
    qToBigEndian<quint16>(type, p);
    putField(p + 2, IdSize, id);
    putField(p + 10, AddressSize, replyAddress);
    qToBigEndian<quint32>(total, p + 26);
    std::memcpy(p + 30, &count, 2); // host order on purpose: every reader runs on this machine
    p[32] = static_cast<char>(sender);
    putField(p + 33, GroupSize, groupId);
    qToBigEndian<quint32>(offset, p + 37);
    qToBigEndian<quint16>(length, p + 41);
    std::memcpy(p + HeaderSize, data.constData(), data.size());
    return raw;
}

QList<QByteArray> MessageChunk::split(message_type_t type, const QByteArray& id, const QByteArray& replyAddress,
                                      receivers_t sender, const QByteArray& groupId, const QByteArray& payload)
{
    QList<QByteArray> chunks;
    // Keeps the count within its 16 bits: MaxPayload is exactly 65535 full chunks.
    if (static_cast<quint64>(payload.size()) > MaxPayload)
        return chunks;
    MessageChunk c;
    c.type = static_cast<quint16>(type);
    c.id = id.left(IdSize);
    c.replyAddress = replyAddress.left(AddressSize);
    c.total = static_cast<quint32>(payload.size());
    c.count = static_cast<quint16>(chunkCount(c.total));
    c.sender = static_cast<quint8>(sender);
    c.groupId = groupId.left(GroupSize);
    chunks.reserve(c.count);
    for (quint32 i = 0; i < c.count; ++i) {
        c.offset = i * MaxData;
        c.data = payload.mid(static_cast<int>(c.offset), MaxData);
        c.length = static_cast<quint16>(c.data.size());
        chunks.append(c.encode());
    }
    return chunks;
}

int MessageChunk::placeData(char* chunk, quint32 offset, const char* data, quint16 length)
{
    qToBigEndian<quint32>(offset, chunk + 37);
    qToBigEndian<quint16>(length, chunk + 41);
    // length is not checked here, so the caller must keep it within MaxData.
    std::memcpy(chunk + HeaderSize, data, length);
    return HeaderSize + length;
}

bool MessageChunk::decode(const QByteArray& raw, MessageChunk* out)
{
    return decode(raw.constData(), raw.size(), out);
}

bool MessageChunk::decode(const char* p, int size, MessageChunk* out)
{
    if (size < HeaderSize)
        return false;
    MessageChunk c;
    c.type = qFromBigEndian<quint16>(p);
    c.id = getField(p + 2, IdSize);
    c.replyAddress = getField(p + 10, AddressSize);
    c.total = qFromBigEndian<quint32>(p + 26);
    std::memcpy(&c.count, p + 30, 2);
    c.sender = static_cast<quint8>(p[32]);
    c.groupId = getField(p + 33, GroupSize);
    c.offset = qFromBigEndian<quint32>(p + 37);
    c.length = qFromBigEndian<quint16>(p + 41);
    // Bytes beyond the announced length are ignored; on failure out stays untouched.
    if (size < HeaderSize + int(c.length))
        return false;
    c.data = QByteArray(p + HeaderSize, c.length);
    *out = std::move(c);
    return true;
}

bool MessageChunk::isConsistent() const
{
    if (count == 0 || length > MaxData)
        return false;
    if (count != chunkCount(total))
        return false;
    if (offset % MaxData != 0 || offset / MaxData >= count)
        return false;
    // Widened so the sum cannot wrap; passing also keeps total - offset below from going under
    // zero.
    if (quint64(offset) + length > total)
        return false;
    // Only the last chunk may be short.
    const quint32 expected = std::min<quint32>(MaxData, total - offset);
    // With a total of 200, offsets 0 and 85 must carry 85 bytes and offset 170 must carry 30.
    return length == expected;
}

} // namespace corvane
