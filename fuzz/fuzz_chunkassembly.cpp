// Chunk reassembly of the IPC endpoint: every raw queue message a hostile or
// broken peer can write, in any order. Two modes, chosen by the first byte:
//  even: the rest is a series of queue messages, each a length byte (0-128,
//        the queue's message size) and that many bytes;
//  odd:  the rest is a payload, split as the transport splits it and fed in
//        an order drawn from the input; it must come back whole, exactly once.
// Checked besides the sanitizers: a completed message carries exactly the
// length its chunks announced, the memory held stays under its cap, and
// expiring everything empties the assembler.

#include "corvane/ipc/chunkassembler.h"
#include "corvane/ipc/messagechunk.h"
#include "fuzzsupport.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

using corvane::AssembledMessage;
using corvane::ChunkAssembler;
using corvane::MessageChunk;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkBounds(const ChunkAssembler& assembler)
{
    check(assembler.pendingBytes() >= 0);
    check(assembler.pendingBytes() <= ChunkAssembler::MaxPendingBytes);
    check(assembler.pending() <= ChunkAssembler::MaxPendingMessages);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Reader in(data, size);
    ChunkAssembler assembler;
    AssembledMessage out;
    if ((in.byte() & 1) == 0) {
        while (!in.atEnd()) {
            const QByteArray raw = in.take(in.byte() % (MessageChunk::MaxSize + 1));
            MessageChunk chunk;
            const bool whole = MessageChunk::decode(raw, &chunk) && chunk.isConsistent();
            if (assembler.add(raw, &out)) {
                check(whole);
                check(out.payload.size() == int(chunk.total));
            }
            checkBounds(assembler);
        }
    } else {
        const quint8 order = in.byte();
        const QByteArray payload = in.rest();
        QList<QByteArray> chunks = MessageChunk::split(corvane::MESSAGE_TYPE_BATCH_UPLOAD, "id123456", "reply-queue",
                                                       corvane::LISTENER_ANONYMOUS, "grp1", payload);
        check(!chunks.isEmpty());
        std::vector<int> sequence(size_t(chunks.size()));
        for (size_t i = 0; i < sequence.size(); ++i)
            sequence[i] = int(i);
        // A rotation and, for odd order bytes, a reversal: chunks arrive out of order.
        std::rotate(sequence.begin(), sequence.begin() + (order % sequence.size()), sequence.end());
        if (order & 1)
            std::reverse(sequence.begin(), sequence.end());
        int completed = 0;
        for (int i : sequence) {
            if (assembler.add(chunks.at(i), &out)) {
                ++completed;
                check(out.payload == payload);
                check(out.id == "id123456" && out.replyAddress == "reply-queue");
            }
            checkBounds(assembler);
        }
        check(completed == 1);
        check(assembler.pending() == 0 && assembler.pendingBytes() == 0);
        // The same chunks again: one more message, never a mix with the old one.
        for (int i : sequence)
            if (assembler.add(chunks.at(i), &out))
                check(out.payload == payload);
    }
    assembler.expire(0);
    check(assembler.pending() == 0 && assembler.pendingBytes() == 0);
    return 0;
}
