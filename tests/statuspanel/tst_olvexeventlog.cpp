// The panel asks the services manager to show the event log at a batch or a
// file: the file's name arrives as it is, and a services manager that is gone,
// or alive but not reading, never holds up the panel.
#include "msg_thd.h"
#include "stopqueuereader.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/datastream.h"
#include "corvane/ipc/ipcqueue.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <QTest>

#include <csignal>

namespace {

// The next line of the listener that starts with prefix (it prints its
// queue's start-up too); empty after 20 s.
QByteArray lineOf(QProcess& listener, const QByteArray& prefix)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        if (!listener.canReadLine() && !listener.waitForReadyRead(200))
            continue;
        const QByteArray line = listener.readLine().trimmed();
        if (line.startsWith(prefix))
            return line;
    }
    return {};
}

}

class TestOlvexEventLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aFileNameReachesTheServicesManagerAsItIs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("ASCII") << QStringLiteral("/home/user/report.txt");
        QTest::newRow("umlauts") << QStringLiteral("/home/user/Grüße.txt");
        QTest::newRow("CJK and emoji") << QStringLiteral("/tmp/写真 📷.jpg");
        QTest::newRow("batch only") << QString();
    }
    void aFileNameReachesTheServicesManagerAsItIs()
    {
        QFETCH(QString, file);
        QProcess manager;
        manager.start(qEnvironmentVariable("QV_TEST_BIN_DIR") + QStringLiteral("/qv_test_listener"),
                      { QString::number(corvane::LISTENER_SELKOR) });
        QCOMPARE(lineOf(manager, "READY"), QByteArray("READY"));

        msg_thd thread;
        // The tool tip hands the path over as UTF-8.
        thread.showEventLogAttempt("batch001", file.toUtf8());

        const QByteArray line = lineOf(manager, "MSG ");
        manager.terminate();
        manager.waitForFinished(10000);
        const QList<QByteArray> fields = line.split(' ');
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields[1].toInt(), int(corvane::MESSAGE_TYPE_SHOW_EVENT_LOG));
        QDataStream in(QByteArray::fromHex(fields[3]));
        Draxle::preparePayloadStream(in);
        QString second;
        QByteArray first;
        in >> second >> first;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(first, QByteArray("batch001"));
        QCOMPARE(second, file);
    }

    void aServicesManagerThatIsGoneDoesNotHoldThePanel()
    {
        // Its queue is left behind full and nobody reads it.
        const QByteArray name = corvane::Communication::queueName(corvane::LISTENER_SELKOR);
        corvane::IpcQueue::removeIfMine(name);
        std::unique_ptr<corvane::IpcQueue::Queue> left = corvane::IpcQueue::createExclusive(name);
        QVERIFY(left);
        const QByteArray filler(corvane::IpcQueue::MessageSize, 'x');
        while (left->try_send(filler.constData(), filler.size(), 0)) { }
        QVERIFY(!corvane::IpcQueue::isServed(name));

        msg_thd thread;
        QElapsedTimer clock;
        clock.start();
        thread.showEventLogAttempt("batch001", QByteArray("Grüße.txt"));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        left.reset();
        corvane::IpcQueue::removeIfMine(name);
    }

    // The case the asynchronous send is for: the services manager lives (its
    // queue is served) but reads nothing, so its queue is full. The request
    // leaves the GUI thread at once and arrives once the manager reads again.
    void aServicesManagerThatDoesNotReadDoesNotHoldThePanel()
    {
        QProcess manager;
        manager.start(qEnvironmentVariable("QV_TEST_BIN_DIR") + QStringLiteral("/qv_test_listener"),
                      { QString::number(corvane::LISTENER_SELKOR) });
        QCOMPARE(lineOf(manager, "READY"), QByteArray("READY"));
        const pid_t pid = pid_t(manager.processId());
        const auto cleanup = qScopeGuard([&] {
            ::kill(pid, SIGCONT);
            manager.terminate();
            manager.waitForFinished(10000);
        });
        const QByteArray name = corvane::Communication::queueName(corvane::LISTENER_SELKOR);
        // Stopped anywhere, it may keep its queue locked, and filling the
        // queue below would wait for it for good.
        QVERIFY(stopQueueReader(pid, name));

        QVERIFY(corvane::IpcQueue::isServed(name));
        {
            std::unique_ptr<corvane::IpcQueue::Queue> queue = corvane::IpcQueue::openMine(name);
            QVERIFY(queue);
            // Chunks without a valid header: the reader drops them.
            const QByteArray filler(corvane::IpcQueue::MessageSize, '\0');
            while (queue->try_send(filler.constData(), filler.size(), 0)) { }
        }

        msg_thd thread;
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);
        QElapsedTimer clock;
        clock.start();
        thread.showEventLogAttempt("batch002", QByteArray("/home/user/held.txt"));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        // The GUI thread goes on with its own work meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, 5000);
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));

        ::kill(pid, SIGCONT);
        const QByteArray line = lineOf(manager, "MSG ");
        const QList<QByteArray> fields = line.split(' ');
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields[1].toInt(), int(corvane::MESSAGE_TYPE_SHOW_EVENT_LOG));
        QDataStream in(QByteArray::fromHex(fields[3]));
        Draxle::preparePayloadStream(in);
        QString file;
        QByteArray batch;
        in >> file >> batch;
        QCOMPARE(batch, QByteArray("batch002"));
        QCOMPARE(file, QStringLiteral("/home/user/held.txt"));
    }
};

QTEST_GUILESS_MAIN(TestOlvexEventLog)
#include "tst_olvexeventlog.moc"
