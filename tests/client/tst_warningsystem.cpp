/*
 * Tests the list of current problems, which announces its most serious entry and writes to the
 * error log, and the choice of service host by environment. The problem tests watch signals in
 * memory and read the log back from disk, so the log is removed before each of them. The host
 * tests depend on a hosts file that is written and loaded once before the first of them. main()
 * runs the problem group first, then the host group, under one application object.
 */
#include "corvane/settings/deployment.h"
#include "corvane/log/logreader.h"
#include "corvane/settings/registry.h"
#include "corvane/settings/servicehost.h"
#include "corvane/client/warningsystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using WS = corvane::WarningSystem;

namespace {

// Reads the error log from the start until readRecord() reports no more, so a missing or empty log
// is expected to give an empty list.
QList<corvane::log::record_t> errorLog()
{
    QList<corvane::log::record_t> records;
    corvane::log::Reader reader(corvane::log::ERROR_LOG);
    corvane::log::record_t r;
    while (reader.readRecord(r)) {
        records << r;
        // Emptied after the append, so that the next read starts from a blank record.
        r.clear();
    }
    return records;
}

void clearErrorLog()
{
    // The file on disk has the digit 0 after the base path. The result is ignored because there
    // may be no log yet.
    QFile::remove(corvane::log::logFilePath(corvane::log::ERROR_LOG) + QLatin1Char('0'));
}

} // namespace

class TestWarningSystem : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and before each data row, so the record
    // counts below start from zero.
    void init() { clearErrorLog(); }

    void startsQuiet()
    {
        WS w;
        QSignalSpy top(&w, &WS::topProblem);
        // Kind 1 stands for an empty list; topProblem reports the same value once the last problem
        // is removed.
        QCOMPARE(w.topKind(), 1);
        QCOMPARE(top.count(), 0);
        QVERIFY(errorLog().isEmpty());
        QVERIFY(!w.addProblem(WS::PROBLEM_NONE, QString(), QString(), QString()));
    }

    void addingAnnouncesAndLogsOnce()
    {
        WS w;
        QStringList order;
        // Both slots append to one list, so it records the order of the two signals: problemAdded
        // comes before topProblem.
        connect(&w, &WS::problemAdded, this, [&order] { order << QStringLiteral("added"); });
        connect(&w, &WS::topProblem, this, [&order](int kind, QString s, QString l) {
            order << QStringLiteral("top %1 %2 / %3").arg(kind).arg(s, l);
        });
        QVERIFY(w.addProblem(WS::PROBLEM_CONNECTION_INTERRUPTED, QStringLiteral("Connection Interrupted"),
                             QStringLiteral("Please check your internet connection"), QString()));
        // The kind alone identifies a problem. A second add of kind 3 is refused even with other
        // texts, sends no signal and writes no second record.
        QVERIFY(!w.addProblem(WS::PROBLEM_CONNECTION_INTERRUPTED, QStringLiteral("other"), QStringLiteral("text"),
                              QString()));
        QCOMPARE(
            order,
            (QStringList { QStringLiteral("added"),
                           QStringLiteral("top 3 Connection Interrupted / Please check your internet connection") }));
        const auto records = errorLog();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].value(corvane::log::FIELD_LEVEL), QStringLiteral("WARNING"));
        QCOMPARE(records[0].value(corvane::log::FIELD_STATUS), QStringLiteral("Not Resolved"));
        QCOMPARE(records[0].value(corvane::log::FIELD_USER_ID), QStringLiteral("N/A"));
        QCOMPARE(records[0].value(corvane::log::FIELD_MESSAGE), QStringLiteral("Connection Interrupted"));
        QCOMPARE(records[0].value(corvane::log::FIELD_BATCH_ID).size(), 8);
    }

    void levelsByKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("level");
        // With kind 3 checked above, the rows mark the borders: 2 is information, 3 and 4 are
        // warnings, 5 and 6 are errors.
        QTest::newRow("2 info") << 2 << "INFO";
        QTest::newRow("4 warning") << 4 << "WARNING";
        QTest::newRow("5 error") << 5 << "ERROR";
        QTest::newRow("6 error") << 6 << "ERROR";
    }
    void levelsByKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, level);
        WS w;
        QVERIFY(w.addProblem(kind, QStringLiteral("s"), QStringLiteral("l"), QStringLiteral("t")));
        const auto records = errorLog();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].value(corvane::log::FIELD_LEVEL), level);
        QCOMPARE(records[0].value(corvane::log::FIELD_TOOLTIP), QStringLiteral("t"));
    }

    void emptyTextsAreListedNotLogged()
    {
        WS w;
        QSignalSpy top(&w, &WS::topProblem);
        // The missing long text is what keeps this out of the log: an earlier test has an empty
        // tooltip too and is logged. The problem is still listed and announced.
        QVERIFY(w.addProblem(5, QStringLiteral("Invalid Login"), QString(), QString()));
        QCOMPARE(top.count(), 1);
        QVERIFY(errorLog().isEmpty());
    }

    void topFollowsTheLargestKind()
    {
        WS w;
        QSignalSpy top(&w, &WS::topProblem);
        QSignalSpy removed(&w, &WS::problemRemoved);
        // The largest kind wins, whatever the order of adding. When 5 goes, 3 is announced again
        // with its own text, so the texts of lower problems must be kept.
        w.addProblem(3, QStringLiteral("C"), QStringLiteral("c"), QString());
        w.addProblem(5, QStringLiteral("L"), QStringLiteral("l"), QString());
        QCOMPARE(top.last().at(0).toInt(), 5);
        QVERIFY(w.removeProblem(5));
        QCOMPARE(removed.last().at(1).toString(), QStringLiteral("L"));
        QCOMPARE(top.last().at(0).toInt(), 3);
        QCOMPARE(top.last().at(1).toString(), QStringLiteral("C"));
        QVERIFY(w.removeProblem(3));
        QCOMPARE(top.last().at(0).toInt(), 1);
        QVERIFY(top.last().at(1).toString().isEmpty());
        // Two adds and two removals each changed the top, which makes four announcements.
        QCOMPARE(top.count(), 4);
        QVERIFY(!w.removeProblem(3));
        // Removing a kind below the top announces nothing new.
        w.addProblem(6, QStringLiteral("T"), QStringLiteral("t"), QString());
        w.addProblem(3, QStringLiteral("C"), QStringLiteral("c"), QString());
        // Counted after both adds, so that only the removal can change the number.
        const int before = top.count();
        w.removeProblem(3);
        QCOMPARE(top.count(), before);
    }

    void topSlotMayChangeTheList()
    {
        WS w;
        // A slot on topProblem may add and remove: the lock is free by then.
        connect(&w, &WS::topProblem, &w, [&w](int kind) {
            // The removal inside the slot emits topProblem again, this time with kind 1, and this
            // test stops the recursion there.
            if (kind == 6)
                w.removeProblem(6);
        });
        w.addProblem(6, QStringLiteral("T"), QStringLiteral("t"), QString());
        QCOMPARE(w.topKind(), 1);
    }

    void threadsAddAndRemove()
    {
        WS w;
        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            threads << QThread::create([&w, t] {
                for (int i = 0; i < 300; ++i) {
                    // Kinds run from 3 to 6. Thread 1 starts by adding 4 and removing 5, so
                    // threads also remove what others added. Results are ignored because they
                    // depend on timing, and the empty texts keep the log out of it.
                    w.addProblem(3 + (i + t) % 4, QString(), QString(), QString());
                    w.removeProblem(3 + (i + 2 * t) % 4);
                }
            });
            threads.last()->start();
        }
        for (QThread* th : threads) {
            // A QThread must have finished before it is deleted.
            QVERIFY(th->wait(60000));
            delete th;
        }
        // Any mix of kinds may be left over. One removal of each must empty the list; a kind
        // listed twice would remain and keep the top above 1.
        for (int k = 3; k <= 6; ++k)
            w.removeProblem(k);
        QCOMPARE(w.topKind(), 1);
    }
};

