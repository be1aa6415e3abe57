#ifndef CORVANE_MESSAGECHUNK_H
#define CORVANE_MESSAGECHUNK_H

#include "corvane/ipc/receivers.h"

#include <QByteArray>
#include <QList>

namespace corvane {

// One queue message: a 43-byte header and up to 85 bytes of payload.
//
//  off size  content
//   0   2    message type, big-endian
//   2   8    message id, NUL-padded
//  10  16    reply address (sender's queue name), NUL-padded
//  26   4    total payload length, big-endian
//  30   2    chunk count, HOST byte order (all programs share one machine)
//  32   1    sender's receiver number
//  33   4    group id (same in every chunk of one message)
//  37   4    offset of this chunk's data, big-endian
//  41   2    length of this chunk's data, big-endian
//  43 0-85   data
struct MessageChunk {
    static constexpr int HeaderSize = 43;
    static constexpr int MaxData = 85;
    static constexpr int MaxSize = HeaderSize + MaxData; // the queues' message size
    static constexpr int IdSize = 8;
    static constexpr int AddressSize = 16;
    static constexpr int GroupSize = 4;
    static constexpr quint32 MaxCount = 65535;
    static constexpr quint32 MaxPayload = MaxData * MaxCount; // 5,570,475 bytes

    quint16 type = 0;
    QByteArray id; // up to the first NUL
    QByteArray replyAddress; // up to the first NUL
    quint32 total = 0;
    quint16 count = 0;
    quint8 sender = 0;
    QByteArray groupId; // up to the first NUL
    quint32 offset = 0;
    quint16 length = 0;
    QByteArray data;

    // Number of chunks a payload of this size travels in (1 for an empty one).
    static quint32 chunkCount(quint32 payloadSize);

    // All chunks of one message, in order. Empty when the payload is too large
    // for the count field.
    static QList<QByteArray> split(message_type_t type, const QByteArray& id, const QByteArray& replyAddress,
                                   receivers_t sender, const QByteArray& groupId, const QByteArray& payload);

    // Encodes this chunk (header and data) as it goes into a queue.
    QByteArray encode() const;

    // Reads a raw queue message. False when it is too short to hold the header
    // and the data its header announces.
    static bool decode(const QByteArray& raw, MessageChunk* out);
    static bool decode(const char* raw, int size, MessageChunk* out);

    // Writes this chunk's offset, length and data behind a header that is
    // already in place at chunk (which holds HeaderSize + MaxData bytes).
    // Returns the size of the finished chunk.
    static int placeData(char* chunk, quint32 offset, const char* data, quint16 length);

    // True when the header fields agree with each other: the count is the
    // number of chunks the total needs, the offset is a chunk boundary inside
    // the message and the length is exactly what that chunk must carry.
    bool isConsistent() const;

    quint32 index() const { return offset / MaxData; }
};

} // namespace corvane

#endif
