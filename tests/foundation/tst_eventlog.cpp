/*
 * Checks the event log from both ends: the text that Writer and SerialWriter append, and the
 * records that Reader and parseLine() make of it. A log is a base name plus a digit, where 0 is
 * the live file and 1 and 2 are older ones that rotation shifts along. Tests of the format use a
 * base in a temporary directory. Those that go through a log selector use the real logs in the
 * registry's data path, and delete the live file first where they count or read records. The last
 * test has two helper processes append at once.
 */
#include "corvane/log/log.h"
#include "corvane/log/logreader.h"
#include "corvane/log/logwriter.h"
#include "corvane/settings/registry.h"
#include "corvane/log/serialwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace corvane::log;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The check returns from this function only, so the calling test goes on after a failed open.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Seconds are the finest part and no zone follows, as in 2020-01-02T03:04:05.
const QString DATE_PATTERN = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d");

} // namespace

class TestEventLog : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Holds no digit: the writers and the reader take this base, and the tests add the digit to
    // reach a single file.
    QString m_base;

private Q_SLOTS:
    // Clears the live file and both older ones before each test and data row. Logs in the data
    // path are not touched here.
    void init()
    {
        m_base = QDir(m_dir.path()).filePath(QStringLiteral("test_log.log"));
        for (const char* g : { "0", "1", "2" })
            QFile::remove(m_base + QLatin1String(g));
    }

    void paths()
    {
        const QString dataPath = corvane::registry().get_user_data_path();
        QCOMPARE(logFilePath(ERROR_LOG), dataPath + QStringLiteral("/error_log.log"));
        QCOMPARE(logFilePath(DEBUG_LOG), dataPath + QStringLiteral("/debug_log.log"));
        // A selector outside the two logs gives an empty path, which is what
        // unknownSelectorRefused() relies on.
        QCOMPARE(logFilePath(2), QString());
        QCOMPARE(logFilePath(-1), QString());
        QCOMPARE(SerialWriter::DefaultLogfile, 1);
    }

    void recordFormat()
    {
        Writer w(m_base);
        record_t r;
        // The level passed to write() wins, so this text must not show up in the output.
        r[FIELD_LEVEL] = QStringLiteral("ignored");
        // A line feed would end the field's line and break the record, so it becomes a blank. The
        // carriage return is kept.
        r[FIELD_MESSAGE] = QStringLiteral("first\nsecond\r line");
        r[FIELD_DESCRIPTION] = QStringLiteral("value: with colon");
        r[FIELD_TOOLTIP] = QStringLiteral("tip");
        // Field numbers without a name in the format, here 8 and 42, are dropped and do not make
        // the write fail.
        r[8] = QStringLiteral("never written");
        r[42] = QStringLiteral("nor this");
        QVERIFY(w.write(LEVEL_WARNING, r));
        const QString text = QString::fromUtf8(fileBytes(m_base + QLatin1Char('0')));
        // The record carries no date, so the writer has to supply one. Fields come in a fixed
        // order with an empty line to close the record.
        const QRegularExpression expected(QStringLiteral("^level: WARNING\ndate: ") + DATE_PATTERN
                                          + QStringLiteral("\nmessage: first second\r line\n"
                                                           "description: value: with colon\ntooltip: tip\n\n$"));
        QVERIFY2(expected.match(text).hasMatch(), qPrintable(text));
        // The file was new, so the count equals its size in UTF-8 bytes. It is not a count of
        // characters.
        QCOMPARE(w.byteCount(), qint64(text.toUtf8().size()));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(m_base + QLatin1Char('0')).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);

        record_t dated;
        // A date already in the record is written as given and not replaced with the current time.
        dated[FIELD_DATE] = QStringLiteral("2020-01-02T03:04:05");
        dated[FIELD_MESSAGE] = QStringLiteral("m");
        QVERIFY(w.write(LEVEL_CRITICAL, dated));
        // Tests the end only, since the first record still stands before this one.
        QVERIFY(fileBytes(m_base + QLatin1Char('0'))
                    .endsWith("level: CRITICAL\ndate: 2020-01-02T03:04:05\nmessage: m\n\n"));
    }

    // The size test runs before the append: over 26214399 bytes rotates first.
    void rotation_data()
    {
        QTest::addColumn<qint64>("liveSize");
        QTest::addColumn<bool>("withOlder");
        QTest::addColumn<bool>("rotates");
        // 26214399 is one byte less than 25 MiB. At that size the record is still appended, and
        // the file may grow past the limit by that one write.
        QTest::newRow("at limit") << qint64(26214399) << true << false;
        QTest::newRow("one past") << qint64(26214400) << true << true;
        // Without older files the live one still moves to 1, and no file 2 may appear.
        QTest::newRow("one past, only live") << qint64(26214400) << false << true;
    }

    void rotation()
    {
        QFETCH(qint64, liveSize);
        QFETCH(bool, withOlder);
        QFETCH(bool, rotates);
        {
            QFile live(m_base + QLatin1Char('0'));
            QVERIFY(live.open(QIODevice::WriteOnly));
            QVERIFY(live.resize(liveSize)); // sparse: quick to make
        }
        if (withOlder) {
            // Short, distinct contents show where each file ends up: after one rotation "one" is
            // in file 2 and "two" is gone.
            writeFile(m_base + QLatin1Char('1'), "one");
            writeFile(m_base + QLatin1Char('2'), "two");
        }
        // Built after the live file has its size, so the writer must take the existing bytes into
        // account and not start counting from zero.
        SerialWriter w(m_base);
        record_t r;
        r[FIELD_MESSAGE] = QStringLiteral("after");
        QVERIFY(w.write(LEVEL_INFO, r));
        // Created after the write because QFileInfo may keep the values it has read.
        const QFileInfo live(m_base + QLatin1Char('0'));
        if (rotates) {
            QVERIFY(fileBytes(live.filePath()).startsWith("level: INFO\n"));
            // The old file moves whole: its size is unchanged, so the new record did not go into
            // it.
            QCOMPARE(QFileInfo(m_base + QLatin1Char('1')).size(), liveSize);
            if (withOlder)
                QCOMPARE(fileBytes(m_base + QLatin1Char('2')), QByteArray("one"));
            else
                QVERIFY(!QFile::exists(m_base + QLatin1Char('2')));
        } else {
            // No rotation yet: the record was added to the live file, and "one" has not moved.
            QVERIFY(live.size() > liveSize);
            QCOMPARE(fileBytes(m_base + QLatin1Char('1')), QByteArray("one"));
            // The writer counts what it appended, so its next write rotates.
            QVERIFY(w.write(LEVEL_INFO, r));
            QVERIFY(fileBytes(m_base + QLatin1Char('0')).startsWith("level: INFO\n"));
            QCOMPARE(fileBytes(m_base + QLatin1Char('2')), QByteArray("one"));
        }
    }

    // An unknown selector writes nowhere, least of all in the working folder.
    void unknownSelectorRefused()
    {
        QTemporaryDir cwd;
        const QString old = QDir::currentPath();
        // An unknown selector has an empty base, and with the digit added that would be a file
        // named "0" in the working folder. An empty temporary folder makes such a file visible.
        QDir::setCurrent(cwd.path());
        Writer w(5);
        record_t r;
        r[FIELD_MESSAGE] = QStringLiteral("x");
        QVERIFY(!w.write(LEVEL_ERROR, r));
        SerialWriter s(-1);
        QVERIFY(!s.write(LEVEL_ERROR, r));
        QVERIFY(!s.remove());
        // This call gives no result to check, so only the file count below can show that it wrote
        // nothing.
        error(QStringLiteral("x"), QStringLiteral("y"), 3);
        QDir::setCurrent(old);
        QCOMPARE(QDir(cwd.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
        QVERIFY(!Reader(9).isOpen());
    }

    void logCalls()
    {
        const QString debugLive = logFilePath(DEBUG_LOG) + QLatin1Char('0');
        const QString errorLive = logFilePath(ERROR_LOG) + QLatin1Char('0');
        // Records left by earlier runs would come first and upset the reads below, which expect
        // exactly two in the error log.
        QFile::remove(debugLive);
        QFile::remove(errorLive);
        // Without a selector the record goes to the debug log. With no description given, that
        // line is left out altogether.
        info(QStringLiteral("plain"));
        QVERIFY(QRegularExpression(QStringLiteral("^level: INFO\ndate: ") + DATE_PATTERN
                                   + QStringLiteral("\nmessage: plain\n\n$"))
                    .match(QString::fromUtf8(fileBytes(debugLive)))
                    .hasMatch());
        // The file name and line number are put before the message, giving "tst_eventlog.cpp:1102:
        // went wrong".
        error("tst_eventlog.cpp", 1102, QStringLiteral("went wrong"), QStringLiteral("details"), ERROR_LOG);
        warning(QStringLiteral("w"), QString(), ERROR_LOG);
        // Goes to the debug log as no selector is given, so the third read of the error log must
        // find nothing.
        critical(QStringLiteral("c"), QStringLiteral("d"));
        Reader reader(ERROR_LOG);
        QVERIFY(reader.isOpen());
        record_t first;
        QVERIFY(reader.readRecord(first));
        QCOMPARE(first.value(FIELD_LEVEL), QStringLiteral("ERROR"));
        QCOMPARE(first.value(FIELD_MESSAGE), QStringLiteral("tst_eventlog.cpp:1102: went wrong"));
        QCOMPARE(first.value(FIELD_DESCRIPTION), QStringLiteral("details"));
        record_t second;
        QVERIFY(reader.readRecord(second));
        QCOMPARE(second.value(FIELD_LEVEL), QStringLiteral("WARNING"));
        QVERIFY(!second.contains(FIELD_DESCRIPTION));
        record_t none;
        QVERIFY(!reader.readRecord(none));
        QVERIFY(fileBytes(debugLive).contains("level: CRITICAL\n"));

        SerialWriter remover(ERROR_LOG);
        QVERIFY(remover.remove());
        QVERIFY(!QFile::exists(errorLive));
        // remove() reports whether there was something to delete, so a second call returns false.
        QVERIFY(!remover.remove());
    }

    void parseLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << "" << LINE_END_OF_RECORD << QString();
        // A line of blanks alone ends a record just as an empty one does.
        QTest::newRow("blanks") << "  \t\n" << LINE_END_OF_RECORD << QString();
        QTest::newRow("level") << "level: ERROR\n" << int(FIELD_LEVEL) << "ERROR";
        QTest::newRow("user id") << "user id: u1" << int(FIELD_USER_ID) << "u1";
        // The split is at the first separator, so later colons belong to the value. The blank at
        // the end is trimmed.
        QTest::newRow("value with colon") << "message: a: b " << int(FIELD_MESSAGE) << "a: b";
        // Unlike the end, the start of a line is not trimmed, so " level" is no known name.
        QTest::newRow("leading blank") << " level: ERROR" << LINE_UNKNOWN << QString();
        QTest::newRow("made-up name") << "colour: red" << LINE_UNKNOWN << QString();
        QTest::newRow("no separator") << "levelERROR" << LINE_UNKNOWN << QString();
    }

    void parseLine()
    {
        QFETCH(QString, line);
        QFETCH(int, code);
        QFETCH(QString, value);
        // The full name is needed because the test method of the same name hides the function
        // inside this class.
        const auto parsed = corvane::log::parseLine(line);
        QCOMPARE(parsed.first, code);
        QCOMPARE(parsed.second, value);
    }

    void levels()
    {
        QCOMPARE(levelFromText(QStringLiteral("WARNING")), 2);
        // Names are matched by case, and text that is no level gives 0.
        QCOMPARE(levelFromText(QStringLiteral("warning")), 0);
        QCOMPARE(levelFromText(QStringLiteral("CRITICAL")), 4);
    }

    void reader()
    {
        // Leading empty lines are skipped, unknown fields are dropped, and the block with only
        // "junk" yields no record. The last record ends without a newline or an empty line and
        // must still be returned.
        writeFile(m_base + QLatin1Char('0'),
                  "\n\nlevel: INFO\ncolour: red\nmessage: one\n\n"
                  "junk: only\n\n"
                  " level: ERROR\nmessage: two\nmessage: two again\n\n"
                  "level: ERROR\nmessage: last");
        Reader r(m_base);
        record_t a, b, c, d;
        QVERIFY(r.readRecord(a));
        QCOMPARE(a.size(), 2);
        QCOMPARE(a.value(FIELD_MESSAGE), QStringLiteral("one"));
        QVERIFY(r.readRecord(b));
        // The line " level: ERROR" starts with a blank and is unknown, so the record arrives
        // without a level. Of its two message lines the later one wins.
        QVERIFY(!b.contains(FIELD_LEVEL));
        QCOMPARE(b.value(FIELD_MESSAGE), QStringLiteral("two again"));
        QVERIFY(r.readRecord(c));
        QCOMPARE(c.value(FIELD_MESSAGE), QStringLiteral("last"));
        QVERIFY(!r.readRecord(d));
        QVERIFY(!Reader(QDir(m_dir.path()).filePath(QStringLiteral("absent"))).isOpen());
    }

    // Two processes appending at once: every record whole, none lost, each in order.
    void twoProcessesAppend()
    {
        const QString live = logFilePath(ERROR_LOG) + QLatin1Char('0');
        // The totals below must cover these two processes only. At under 300 bytes each, 1000
        // records stay far below the size that rotates.
        QFile::remove(live);
        const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/qv_store_helper");
        QProcess a, b;
        a.start(helper, { QStringLiteral("log"), QStringLiteral("0"), QStringLiteral("A"), QStringLiteral("500") });
        b.start(helper, { QStringLiteral("log"), QStringLiteral("0"), QStringLiteral("B"), QStringLiteral("500") });
        QVERIFY(a.waitForFinished(60000));
        QVERIFY(b.waitForFinished(60000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        Reader reader(ERROR_LOG);
        // The next number expected from A and from B. Their records may interleave freely, but
        // each process must keep its own order.
        int next[2] = { 0, 0 };
        const QRegularExpression msg(QStringLiteral("^([AB]) (\\d+)$"));
        record_t r;
        int total = 0;
        while (reader.readRecord(r)) {
            // Level, date, message and description. A record torn or mixed with another would show
            // a different count or a damaged value.
            QCOMPARE(r.size(), 4);
            QCOMPARE(r.value(FIELD_LEVEL), QStringLiteral("INFO"));
            QCOMPARE(r.value(FIELD_DESCRIPTION), QString(200, QLatin1Char('x')));
            const auto m = msg.match(r.value(FIELD_MESSAGE));
            QVERIFY2(m.hasMatch(), qPrintable(r.value(FIELD_MESSAGE)));
            const int who = m.captured(1) == QLatin1String("A") ? 0 : 1;
            QCOMPARE(m.captured(2).toInt(), next[who]);
            ++next[who];
            ++total;
            // Starts the next read from an empty record, so the field count is about that record
            // alone.
            r.clear();
        }
        QCOMPARE(total, 1000);
        const QByteArray text = fileBytes(live);
        // Counted in the raw text because the reader drops what it does not know, so damage could
        // otherwise go unseen.
        QCOMPARE(text.count("level: "), 1000);
        // Three newlines in a row would mean a stray empty line, which the reader skips without
        // notice.
        QVERIFY(!text.contains("\n\n\n"));
    }
};

// Provides the application object that twoProcessesAppend() needs to find the helper's directory.
QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_eventlog.moc"
