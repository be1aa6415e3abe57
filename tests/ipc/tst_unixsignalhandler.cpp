// The shared signal handler: SIGINT and SIGTERM end the event loop with their
// reports; SIGSEGV and SIGABRT end the process with their own status.
#include "corvane/runtime/unixsignalhandler.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <sys/socket.h>
#include <fcntl.h>

using corvane::UnixSignalHandler;

class TestUnixSignalHandler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void endsEventLoop_data();
    void endsEventLoop();
    void crashEndsWithItsStatus_data();
    void crashEndsWithItsStatus();
    void emitsOneNamedSignal();
    void signalDuringStartUpEndsTheLoop();

private:
    QString peer() const { return QCoreApplication::applicationDirPath() + QStringLiteral("/ipc_signalpeer"); }
};

void TestUnixSignalHandler::endsEventLoop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("SIGINT") << int(SIGINT) << QByteArray("\nSIGINT\n");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("\nSIGTERM\n");
}

void TestUnixSignalHandler::endsEventLoop()
{
    QFETCH(int, signalNumber);
    QFETCH(QByteArray, text);
    QProcess p;
    p.start(peer(), {});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT((p.waitForReadyRead(50), p.peek(64).contains("READY")), 10000);
    ::kill(pid_t(p.processId()), signalNumber);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(p.readAllStandardOutput().contains("LOOP ENDED"));
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.startsWith(text), err.constData());
    // The report comes from the main thread, once.
    QCOMPARE(err.count("Obtained "), 1);
    QVERIFY(err.contains(" stack frames.\n"));
}

void TestUnixSignalHandler::crashEndsWithItsStatus_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("SIGSEGV") << "segv" << int(SIGSEGV) << QByteArray("\nSIGSEGV\n");
    QTest::newRow("SIGABRT") << "abort" << int(SIGABRT) << QByteArray("\nSIGABRT\n");
}

void TestUnixSignalHandler::crashEndsWithItsStatus()
{
    QFETCH(QString, mode);
    QFETCH(int, signalNumber);
    QFETCH(QByteArray, text);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer owns SIGSEGV and ends the process itself.
    if (signalNumber == SIGSEGV)
        QSKIP("SIGSEGV is taken over by AddressSanitizer");
#endif
    QProcess p;
    p.start(peer(), { mode });
    QVERIFY(p.waitForFinished(20000)); // no loop on the faulting instruction
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    QCOMPARE(p.exitCode(), signalNumber);
    QVERIFY(!p.readAllStandardOutput().contains("LOOP ENDED"));
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.contains(text), err.constData());
    QCOMPARE(err.count("Obtained "), 1); // from the handler, not again later
}

void TestUnixSignalHandler::emitsOneNamedSignal()
{
    UnixSignalHandler::install();
    auto* handler = QCoreApplication::instance()->findChild<UnixSignalHandler*>();
    QVERIFY(handler);
    // The handlers' end must never block.
    QVERIFY(::fcntl(UnixSignalHandler::socketPairFD[0], F_GETFL) & O_NONBLOCK);

    QSignalSpy fired(handler, &UnixSignalHandler::signalFired);
    QSignalSpy term(handler, &UnixSignalHandler::sigTermFired);
    QSignalSpy intr(handler, &UnixSignalHandler::sigIntFired);
    QSignalSpy quit(QCoreApplication::instance(), &QCoreApplication::aboutToQuit);
    ::raise(SIGTERM);
    QTRY_COMPARE(fired.count(), 1);
    QCOMPARE(fired.at(0).at(0).toInt(), int(SIGTERM));
    QCOMPARE(term.count(), 1);
    QCOMPARE(intr.count(), 0);
}

void TestUnixSignalHandler::signalDuringStartUpEndsTheLoop()
{
    // quit() does nothing before exec(): a stop asked for while a program
    // starts must still end its loop once it runs.
    QProcess p;
    p.start(peer(), { QStringLiteral("early") });
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(p.readAllStandardOutput().contains("LOOP ENDED"));
    QVERIFY(p.readAllStandardError().startsWith("\nSIGTERM\n"));
}

QTEST_GUILESS_MAIN(TestUnixSignalHandler)
#include "tst_unixsignalhandler.moc"
