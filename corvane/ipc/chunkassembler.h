#ifndef CORVANE_CHUNKASSEMBLER_H
#define CORVANE_CHUNKASSEMBLER_H

#include "corvane/ipc/messagechunk.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>

namespace corvane {

// A message that has started to arrive in more than one chunk.
struct ReceivedMessage_t {
    unsigned expected = 0; // chunk count of the first chunk
    unsigned received = 0; // distinct chunk indexes stored so far
    quint32 total = 0; // payload length of the first chunk
    QMap<quint32, QByteArray> parts; // by chunk index; memory follows what arrived
    qint64 bytes = 0;
    QElapsedTimer age;
};

// A complete message as handed to the endpoint's dispatcher.
struct AssembledMessage {
    message_type_t type = MESSAGE_TYPE_NONE;
    QByteArray id;
    receivers_t sender = LISTENER_NONE;
    QByteArray replyAddress;
    QByteArray payload;
};

// Puts chunks back together. Owned by one thread (the endpoint's). Every chunk
// is checked before it is stored, each index counts once, records that stay
// incomplete for MaxAgeMs are dropped, and the memory held by incomplete
// records is capped (the oldest go first), so no input can crash, stall or
// grow it without bound.
class ChunkAssembler {
public:
    static constexpr qint64 MaxAgeMs = 60000;
    static constexpr qint64 MaxPendingBytes = 64LL * 1024 * 1024;
    static constexpr int MaxPendingMessages = 4096;

    // Takes one raw queue message. True when it completed a message, which is
    // then in *out. Malformed chunks are dropped (counted in rejected()).
    bool add(const QByteArray& raw, AssembledMessage* out);
    bool add(const char* raw, int size, AssembledMessage* out);

    // Drops incomplete records older than maxAgeMs.
    void expire(qint64 maxAgeMs = MaxAgeMs);

    int pending() const { return m_records.size(); }
    qint64 pendingBytes() const { return m_bytes; }
    quint64 rejected() const { return m_rejected; }

private:
    void dropOldest();

    QHash<QByteArray, ReceivedMessage_t> m_records;
    qint64 m_bytes = 0;
    quint64 m_rejected = 0;
};

} // namespace corvane

#endif
