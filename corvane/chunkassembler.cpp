/*
 * Rebuilds messages from chunks, counting distinct chunk indexes to know when one is complete. add
 * passes a single-chunk message straight through and files other chunks in m_records until the
 * expected number has arrived. m_bytes mirrors the bytes held by the pending records, so each path
 * that erases a record subtracts its bytes first.
 */
#include "corvane/chunkassembler.h"

#include <limits>

namespace corvane {

// False means either a rejected chunk or a message still incomplete; only m_rejected tells them
// apart. out is written only when true is returned.
bool ChunkAssembler::add(const QByteArray& raw, AssembledMessage* out)
{
    MessageChunk c;
    if (raw.size() <= MessageChunk::HeaderSize - 1 || !MessageChunk::decode(raw, &c)
        || !c.isConsistent()) {
        ++m_rejected;
        return false;
    }

    if (c.count == 1) {
        out->type = static_cast<message_type_t>(c.type);
        out->id = c.id;
        out->sender = static_cast<receivers_t>(c.sender);
        out->replyAddress = c.replyAddress;
        out->payload = c.data;
        return true;
    }

    // The reply address and the group id keep apart messages that share an id
    // but come from different processes or endpoints.
    const QByteArray key = c.id + '|' + c.replyAddress + '|' + c.groupId;
    auto it = m_records.find(key);
    if (it == m_records.end()) {
        // Room is made before the insert, so the new record cannot be the one evicted. The isEmpty
        // test ends the loop when c.length alone exceeds the byte limit.
        while (m_records.size() >= MaxPendingMessages
               || (!m_records.isEmpty() && m_bytes + c.length > MaxPendingBytes))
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
        ++m_rejected;   // a repeated chunk never completes a message
        return false;
    }
    record.parts.insert(index, c.data);
    record.bytes += c.data.size();
    m_bytes += c.data.size();
    ++record.received;
    // With expected 3, indexes 2, 0, 2, 1 give received 1, 2, a rejection, then 3, which completes
    // the message.
    if (record.received < record.expected)
        return false;

    QByteArray payload;
    payload.reserve(static_cast<int>(record.total));
    for (const QByteArray& part : qAsConst(record.parts))
        payload.append(part);
    // record refers into m_records, so it must be read before the erase.
    m_bytes -= record.bytes;
    m_records.erase(it);

    out->type = static_cast<message_type_t>(c.type);
    out->id = c.id;
    out->sender = static_cast<receivers_t>(c.sender);
    out->replyAddress = c.replyAddress;
    out->payload = payload;
    return true;
}

void ChunkAssembler::expire(qint64 maxAgeMs)
{
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (it->age.elapsed() >= maxAgeMs) {
            m_bytes -= it->bytes;
            it = m_records.erase(it);
        } else {
            ++it;
        }
    }
}

void ChunkAssembler::dropOldest()
{
    auto oldest = m_records.end();
    // Starting below zero lets a record of age 0 be chosen; otherwise nothing would be dropped and
    // the loop in add would not end.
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
