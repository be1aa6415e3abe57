/*
 * Checks the hasher against published SHA-256 digests and against Qt's own implementation, and
 * makes sure that the way the input is cut up does not matter. The tests follow the same order of
 * calls: construct with algorithm 1, pass data to update() once or more, then take the lower-case
 * hex from finalHex().
 */
#include "corvane/files/hasher.h"

#include <QtTest>

class TstHasher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knownDigests_data();
    void knownDigests();
    void pieceByPieceEqualsWhole();
    void unsupportedAlgorithmThrows();
};

void TstHasher::knownDigests_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty") << QByteArray()
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes fit into one block of 64, but the padding needs at least 9 more, which makes
    // a second block necessary.
    QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

void TstHasher::knownDigests()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);
    corvane::Hasher h(1);
    h.update(input.constData(), input.size());
    const QByteArray hex = h.finalHex();
    QCOMPARE(hex, digest);
    QCOMPARE(hex, hex.toLower());
    QCOMPARE(hex.size(), 64);
}

void TstHasher::pieceByPieceEqualsWhole()
{
    QByteArray data;
    for (int i = 0; i < 100000; ++i)
        data.append(char(i * 7));
    corvane::Hasher whole(1);
    whole.update(data.constData(), data.size());
    corvane::Hasher pieces(1);
    // 4093 is no multiple of the 64-byte block, so pieces end in the middle of blocks. The 100000
    // bytes make 24 full pieces and a last one of 1768.
    for (int off = 0; off < data.size(); off += 4093)
        pieces.update(data.constData() + off, qMin(4093, int(data.size()) - off));
    QCOMPARE(pieces.finalHex(), whole.finalHex());
    // The two results above could agree and both be wrong, so a fresh hasher is compared with Qt's
    // digest.
    corvane::Hasher check(1);
    check.update(data.constData(), data.size());
    QCOMPARE(check.finalHex(), QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

void TstHasher::unsupportedAlgorithmThrows()
{
    bool thrown = false;
    try {
        // The constructor itself must throw, so no object exists for an algorithm it cannot
        // handle.
        corvane::Hasher h(2);
    } catch (const corvane::Hasher::hash_unavailable&) {
        thrown = true;
    }
    QVERIFY(thrown);
}

QTEST_APPLESS_MAIN(TstHasher)
#include "tst_hasher.moc"
