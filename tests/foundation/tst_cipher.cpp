/*
 * Checks the enciphering of stored values, the base64 coder beneath it and the small file class
 * that keeps its content as base64. Values go through encipher and decipher as bytes and as text,
 * with random input, exact output sizes, a wrong key and input that is too short. The coder is
 * compared with known strings and with Qt's own encoder, and its decoder's handling of zero bytes
 * and cut groups is pinned down, since the text forms build on it.
 */
#include "corvane/settings/base64decoder.h"
#include "corvane/settings/base64encoder.h"
#include "corvane/settings/base64file.h"
#include "corvane/settings/cipher.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The array also holds a closing zero byte, so the calls pass the length 16 instead of sizeof.
const char KEY[] = "0123456789abcdef";

// Draws from the caller's generator, so successive calls continue one sequence. Zero bytes are
// among the possible values.
QByteArray randomBytes(QRandomGenerator& rng, int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(rng.bounded(256));
    return b;
}

QString randomText(QRandomGenerator& rng, int size)
{
    // Letters from ASCII, Latin-1, other planes and markup/percent signs; no NUL.
    static const QString pool = QStringLiteral("aZ09 %<>&\"'~._-äßøΩЖ中€\t\n") + QChar(0x7f);
    // The size counts picks, not UTF-16 units: about one pick in ten adds an emoji, which takes
    // two units as a surrogate pair.
    QString s;
    for (int i = 0; i < size; ++i) {
        if (rng.bounded(10) == 0) {
            const char32_t smile = 0x1F600;
            s += QString::fromUcs4(&smile, 1);
        } else
            s += pool.at(int(rng.bounded(pool.size())));
    }
    return s;
}

} // namespace

