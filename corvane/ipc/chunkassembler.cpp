/*
 * Rebuilds messages from raw chunks: add() checks each one, passes a single-chunk message straight
 * through, and otherwise collects the data in m_records until the last missing index arrives.
 * m_bytes is the sum of the bytes held by the records, so code that stores a part or removes a
 * record must adjust it too. add() does not look at MaxAgeMs; old records go when the owner calls
 * expire().
 */
#include "corvane/ipc/chunkassembler.h"

#include <limits>

namespace corvane {

bool ChunkAssembler::add(const QByteArray& raw, AssembledMessage* out)
{
    return add(raw.constData(), raw.size(), out);
}

bool ChunkAssembler::add(const char* raw, int size, AssembledMessage* out)
{
    MessageChunk c;
    // The size is tested first, so decode() is given at least HeaderSize bytes.
    if (size <= MessageChunk::HeaderSize - 1 || !MessageChunk::decode(raw, size, &c) || !c.isConsistent()) {
        ++m_rejected;
        return false;
    }

    if (c.count == 1) {
        out->type = static_cast<message_type_t>(c.type);
        out->id = std::move(c.id);
        out->sender = static_cast<receivers_t>(c.sender);
        out->replyAddress = std::move(c.replyAddress);
        out->payload = std::move(c.data);
        return true;
    }

    // The reply address and the group id keep apart messages that share an id
    // but come from different processes or endpoints.
    const QByteArray key = c.id + '|' + c.replyAddress + '|' + c.groupId;
    auto it = m_records.find(key);
    if (it == m_records.end()) {
        // Room is made before the insertion, so the new record cannot be the one dropped. The
        // isEmpty() test ends the loop when nothing is left to drop.
        while (m_records.size() >= MaxPendingMessages || (!m_records.isEmpty() && m_bytes + c.length > MaxPendingBytes))
            dropOldest();
        ReceivedMessage_t record;
        record.expected = c.count;
        record.total = c.total;
        record.age.start();
        it = m_records.insert(key, record);
    } else if (it->expected != c.count || it->total != c.total) {
        // A chunk that disagrees with the message it claims to belong to.
        ++m_rejected;
        return false;
    }

    ReceivedMessage_t& record = it.value();
    const quint32 index = c.index();
    if (record.parts.contains(index)) {
        ++m_rejected; // a repeated chunk never completes a message
        return false;
    }
    record.parts.insert(index, std::move(c.data));
    record.bytes += c.length;
    m_bytes += c.length;
    ++record.received;
    if (record.received < record.expected)
        return false;

    QByteArray payload;
    payload.reserve(static_cast<int>(record.total));
    // QMap iterates in key order, so chunks that arrived as 2, 0, 1 are joined as 0, 1, 2.
    for (const QByteArray& part : qAsConst(record.parts))
        payload.append(part);
    // Must come before erase(), which destroys the entry that record refers to.
    m_bytes -= record.bytes;
    m_records.erase(it);

    out->type = static_cast<message_type_t>(c.type);
    out->id = std::move(c.id);
    out->sender = static_cast<receivers_t>(c.sender);
    out->replyAddress = std::move(c.replyAddress);
    out->payload = std::move(payload);
    return true;
}

void ChunkAssembler::expire(qint64 maxAgeMs)
{
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (it->age.elapsed() >= maxAgeMs) {
            m_bytes -= it->bytes;
            // erase() returns the following entry, so the iterator is not advanced again.
            it = m_records.erase(it);
        } else {
            ++it;
        }
    }
}

void ChunkAssembler::dropOldest()
{
    auto oldest = m_records.end();
    // Lower than any elapsed time, so even a record aged 0 ms is picked. A non-empty table thus
    // loses one record per call, which the loop in add() needs in order to end.
    qint64 oldestAge = -1;
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        const qint64 age = it->age.elapsed();
        if (age > oldestAge) {
            oldestAge = age;
            oldest = it;
        }
    }
    if (oldest != m_records.end()) {
        m_bytes -= oldest->bytes;
        m_records.erase(oldest);
    }
}

} // namespace corvane
