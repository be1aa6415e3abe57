// The shared error log as the services manager rewrites and counts it, while
// other programs keep appending to it.
#include "corvane/log/log.h"
#include "corvane/log/serialwriter.h"
#include "services-manager/errorlogfile.h"

#include <QFile>
#include <QTest>
#include <QThread>

#include <atomic>

using selkor::ErrorLogFile;
using selkor::LogRecord;

namespace {

// Each call builds its own writer and record, like a separate program logging one entry. A failed
// QVERIFY marks the running test as failed but returns only from this helper.
void append(const QString& batch, const QString& message, const QString& description,
            int level = corvane::log::LEVEL_ERROR)
{
    corvane::log::SerialWriter writer(corvane::log::ERROR_LOG);
    corvane::log::record_t r;
    r[corvane::log::FIELD_BATCH_ID] = batch;
    r[corvane::log::FIELD_MESSAGE] = message;
    r[corvane::log::FIELD_DESCRIPTION] = description;
    QVERIFY(writer.write(level, r));
}

QStringList messages(const QList<LogRecord>& records)
{
    QStringList m;
    for (const LogRecord& r : records)
        m << r.message();
    return m;
}

} // namespace

class tst_selkor_errorlog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void removesOnlyTheDismissedRecords();
    void keepsWhatOthersAppendMeanwhile();
    void concurrentAppendsAreNeverLost();
    void removingEverythingLeavesNoFile();
    void warningCountFollowsTheLog();
};

void tst_selkor_errorlog::init()
{
    // QtTest calls init before every test function, so each test starts without a live log file
    // and its exact counts hold.
    QFile::remove(ErrorLogFile().liveFilePath());
}

void tst_selkor_errorlog::removesOnlyTheDismissedRecords()
{
    append("A", "one", "/f/1");
    append("A", "two", "/f/2", corvane::log::LEVEL_WARNING);
    // Same message and description as the first record; only the batch differs, so a removal
    // matching on text alone could not tell the two apart.
    append("B", "one", "/f/1");
    ErrorLogFile log;
    QList<LogRecord> records = log.read();
    QCOMPARE(records.size(), 3);
    // Records are passed by value, not by position: dropping the middle of three must leave those
    // read at 0 and 2.
    QVERIFY(log.remove({ records.at(1) }));
    const QList<LogRecord> left = log.read();
    QCOMPARE(messages(left), QStringList({ "one", "one" }));
    // Every field of the kept records comes back as it was, the date included.
    QCOMPARE(left.at(0), records.at(0));
    QCOMPARE(left.at(1), records.at(2));
}

void tst_selkor_errorlog::keepsWhatOthersAppendMeanwhile()
{
    append("A", "seen", "/f/1");
    ErrorLogFile log;
    const QList<LogRecord> shown = log.read();
    append("C", "appended later", "/f/9"); // another program, after the table was read
    // The list is older than the file by one record. The removal has to work on the file's present
    // content; writing back what is left of the list would lose the later record.
    QVERIFY(log.remove(shown));
    QCOMPARE(messages(log.read()), QStringList({ "appended later" }));
}

void tst_selkor_errorlog::concurrentAppendsAreNeverLost()
{
    // Another program appends while the viewer dismisses record after record.
    for (int i = 0; i < 30; ++i)
        append("OLD", QString::number(i), "/old");
    const int appended = 150;
    std::atomic<bool> done { false };
    QThread* other = QThread::create([&] {
        for (int i = 0; i < appended; ++i) {
            // A new writer for each record lets its setup, too, fall between or during the
            // rewrites. The result of write goes unchecked here; a lost record shows in the final
            // count.
            corvane::log::SerialWriter writer(corvane::log::ERROR_LOG);
            corvane::log::record_t r;
            r[corvane::log::FIELD_BATCH_ID] = QStringLiteral("NEW");
            r[corvane::log::FIELD_MESSAGE] = QString::number(i);
            writer.write(corvane::log::LEVEL_ERROR, r);
        }
        done = true;
    });
    other->start();
    ErrorLogFile log;
    // Each pass reads afresh and dismisses one old record, so emptying the 30 takes 30 rewrites.
    // The loop ends on the old records alone, whether or not the other thread has finished.
    while (true) {
        const QList<LogRecord> records = log.read();
        QList<LogRecord> old;
        for (const LogRecord& r : records)
            if (r.batchId() == "OLD")
                old << r;
        if (old.isEmpty())
            break;
        QVERIFY(log.remove({ old.first() }));
    }
    // The final read must come after the thread has ended, or records still to be written would
    // look lost.
    QVERIFY(other->wait(60000));
    delete other;
    QVERIFY(done);
    const QList<LogRecord> left = log.read();
    QCOMPARE(left.size(), appended);
    // Message i at index i, with the size already 150, rules out loss, duplicates and reordering.
    for (int i = 0; i < appended; ++i)
        QCOMPARE(left.at(i).message(), QString::number(i));
}

void tst_selkor_errorlog::removingEverythingLeavesNoFile()
{
    append("A", "x", "/x");
    ErrorLogFile log;
    QVERIFY(log.remove(log.read()));
    QVERIFY(!QFile::exists(log.liveFilePath()));
    QVERIFY(log.read().isEmpty());
    // The rewrite's temporary file must be gone too. Its name is the log path, ".rewrite", the
    // process id and "0", so process 4711 gives ".rewrite47110".
    QVERIFY(
        !QFile::exists(log.liveFilePath() + ".rewrite" + QString::number(QCoreApplication::applicationPid()) + "0"));
}

void tst_selkor_errorlog::warningCountFollowsTheLog()
{
    // One object serves the whole test, so each count must reflect changes made since its previous
    // one.
    ErrorLogFile log;
    QCOMPARE(log.countWarnings(), 0);
    append("A", "w1", "/a", corvane::log::LEVEL_WARNING);
    append("A", "e1", "/b", corvane::log::LEVEL_ERROR);
    QCOMPARE(log.countWarnings(), 1);
    append("B", "w2", "/c", corvane::log::LEVEL_WARNING);
    QCOMPARE(log.countWarnings(), 2);
    // A rewrite (dismissal) is noticed and counted afresh.
    const QList<LogRecord> records = log.read();
    // The first record is w1; e1 and w2 stay, which leaves one warning.
    QVERIFY(log.remove({ records.first() }));
    QCOMPARE(log.countWarnings(), 1);
    append("C", "w3", "/d", corvane::log::LEVEL_WARNING);
    QCOMPARE(log.countWarnings(), 2);
    // Deleted behind the object's back, without remove: the count must fall to 0, not stay at 2.
    QFile::remove(log.liveFilePath());
    QCOMPARE(log.countWarnings(), 0);
}

QTEST_GUILESS_MAIN(tst_selkor_errorlog)
#include "tst_selkor_errorlog.moc"
