// The wire: queue names, random ids, the message-type name table, the chunk
// header and the reassembly of chunks, including hostile input.
#include "corvane/ipc/chunkassembler.h"
#include "corvane/ipc/communication.h"
#include "corvane/ipc/messagechunk.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>
#include <algorithm>

using namespace corvane;

namespace {

// The letters step by 7 and repeat every 26 bytes, and 85 is no multiple of 26, so neighbouring
// chunks start differently: 'A' at byte 0, 'X' at 85, 'U' at 170. Chunks put together in the wrong
// order therefore change the payload, which a run of one letter would hide.
QByteArray payloadOf(int size)
{
    QByteArray p(size, '\0');
    for (int i = 0; i < size; ++i)
        p[i] = char('A' + (i * 7) % 26);
    return p;
}

// Type, sender and reply address stay fixed here, so a test varies only payload, id and group. The
// address is exactly 16 characters, the width of its header field.
QList<QByteArray> chunksOf(const QByteArray& payload, const QByteArray& id = "msgid001",
                           const QByteArray& group = "grp1")
{
    return MessageChunk::split(MESSAGE_TYPE_BATCH_UPLOAD, id, "QVD0123456789abc", LISTENER_TARVIK, group, payload);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot once per row
// of the _data slot with its name. Tests that reassemble build their own ChunkAssembler, so no
// pending record or rejection count leaks from one test or row into the next.
class TestIpcWire : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void queueNames();
    void randomIds();
    void messageTypeNames_data();
    void messageTypeNames();

    void headerBytes();
    void chunkSizes_data();
    void chunkSizes();
    void idAndAddressFields();

    void reassemblyOrders_data();
    void reassemblyOrders();
    void interleavedMessagesWithEqualIds();
    void malformedChunksRefused_data();
    void malformedChunksRefused();
    void repeatedChunkNeverCompletes();
    void incompleteRecordsExpire();
    void pendingMemoryIsCapped();
};

void TestIpcWire::queueNames()
{
    QVERIFY(Communication::queueName(LISTENER_NONE).isEmpty());
    QVERIFY(Communication::queueName(static_cast<receivers_t>(11)).isEmpty());
    // Two receiver values share one queue, so a queue name does not identify a single receiver.
    QCOMPARE(Communication::queueName(LISTENER_TESTER2), Communication::queueName(LISTENER_TESTER2_CLIENT));

    const QByteArray draxle = Communication::queueName(LISTENER_DRAXLE);
    // The 32 hex digits of the MD5 are cut to 13, which with the 3-letter prefix gives the 16
    // bytes of the header's reply address. The home directory goes into the hash, so users with
    // different homes get different queues.
    const QByteArray expected = "QVD"
        + QCryptographicHash::hash("draxle" + QDir::homePath().toUtf8(), QCryptographicHash::Md5).toHex().left(13);
    QCOMPARE(draxle, expected);
    QCOMPARE(draxle.size(), 16);
    QCOMPARE(Communication::queueName(LISTENER_DRAXLE), draxle); // stable within a user

    // Unlike the named receivers, this one gets a new name on each call; asking again does not
    // find the queue of an earlier call.
    const QByteArray a = Communication::queueName(LISTENER_ANONYMOUS);
    const QByteArray b = Communication::queueName(LISTENER_ANONYMOUS);
    QVERIFY(a.startsWith("QVD") && a.size() == 16);
    QVERIFY(a != b);
}

void TestIpcWire::randomIds()
{
    QVERIFY(Communication::createRandomId(0).isEmpty());
    const QRegularExpression alnum(QStringLiteral("^[a-zA-Z0-9]+$"));
    QByteArray all;
    for (int i = 0; i < 200; ++i) {
        const QByteArray id = Communication::createRandomId(8);
        QCOMPARE(id.size(), 8);
        QVERIFY(alnum.match(QString::fromLatin1(id)).hasMatch());
        all += id;
    }
    // 1600 draws from 62 characters: every group of the alphabet shows up.
    QVERIFY(std::any_of(all.begin(), all.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
    QVERIFY(std::any_of(all.begin(), all.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
    // Digits are the smallest group, 10 of 62. With even draws the chance of seeing none in 1600
    // is (52/62)^1600, about 10^-122, so this does not fail by luck.
    QVERIFY(std::any_of(all.begin(), all.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

void TestIpcWire::messageTypeNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "MESSAGE_TYPE_NONE";
    QTest::newRow("8") << 8 << "MESSAGE_TYPE_SHOW_EVENT_LOG_RESPONSE";
    QTest::newRow("9 not in table") << 9 << "";
    QTest::newRow("104 not in table") << 104 << "";
    QTest::newRow("111") << 111 << "MESSAGE_TYPE_DRAXLE_UPDATE_PROXY";
    QTest::newRow("144 not in table") << 144 << "";
    QTest::newRow("161") << 161 << "MESSAGE_TYPE_DROPZONE_SHOW_DELAY";
    QTest::newRow("513") << 513 << "MESSAGE_TYPE_THREAD_SHUTDOWN";
    QTest::newRow("518 not in table") << 518 << "";
    QTest::newRow("519") << 519 << "MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SCREENSHOT";
    QTest::newRow("outside") << 9999 << "";
}

void TestIpcWire::messageTypeNames()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QCOMPARE(Communication::messageTypeName(static_cast<message_type_t>(type)), name);

    // Counts the named values below 1024, so a name added to or dropped from the table fails here
    // even when no row covers it. The number must change together with the table.
    int named = 0;
    for (int v = 0; v < 1024; ++v)
        named += Communication::messageTypeName(static_cast<message_type_t>(v)).isEmpty() ? 0 : 1;
    QCOMPARE(named, 56);
}

void TestIpcWire::headerBytes()
{
    // A 100-byte payload: the second chunk, field by field.
    const QList<QByteArray> chunks = MessageChunk::split(MESSAGE_TYPE_REQUEST_DOWNLOAD_FILE, "abc", "QVD0123456789abc",
                                                         LISTENER_OLVEX, "Gr0p", payloadOf(100));
    QCOMPARE(chunks.size(), 2);
    const QByteArray c = chunks.at(1);
    // 100 bytes split into 85 and 15. The last chunk is not padded: it ends right after its data.
    QCOMPARE(c.size(), 43 + 15);
    const uchar* p = reinterpret_cast<const uchar*>(c.constData());
    QCOMPARE(int(p[0]), 0); // 156 big-endian
    QCOMPARE(int(p[1]), 156);
    // The explicit length keeps the padding; built from the literal alone, the array would end at
    // the first NUL.
    QCOMPARE(c.mid(2, 8), QByteArray("abc\0\0\0\0\0", 8));
    QCOMPARE(c.mid(10, 16), QByteArray("QVD0123456789abc"));
    QCOMPARE(qFromBigEndian<quint32>(p + 26), quint32(100));
    quint16 count = 0;
    // Copied instead of read through a cast pointer, since the address need not be aligned for a
    // quint16. The neighbouring number fields are big-endian, this one is not.
    std::memcpy(&count, p + 30, 2); // host order
    QCOMPARE(count, quint16(2));
    QCOMPARE(int(p[32]), int(LISTENER_OLVEX));
    QCOMPARE(c.mid(33, 4), QByteArray("Gr0p"));
    // The offset is a byte position in the payload, not a chunk index: the second chunk says 85,
    // not 1.
    QCOMPARE(qFromBigEndian<quint32>(p + 37), quint32(85));
    QCOMPARE(int(p[41]), 0);
    QCOMPARE(int(p[42]), 15);
    QCOMPARE(c.mid(43), payloadOf(100).mid(85));

    // Sender 0 has no queue: the reply address is all NUL bytes.
    const QByteArray anonymous
        = MessageChunk::split(MESSAGE_TYPE_PING, "x", QByteArray(), LISTENER_NONE, "g", QByteArray()).first();
    QCOMPARE(anonymous.mid(10, 16), QByteArray(16, '\0'));
}

void TestIpcWire::chunkSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("chunks");
    QTest::addColumn<int>("lastLength");
    // An empty payload still takes one chunk, a bare header, so the message itself arrives.
    QTest::newRow("empty") << 0 << 1 << 0;
    QTest::newRow("85") << 85 << 1 << 85;
    QTest::newRow("86") << 86 << 2 << 1;
    // An exact multiple of 85 must not add an empty chunk at the end.
    QTest::newRow("170") << 170 << 2 << 85;
    // 12 full chunks carry 1020 bytes, which leaves 4 for the thirteenth.
    QTest::newRow("1 KiB") << 1024 << 13 << 4;
}

void TestIpcWire::chunkSizes()
{
    QFETCH(int, size);
    QFETCH(int, chunks);
    QFETCH(int, lastLength);
    const QList<QByteArray> list = chunksOf(payloadOf(size));
    QCOMPARE(list.size(), chunks);
    for (const QByteArray& c : list)
        QVERIFY(c.size() >= 43 && c.size() <= 128);
    QCOMPARE(list.last().size(), 43 + lastLength);
    MessageChunk decoded;
    QVERIFY(MessageChunk::decode(list.last(), &decoded));
    QVERIFY(decoded.isConsistent());
    QCOMPARE(decoded.total, quint32(size));

    // Too large for the 16-bit count: refused instead of wrapping.
    QVERIFY(chunksOf(QByteArray(int(MessageChunk::MaxPayload) + 1, 'x')).isEmpty());
}

void TestIpcWire::idAndAddressFields()
{
    ChunkAssembler assembler;
    AssembledMessage m;
    QVERIFY(assembler.add(chunksOf("p", "123456789").first(), &m));
    // The id field holds 8 bytes and the ninth is dropped, so ids that differ only after the
    // eighth byte are the same on the wire. Shorter ids lose their NUL padding again on arrival.
    QCOMPARE(m.id, QByteArray("12345678"));
    QVERIFY(assembler.add(chunksOf("p", "abc").first(), &m));
    QCOMPARE(m.id, QByteArray("abc"));
    QCOMPARE(m.replyAddress, QByteArray("QVD0123456789abc"));
    QCOMPARE(m.sender, LISTENER_TARVIK);
    QCOMPARE(m.type, MESSAGE_TYPE_BATCH_UPLOAD);
    QCOMPARE(m.payload, QByteArray("p"));
}

void TestIpcWire::reassemblyOrders_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("empty") << 0 << QList<int> { 0 };
    QTest::newRow("3 in order") << 200 << QList<int> { 0, 1, 2 };
    // 200 bytes split into 85, 85 and 30, so here the short last chunk comes first and must not be
    // taken for the end of the message.
    QTest::newRow("3 as 2,0,1") << 200 << QList<int> { 2, 0, 1 };
    QTest::newRow("13 reversed") << 1024 << QList<int> { 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 };
}

void TestIpcWire::reassemblyOrders()
{
    QFETCH(int, size);
    QFETCH(QList<int>, order);
    const QByteArray payload = payloadOf(size);
    const QList<QByteArray> chunks = chunksOf(payload);
    ChunkAssembler assembler;
    AssembledMessage m;
    for (int i = 0; i < order.size(); ++i) {
        const bool complete = assembler.add(chunks.at(order.at(i)), &m);
        // Only the last missing chunk may report completion, whatever its position in the payload.
        QCOMPARE(complete, i == order.size() - 1);
    }
    QCOMPARE(m.payload, payload);
    QCOMPARE(assembler.pending(), 0);
    QCOMPARE(assembler.pendingBytes(), qint64(0));
}

void TestIpcWire::interleavedMessagesWithEqualIds()
{
    // Same id from two processes: the reply address keeps them apart.
    const QByteArray p1 = payloadOf(200), p2 = QByteArray(200, 'z');
    const QList<QByteArray> a
        = MessageChunk::split(MESSAGE_TYPE_RELOGIN, "same", "QVDaaaaaaaaaaaaa", LISTENER_ANONYMOUS, "g1", p1);
    // Type, id, sender, group and size all equal those of the first message, so no other field and
    // no size check could separate the two.
    const QList<QByteArray> b
        = MessageChunk::split(MESSAGE_TYPE_RELOGIN, "same", "QVDbbbbbbbbbbbbb", LISTENER_ANONYMOUS, "g1", p2);
    ChunkAssembler assembler;
    AssembledMessage m;
    QList<QByteArray> done;
    // The chunks arrive as a0, b0, a1, b1, a2, b2, so the first message completes one step before
    // the second and the order of the results is fixed.
    for (int i = 0; i < a.size(); ++i) {
        if (assembler.add(a.at(i), &m))
            done << m.payload;
        if (assembler.add(b.at(i), &m))
            done << m.payload;
    }
    QCOMPARE(done, (QList<QByteArray> { p1, p2 }));
}

void TestIpcWire::malformedChunksRefused_data()
{
    QTest::addColumn<QByteArray>("chunk");
    const QByteArray good = chunksOf(payloadOf(200)).at(1); // index 1 of 3, 85 bytes
    // Overwrites bytes in place and keeps the length, so each row departs from a valid chunk only
    // where it says so.
    auto patched = [&good](int at, const QByteArray& bytes) {
        QByteArray c = good;
        c.replace(at, bytes.size(), bytes);
        return c;
    };
    auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToBigEndian(v, b.data());
        return b;
    };
    auto be16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToBigEndian(v, b.data());
        return b;
    };
    // The count travels in host order; a big-endian patch would write another number on a
    // little-endian machine.
    auto host16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("1 byte") << QByteArray("\x00", 1);
    QTest::newRow("42 bytes") << good.left(42);
    QTest::newRow("shorter than its length") << good.left(43 + 40);
    QTest::newRow("count 0") << patched(30, host16(0));
    // Three chunks hold at most 255 bytes, and the total claims 256.
    QTest::newRow("total above count x 85") << patched(26, be32(3 * 85 + 1));
    // Seven chunks could hold 200 bytes, so an upper limit alone would let this pass; the count
    // must be exactly the 3 that 200 bytes need.
    QTest::newRow("count not the total's chunks") << patched(30, host16(7));
    QTest::newRow("offset beyond total") << patched(37, be32(85 * 5));
    // 84 + 85 = 169 still lies within the total of 200, so only the rule that offsets are
    // multiples of 85 refuses it.
    QTest::newRow("offset not on a boundary") << patched(37, be32(84));
    // 170 is a valid boundary, but 170 + 85 = 255 exceeds 200.
    QTest::newRow("offset plus length beyond total") << patched(37, be32(170));
    // The 35 added bytes make the chunk really carry the 120 it claims, so it is not refused for
    // being too short.
    QTest::newRow("length above 85") << patched(41, be16(120)) + QByteArray(35, 'x');
    // The chunk is cut to match its claimed 84 bytes; what is wrong is that a chunk before the
    // last must be full.
    QTest::newRow("length wrong for its index") << patched(41, be16(84)).left(43 + 84);
    // Rounding this total up to whole chunks in 32 bits would wrap: adding 84 gives 83, and 83 /
    // 85 is 0.
    QTest::newRow("huge total") << patched(26, be32(0xffffffffu));
    // Totals of 2 and 3 both need one chunk, so the count still fits; the 3 bytes of data exceed
    // the claimed 2.
    QTest::newRow("single chunk total mismatch") << [&] {
        QByteArray c = chunksOf("abc").first();
        c.replace(26, 4, be32(2));
        return c;
    }();
}

void TestIpcWire::malformedChunksRefused()
{
    QFETCH(QByteArray, chunk);
    ChunkAssembler assembler;
    AssembledMessage m;
    QVERIFY(!assembler.add(chunk, &m));
    // A refused chunk must not leave a record behind, or bad input alone could fill the pending
    // list.
    QCOMPARE(assembler.pending(), 0);
    QCOMPARE(assembler.rejected(), quint64(1));

    // The assembler goes on working after it.
    const QByteArray payload = payloadOf(300);
    bool complete = false;
    for (const QByteArray& c : chunksOf(payload))
        complete = assembler.add(c, &m);
    QVERIFY(complete);
    QCOMPARE(m.payload, payload);
}

void TestIpcWire::repeatedChunkNeverCompletes()
{
    const QList<QByteArray> chunks = chunksOf(payloadOf(200));
    ChunkAssembler assembler;
    AssembledMessage m;
    QVERIFY(!assembler.add(chunks.at(0), &m));
    QVERIFY(!assembler.add(chunks.at(0), &m));
    QVERIFY(!assembler.add(chunks.at(1), &m));
    QVERIFY(!assembler.add(chunks.at(1), &m)); // would have "completed" when counted twice
    QCOMPARE(assembler.pending(), 1);
    QVERIFY(assembler.add(chunks.at(2), &m));
    QCOMPARE(m.payload, payloadOf(200));

    // A chunk that claims another size than its message's first chunk.
    QVERIFY(!assembler.add(chunks.at(0), &m));
    const QList<QByteArray> other = chunksOf(payloadOf(400));
    // This chunk is valid by itself, but its total of 400 contradicts the 200 of the record with
    // the same id and address.
    QVERIFY(!assembler.add(other.at(1), &m));
    // The two repeats above and this mismatch: a repeated chunk counts as rejected too.
    QCOMPARE(assembler.rejected(), quint64(3));
}

void TestIpcWire::incompleteRecordsExpire()
{
    ChunkAssembler assembler;
    AssembledMessage m;
    assembler.add(chunksOf(payloadOf(200), "old").at(0), &m);
    QCOMPARE(assembler.pending(), 1);
    assembler.expire(60000);
    QCOMPARE(assembler.pending(), 1); // not old yet
    // Puts the record's age well past the 10 allowed by the next call.
    QTest::qWait(20);
    assembler.expire(10);
    QCOMPARE(assembler.pending(), 0);
    QCOMPARE(assembler.pendingBytes(), qint64(0));
}

void TestIpcWire::pendingMemoryIsCapped()
{
    // A stream of first chunks of never-finished messages stays bounded.
    ChunkAssembler assembler;
    AssembledMessage m;
    const int n = ChunkAssembler::MaxPendingMessages + 500;
    for (int i = 0; i < n; ++i)
        assembler.add(chunksOf(payloadOf(1000), QByteArray::number(i)).at(0), &m);
    // This also needs the byte limit to leave room for that many 1000-byte messages; with a lower
    // one, fewer records would remain.
    QCOMPARE(assembler.pending(), ChunkAssembler::MaxPendingMessages);
    QVERIFY(assembler.pendingBytes() <= ChunkAssembler::MaxPendingBytes);
    // The newest records are the ones kept.
    const QList<QByteArray> last = chunksOf(payloadOf(1000), QByteArray::number(n - 1));
    bool complete = false;
    // Starts at 1 because the loop above already delivered chunk 0. Had that record been dropped,
    // the message would lack its first 85 bytes and never complete.
    for (int i = 1; i < last.size(); ++i)
        complete = assembler.add(last.at(i), &m);
    QVERIFY(complete);
}

QTEST_GUILESS_MAIN(TestIpcWire)
#include "tst_ipcwire.moc"
