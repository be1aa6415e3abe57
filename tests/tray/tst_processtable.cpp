// The tray's process table with small shell programs in place of the suite:
// one start per program, restarts after a crash with back-off, no restart after
// a clean exit or while stopping, and a stop that handles all programs at once.
#include "processhandler.h"
#include "processmaintainer.h"

#include "corvane/log/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Writes an executable shell script. The file is closed before anyone starts it, so the whole body
// is on disk, and the owner's execute bit is what lets it be started by path.
void writeProgram(const QString& dir, const QString& name, const QByteArray& body)
{
    QFile f(dir + QLatin1Char('/') + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Counts the newlines in a file. A missing file gives 0, so a test can poll a start record before
// the program has run for the first time.
int lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().count('\n');
}

} // namespace

// Each case puts its own scripts into m_dir and builds a table on that folder. A script appends
// its process id to <name>.starts as its first act, so the number of lines there is the number of
// times it really ran, independent of what the table reports.
class TestProcessTable : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString starts(const QString& name) const { return m_dir.filePath(name + QStringLiteral(".starts")); }
    // A program that records each start and then waits, optionally deaf to SIGTERM.
    void writeSleeper(const QString& name, bool ignoreTerm = false)
    {
        // The sleeps are short so that a sleep left over when its shell is killed ends within 0.1
        // s. An ignored SIGTERM is inherited by the sleeps too, so the deaf variant keeps looping.
        writeProgram(m_dir.path(), name,
                     "echo $$ >> '" + starts(name).toLocal8Bit() + "'\n"
                         + (ignoreTerm ? QByteArray("trap '' TERM\n") : QByteArray()) + "while :; do sleep 0.1; done");
    }