class TestServiceHost : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The process ID keeps test runs at the same time from sharing a file.
        const QString path
            = QDir::temp().filePath(QStringLiteral("hosts-%1.ini").arg(QCoreApplication::applicationPid()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[hosts]\nproduction = prod.example\ndevelopment = dev.example\ntest = test.example:81\n");
        f.close();
        // The file is closed and the variable set before reload(), which needs both to pick up
        // these hosts.
        qputenv("QV_DEPLOYMENT_FILE", path.toLocal8Bit());
        corvane::deployment::reload();
    }

    void byEnvironment_data()
    {
        QTest::addColumn<int>("environment");
        QTest::addColumn<QString>("host");
        QTest::newRow("live") << 0 << "prod.example";
        QTest::newRow("dev") << 1 << "dev.example";
        QTest::newRow("devtest") << 2 << "test.example:81";
        // An environment number outside the known ones falls back to the production host.
        QTest::newRow("unknown") << 7 << "prod.example";
    }
    void byEnvironment()
    {
        QFETCH(int, environment);
        QFETCH(QString, host);
        QCOMPARE(corvane::serviceHost(environment), host);
        QCOMPARE(corvane::deployment::webHost(environment), host);
    }

    void bySettings()
    {
        corvane::registry settings;
        // Upload and update servers have separate settings. The stored names map to the hosts
        // above: DevTest to test, dev to development and live to production.
        settings.setStoredText(corvane::registry::KEY_UPLOAD_SERVER, QStringLiteral("DevTest"));
        settings.setStoredText(corvane::registry::KEY_UPDATE_SERVER, QStringLiteral("dev"));
        QCOMPARE(corvane::uploadServerHost(), QStringLiteral("test.example:81"));
        QCOMPARE(corvane::updateServerHost(), QStringLiteral("dev.example"));
        settings.setStoredText(corvane::registry::KEY_UPLOAD_SERVER, QStringLiteral("live"));
        // The new value counts at the next call, without a reload().
        QCOMPARE(corvane::uploadServerHost(), QStringLiteral("prod.example"));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        TestWarningSystem t;
        // Each group is destroyed at the end of its block, before the next begins, and OR keeps a
        // failure of either in the exit status.
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestServiceHost t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}
#include "tst_warningsystem.moc"
