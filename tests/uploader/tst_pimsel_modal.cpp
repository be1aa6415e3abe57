// qv_pimsel on a real display, stopped while its hidden-file box waits for the
// user: SIGTERM must end it there too, with a non-zero status.
#include "corvane/settings/registry.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// One test drives two child processes: a listener that answers pings, and the uploader, given a
// single hidden path. The uploader's standard output shows how far it has got; only then is the
// signal sent and the exit status read. Both programs are found through environment variables.
class TstPimselModal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalInsideHiddenFileBox();
};

void TstPimselModal::signalInsideHiddenFileBox()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs the test X session");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    corvane::registry().set_location(folder.path()); // no tray to start
    const QString hidden = folder.filePath(QStringLiteral(".hidden.txt"));
    {
        QFile f(hidden);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hidden");
    }

    QProcess daemon; // answers the uploader's ping
    daemon.start(QString::fromLocal8Bit(qgetenv("QV_TEST_BIN_DIR")) + QStringLiteral("/qv_test_listener"),
                 { QStringLiteral("2") });
    QVERIFY(daemon.waitForReadyRead(60000));

    QProcess pimsel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Overrides an inherited platform such as offscreen, so the box opens on the X display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    pimsel.setProcessEnvironment(env);
    pimsel.start(QString::fromLocal8Bit(qgetenv("QV_BIN_DIR")) + QStringLiteral("/qv_pimsel"),
                 { QStringLiteral("batch012"), QString(), QStringLiteral("1"), hidden });
    QByteArray out;
    QDeadlineTimer deadline(90000);
    // Output is gathered whole, so the text is found even when split across two reads.
    while (!out.contains("Sending file: ") && pimsel.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        pimsel.waitForReadyRead(200);
        out += pimsel.readAllStandardOutput();
    }
    QVERIFY2(out.contains("Sending file: "), out.constData());
    QTest::qWait(1500); // the box is up and its loop runs
    QCOMPARE(pimsel.state(), QProcess::Running);

    ::kill(pid_t(pimsel.processId()), SIGTERM);
    const bool ended = pimsel.waitForFinished(30000);
    // The listener is stopped before the checks, because a failing QVERIFY returns at once.
    daemon.terminate();
    daemon.waitForFinished(30000);
    QVERIFY(ended);
    QCOMPARE(pimsel.exitStatus(), QProcess::NormalExit);
    // SIGTERM is 15, so 143 is expected; a process killed outright by the signal would report
    // CrashExit instead.
    QCOMPARE(pimsel.exitCode(), 128 + SIGTERM);
}

QTEST_GUILESS_MAIN(TstPimselModal)
#include "tst_pimsel_modal.moc"