private slots:
    // Runs before every test function and every data row. Removing the scripts and the start
    // records makes each count begin at 0, and missingProgramFailsQuietly relies on the folder
    // being empty.
    void init()
    {
        for (const QString& f : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(m_dir.filePath(f));
    }

    void badDirectoryThrows()
    {
        QVERIFY_THROWS_EXCEPTION(ProcessMaintainer::BadDir,
                                 ProcessMaintainer(nullptr, QStringLiteral("/nonexistent/qv")));
    }

    void startsOnceAndRestartsAfterKill()
    {
        writeSleeper(QStringLiteral("qv_olvex"));
        ProcessMaintainer table(nullptr, m_dir.path());
        QVERIFY(table.start(ProcessMaintainer::OLVEX));
        QVERIFY(table.start(ProcessMaintainer::OLVEX)); // running: no second process
        QTRY_COMPARE_WITH_TIMEOUT(lines(starts(QStringLiteral("qv_olvex"))), 1, 10000);
        const auto h = table.handler(ProcessMaintainer::OLVEX);
        // Taken before the kill, as the later comparison needs the old id to show that a new
        // process runs.
        const qint64 first = h->pid();
        QVERIFY(first > 0);

        // The spy has to be in place before the kill, or the signal that announces the restart
        // could go uncounted.
        QSignalSpy scheduled(h.data(), &ProcessHandler::restartScheduled);
        ::kill(pid_t(first), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(lines(starts(QStringLiteral("qv_olvex"))), 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(h->pid() > 0, 5000);
        QVERIFY(h->pid() != first);
        QCOMPARE(scheduled.count(), 1);
        table.stopAll();
        QVERIFY(!h->isRunning());
    }

    void screenshotToolIsNeverRestarted_data()
    {
        // The screenshot tool runs on demand only; it ends with 1 after a
        // failed save, print or hand-over.
        QTest::addColumn<QByteArray>("end");
        QTest::newRow("clean exit") << QByteArray("exit 0");
        QTest::newRow("failed save") << QByteArray("exit 1");
        // The shell sends the signal to itself, so the handler sees a death by signal rather than
        // an exit status.
        QTest::newRow("crash") << QByteArray("kill -SEGV $$");
    }
    void screenshotToolIsNeverRestarted()
    {
        QFETCH(QByteArray, end);
        writeProgram(m_dir.path(), QStringLiteral("qv_yortel"),
                     "echo $$ >> '" + starts(QStringLiteral("qv_yortel")).toLocal8Bit() + "'\n" + end);
        ProcessMaintainer table(nullptr, m_dir.path());
        const auto h = table.handler(ProcessMaintainer::YORTEL);
        QSignalSpy scheduled(h.data(), &ProcessHandler::restartScheduled);
        QVERIFY(table.start(ProcessMaintainer::YORTEL));
        QTRY_VERIFY_WITH_TIMEOUT(!h->isRunning(), 10000);
        // Longer than the 1000 ms that quickDeathsBackOff expects before a first restart, so a
        // restart scheduled by mistake would show up as a second line.
        QTest::qWait(1500);
        QCOMPARE(scheduled.count(), 0);
        QVERIFY(!h->restartPending());
        QCOMPARE(lines(starts(QStringLiteral("qv_yortel"))), 1);
        // Started again on demand.
        QVERIFY(table.start(ProcessMaintainer::YORTEL));
        QTRY_COMPARE_WITH_TIMEOUT(lines(starts(QStringLiteral("qv_yortel"))), 2, 10000);
    }

    void quickDeathsBackOff()
    {
        // The script exits with 1 right after recording its start, so every run counts as a quick
        // death.
        writeProgram(m_dir.path(), QStringLiteral("qv_selkor"),
                     "echo $$ >> '" + starts(QStringLiteral("qv_selkor")).toLocal8Bit() + "'\nexit 1");
        ProcessMaintainer table(nullptr, m_dir.path());
        const auto h = table.handler(ProcessMaintainer::SELKOR);
        QSignalSpy scheduled(h.data(), &ProcessHandler::restartScheduled);
        table.start(ProcessMaintainer::SELKOR);
        // The third announcement comes after the waits of 1 s and 2 s plus three short runs; the
        // rest of the 20 s is slack for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(scheduled.count(), 3, 20000);
        // The signal's first argument is the wait in milliseconds, which doubles with each quick
        // death: 1000, 2000, 4000.
        QCOMPARE(scheduled.at(0).at(0).toLongLong(), 1000);
        QCOMPARE(scheduled.at(1).at(0).toLongLong(), 2000);
        QCOMPARE(scheduled.at(2).at(0).toLongLong(), 4000);
        // Three runs, then waiting: not thousands of starts.
        QCOMPARE(lines(starts(QStringLiteral("qv_selkor"))), 3);
        QVERIFY(h->restartPending());
        // Stopping cancels the pending restart.
        table.stopAll();
        QVERIFY(!h->restartPending());
        // Outlasts the 4000 ms wait that was pending, so a restart that survived the stop would
        // add a fourth line.
        QTest::qWait(4500);
        QCOMPARE(lines(starts(QStringLiteral("qv_selkor"))), 3);
    }

    void missingProgramFailsQuietly()
    {
        ProcessMaintainer table(nullptr, m_dir.path());
        // Neither a program whose file is absent nor the id 7 may start, and the stop must cope
        // with a table in which nothing ran.
        QVERIFY(!table.start(ProcessMaintainer::DRAXLE));
        QVERIFY(!table.start(7));
        table.stopAll();
    }

    void stopHandlesAllAtOnce()
    {
        writeSleeper(QStringLiteral("qv_draxle"));
        writeSleeper(QStringLiteral("qv_olvex"), true);
        writeSleeper(QStringLiteral("qv_selkor"), true);
        ProcessMaintainer table(nullptr, m_dir.path());
        QList<int> asked;
        table.setStopRequest([&asked](int id) {
            asked.append(id);
            return false; // no message route: SIGTERM straight away
        });
        // Started as 0, 3, 2 but expected to be asked as 0, 2, 3 below, which shows that the stop
        // does not simply follow the order of starting.
        for (int id : { 0, 3, 2 })
            QVERIFY(table.start(id));
        // A shell that gets SIGTERM before reaching its trap line would just end. Waiting for the
        // start records, written right before the trap, lets both deaf scripts get that far.
        QTRY_COMPARE_WITH_TIMEOUT(lines(starts(QStringLiteral("qv_selkor"))), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(lines(starts(QStringLiteral("qv_olvex"))), 1, 10000);
        // Noted while the program still runs, for the search for its batch id in the log after the
        // stop.
        const QString olvexPid = table.handler(ProcessMaintainer::OLVEX)->pidText();

        QElapsedTimer clock;
        clock.start();
        table.stopAll();
        const qint64 took = clock.elapsed();
        QCOMPARE(asked, QList<int>({ 0, 2, 3 }));
        for (int id : { 0, 2, 3 })
            QVERIFY(!table.handler(id)->isRunning());
        // Two programs deaf to SIGTERM share one grace period: one by one
        // they would hold the stop for 40 s.
        QVERIFY2(took < 35000, qPrintable(QString::number(took)));

        // The attempts to stop are visible only in the debug log, so the messages are checked
        // there.
        QFile log(corvane::log::logFilePath(corvane::log::DEBUG_LOG) + QStringLiteral("0"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.contains(QStringLiteral("qv_olvex failed to shutdown on first attempt")));
        QVERIFY(text.contains(QStringLiteral("qv_selkor failed to shutdown on second attempt")));
        QVERIFY(text.contains(QStringLiteral("batch id: ") + olvexPid));
        // This script does not ignore SIGTERM and ends at the first request, so no failure may be
        // logged for it.
        QVERIFY(!text.contains(QStringLiteral("qv_draxle failed")));
        // A second stop finds nothing to do.
        clock.restart();
        table.stopAll();
        QVERIFY(clock.elapsed() < 1000);
    }
};

// No widgets are needed, so the tests run without a display; the core application still supplies
// the event loop that the waits turn.
QTEST_GUILESS_MAIN(TestProcessTable)
#include "tst_processtable.moc"
