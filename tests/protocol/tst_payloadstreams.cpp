// Message payloads are streamed only by the protocol codec in corvane/draxle/:
// a stream opened on a payload anywhere else in the programs is a second codec
// that no table test or fuzz target sees. The scan walks the program sources
// and fails on any QDataStream or payload-stream helper outside that folder,
// with the few uses that are known and justified listed below.

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTest>

class TestPayloadStreams : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void noStreamsOutsideTheCodec();
    void commentsAndIncludesDoNotCount_data();
    void commentsAndIncludesDoNotCount();

private:
    QString m_root;
};

namespace {

// Folders that hold no program code, or are allowed to stream: the codec
// itself, and tests and fuzz targets that build raw fixtures on purpose.
// Build folders (build/, build-fuzz/, ...) are skipped by their prefix.
const QStringList kSkippedFolders { QStringLiteral("corvane/draxle"), QStringLiteral("tests"),
                                    QStringLiteral("fuzz"),           QStringLiteral("bench"),
                                    QStringLiteral("Testing"),        QStringLiteral("reference-service") };

// Known uses outside the codec, with the number of lines that may stream.
// The daemon cuts a too long completion list by the encoded size of each
// entry, which it measures with the codec's own record operator.
const QMap<QString, int> kAllowed { { QStringLiteral("draxle/Server/requesthandler.cpp"), 2 } };

// Removes comments, string literals and #include lines, so that only code is scanned.
QString codeOnly(QString text)
{
    static const QRegularExpression block(QStringLiteral("/\\*.*?\\*/"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression line(QStringLiteral("//[^\\n]*"));
    static const QRegularExpression literal(QStringLiteral("\"(?:[^\"\\\\\\n]|\\\\.)*\""));
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include[^\\n]*"),
                                            QRegularExpression::MultilineOption);
    text.remove(literal);
    text.remove(block);
    text.remove(line);
    text.remove(include);
    return text;
}

int streamingLines(const QString& text)
{
    static const QRegularExpression use(QStringLiteral("\\b(QDataStream|preparePayloadStream)\\b"));
    int count = 0;
    for (const QString& line : codeOnly(text).split(QLatin1Char('\n')))
        if (use.match(line).hasMatch())
            ++count;
    return count;
}

} // namespace

void TestPayloadStreams::initTestCase()
{
    m_root = qEnvironmentVariable("QV_SOURCE_DIR");
    QVERIFY2(!m_root.isEmpty() && QFile::exists(m_root + QStringLiteral("/corvane/draxle/protocol.h")),
             "QV_SOURCE_DIR must name the source tree");
}

void TestPayloadStreams::noStreamsOutsideTheCodec()
{
    QStringList offenders;
    QMap<QString, int> allowedSeen;
    int scanned = 0;
    QDirIterator it(m_root, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(m_root.size() + 1);
        bool skipped = relative.startsWith(QLatin1Char('.')) || relative.startsWith(QLatin1String("build"));
        for (const QString& folder : kSkippedFolders)
            skipped = skipped || relative.startsWith(folder + QLatin1Char('/'));
        if (skipped)
            continue;
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        ++scanned;
        const int lines = streamingLines(QString::fromUtf8(file.readAll()));
        if (kAllowed.contains(relative))
            allowedSeen.insert(relative, lines);
        else if (lines > 0)
            offenders << relative;
    }
    QVERIFY2(scanned > 100, "too few sources found: is the tree where it should be?");
    QVERIFY2(offenders.isEmpty(),
             qPrintable(QStringLiteral("payload streams outside corvane/draxle/: ") + offenders.join(", ")));
    for (auto allowed = kAllowed.cbegin(); allowed != kAllowed.cend(); ++allowed)
        QVERIFY2(allowedSeen.value(allowed.key(), -1) == allowed.value(),
                 qPrintable(QStringLiteral("%1 streams on %2 lines, %3 expected")
                                .arg(allowed.key())
                                .arg(allowedSeen.value(allowed.key(), -1))
                                .arg(allowed.value())));
}

void TestPayloadStreams::commentsAndIncludesDoNotCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    QTest::newRow("include") << QStringLiteral("#include <QDataStream>\nint x;") << 0;
    QTest::newRow("line comment") << QStringLiteral("int x; // survives QDataStream unchanged") << 0;
    QTest::newRow("block comment") << QStringLiteral("/* a QDataStream\n   preparePayloadStream */ int x;") << 0;
    QTest::newRow("string") << QStringLiteral("log(\"QDataStream failed\");") << 0;
    QTest::newRow("reader") << QStringLiteral("QDataStream in(payload);\nin >> a;") << 1;
    QTest::newRow("temporary writer") << QStringLiteral("QDataStream(&p, QIODevice::WriteOnly) << true;") << 1;
    QTest::newRow("prepared") << QStringLiteral("QDataStream s(&b, m);\nDraxle::preparePayloadStream(s);") << 2;
    QTest::newRow("parameter") << QStringLiteral("void put(QDataStream& s);") << 1;
}

void TestPayloadStreams::commentsAndIncludesDoNotCount()
{
    QFETCH(QString, text);
    QFETCH(int, lines);
    QCOMPARE(streamingLines(text), lines);
}

QTEST_GUILESS_MAIN(TestPayloadStreams)
#include "tst_payloadstreams.moc"