class TestCipher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Enciphered values hold arbitrary bytes; every one must decipher again.
    void randomRoundTrips()
    {
        // A fixed seed gives the same values in every run, so a failing one can be met again.
        QRandomGenerator rng(20261216);
        for (int i = 0; i < 4000; ++i) {
            // Lengths run from 0 to 79, covering the empty value, exact multiples of 16 and
            // everything between.
            const QByteArray value = randomBytes(rng, int(rng.bounded(80)));
            const QByteArray stored = corvane::encipherBytes(KEY, 16, value, true);
            // The encoded form has to stay on one line, without the line breaks some base64
            // writers insert.
            QVERIFY(!stored.contains('\n'));
            const QByteArray back = corvane::decipherBytes(KEY, 16, stored, true);
            if (back != value)
                QFAIL(
                    qPrintable(QStringLiteral("bytes %1 did not round-trip").arg(QString::fromLatin1(value.toHex()))));
        }
        for (int i = 0; i < 4000; ++i) {
            const QString value = randomText(rng, int(rng.bounded(40)));
            const QString back = corvane::decipherText(KEY, 16, corvane::encipherText(KEY, 16, value, true), true);
            if (back != value)
                QFAIL(qPrintable(QStringLiteral("text '%1' did not round-trip").arg(value)));
        }
    }

    // The raw sizes are a 16-byte IV followed by whole 16-byte blocks with at least one byte of
    // padding. Fifteen characters fit one block, 16 + 16 = 32, while sixteen need a second for the
    // padding, 16 + 32 = 48.
    void sizes_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("rawSize");
        QTest::newRow("empty") << QString() << 32;
        QTest::newRow("15 encoded") << QString(15, QLatin1Char('a')) << 32;
        QTest::newRow("16 encoded") << QString(16, QLatin1Char('a')) << 48;
        // Text is percent-encoded before it is enciphered: each of the five percent signs becomes
        // three characters, and 5 * 3 + 1 = 16 crosses into the next block.
        QTest::newRow("percent encoded to 16") << QStringLiteral("%%%%%a") << 48;
        QTest::newRow("17 encoded") << QString(17, QLatin1Char('a')) << 48;
    }

    void sizes()
    {
        QFETCH(QString, value);
        QFETCH(int, rawSize);
        const QByteArray raw = corvane::encipherBytes(KEY, 16, value.toUtf8(), false);
        QCOMPARE(raw.size(), rawSize);
        const QString stored = corvane::encipherText(KEY, 16, value, true);
        // Base64 turns each started group of three bytes into four characters: 32 bytes give 44,
        // 48 give 64.
        QCOMPARE(stored.size(), (rawSize + 2) / 3 * 4);
        QCOMPARE(corvane::decipherText(KEY, 16, stored, true), value);
    }

    // The same text and key must give different stored strings, so equal values cannot be
    // recognised by comparing them. Both still decipher, because the IV travels with the data.
    void freshIvEachTime()
    {
        const QString a = corvane::encipherText(KEY, 16, QStringLiteral("same"), true);
        const QString b = corvane::encipherText(KEY, 16, QStringLiteral("same"), true);
        QVERIFY(a != b);
        QCOMPARE(corvane::decipherText(KEY, 16, a, true), QStringLiteral("same"));
        QCOMPARE(corvane::decipherText(KEY, 16, b, true), QStringLiteral("same"));
    }

    void shortOrWrongInput()
    {
        QCOMPARE(corvane::decipherText(KEY, 16, QString(), true), QString());
        // One byte less than an IV, so there is nothing to decipher and the result is empty.
        QCOMPARE(corvane::decipherText(KEY, 16, QStringLiteral("AAAAAAAAAAAAAAAAAAAA"), true), QString()); // 15 bytes
        const QString stored = corvane::encipherText(KEY, 16, QStringLiteral("marker:value"), true);
        const QString wrong = corvane::decipherText("0123456789abcdeX", 16, stored, true);
        // Deciphering with a wrong key has no predictable result, so the check asks only that the
        // marker is gone. A caller can tell a wrong key by such a prefix.
        QVERIFY(!wrong.startsWith(QStringLiteral("marker:")));
        // Only the first 16 key bytes count.
        QCOMPARE(corvane::decipherText("0123456789abcdefZZZ", 19, stored, true), QStringLiteral("marker:value"));
    }

    void encoderOutput_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("one") << QByteArray("f") << QByteArray("Zg==");
        QTest::newRow("two") << QByteArray("fo") << QByteArray("Zm8=");
        QTest::newRow("three") << QByteArray("foo") << QByteArray("Zm9v");
        QTest::newRow("seven") << QByteArray("foobarx") << QByteArray("Zm9vYmFyeA==");
        // The length is given because the literal contains a zero byte, where a plain C string
        // would end.
        QTest::newRow("high bytes") << QByteArray("\xff\xfe\x00\x01", 4) << QByteArray("//4AAQ==");
    }

    void encoderOutput()
    {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        QCOMPARE(corvane::base64EncodeBytes(in), out);
    }

    // Lengths up to 699 bytes take in all three padding cases and inputs well beyond one 128-byte
    // buffer.
    void encoderMatchesRfc()
    {
        QRandomGenerator rng(7);
        for (int i = 0; i < 300; ++i) {
            const QByteArray b = randomBytes(rng, int(rng.bounded(700)));
            QCOMPARE(corvane::base64EncodeBytes(b), b.toBase64());
        }
    }

    void decoder_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("padded two") << QByteArray("Zg==") << QByteArray("f");
        QTest::newRow("padded one") << QByteArray("Zm8=") << QByteArray("fo");
        QTest::newRow("trailing line feed") << QByteArray("Zm9v\n") << QByteArray("foo");
        // The last two characters do not fill a group of four and are lost, although they carry
        // the bits of a "b".
        QTest::newRow("cut group dropped") << QByteArray("Zm9vYm") << QByteArray("foo");
        QTest::newRow("stops at zero") << QByteArray("YWIAY2Q=") << QByteArray("ab"); // "ab\0cd"
    }

    void decoder()
    {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        QByteArray got = corvane::base64DecodeBytes(in);
        // A read that starts at the end of the input hands out one zero byte.
        if (got.endsWith('\0'))
            got.chop(1);
        QCOMPARE(got, out);
    }

    void decoderBlockEdge()
    {
        // Decoded text of exactly one chain buffer (128 bytes) is followed by a zero byte,
        // which the text forms cut away.
        const QByteArray text(128, 'q');
        const QByteArray decoded = corvane::base64DecodeBytes(text.toBase64());
        QCOMPARE(decoded.size(), 129);
        QCOMPARE(decoded.left(128), text);
        QCOMPARE(corvane::base64Decode(QString::fromLatin1(text.toBase64())), QString::fromLatin1(text));
    }

    void textHelpers()
    {
        QCOMPARE(corvane::base64Encode(QString()), QString());
        QCOMPARE(corvane::base64Decode(QString()), QString());
        QRandomGenerator rng(3);
        for (int i = 0; i < 200; ++i) {
            QByteArray ascii(int(rng.bounded(300)), '\0');
            // Characters 32 to 126 only: a zero byte would end the decoded text early.
            for (auto& c : ascii)
                c = char(32 + rng.bounded(95));
            const QString s = QString::fromLatin1(ascii);
            QCOMPARE(corvane::base64Decode(corvane::base64Encode(s)), s);
        }
    }

    void base64File()
    {
        QTemporaryDir dir;
        const std::string path = QDir(dir.path()).filePath(QStringLiteral("f")).toStdString();
        corvane::Base64File file(path);
        // A file that does not exist yet reads as empty, not as an error.
        QCOMPARE(file.read(), std::string());
        QVERIFY(file.write("hello <world>"));
        QCOMPARE(file.read(), std::string("hello <world>"));
        QFile raw(QString::fromStdString(path));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // On disk there is bare base64, with no line feed after it.
        QCOMPARE(raw.readAll(), QByteArray("hello <world>").toBase64());
        struct stat st;
        QCOMPARE(::stat(path.c_str(), &st), 0);
        // The mask strips the file type bits, leaving read and write for the owner alone.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QVERIFY(file.write("second"));
        QCOMPARE(file.read(), std::string("second"));
        // Hidden files are listed too, so a leftover temporary with a leading dot would be
        // counted.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left

        // The parent folders do not exist. The write has to report failure and create nothing, and
        // a read still gives an empty string.
        corvane::Base64File missing(QDir(dir.path()).filePath(QStringLiteral("no/such/f")).toStdString());
        QVERIFY(!missing.write("x"));
        QVERIFY(!QFile::exists(QDir(dir.path()).filePath(QStringLiteral("no/such/f"))));
        QCOMPARE(missing.read(), std::string());
    }
};

QTEST_GUILESS_MAIN(TestCipher)
#include "tst_cipher.moc"
