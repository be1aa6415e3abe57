// How the tray's start ends when it cannot become the suite's parent: a second
// tray hands over to the running one, and a daemon that never answers ends the
// start with a message and a failure status instead of a wait without end.
#include "suitefolder.h"

#include "corvane/log/log.h"
#include "corvane/settings/registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/prctl.h>

namespace {

// capture: keep the tray's output for the test; otherwise it goes to the
// test's own output (never into a pipe that nobody reads).
std::unique_ptr<QProcess> startTray(const SuiteFolder& suite, bool capture = false)
{
    auto tray = std::make_unique<QProcess>();
    tray->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_STANDIN_LOG"), suite.logPath());
    tray->setProcessEnvironment(env);
    tray->setProcessChannelMode(capture ? QProcess::MergedChannels : QProcess::ForwardedChannels);
    tray->start(suite.program(QStringLiteral("qv_tarvik")), { QStringLiteral("--cold-start") });
    return tray;
}

void stopTray(QProcess* tray, const SuiteFolder& suite)
{
    if (tray->state() != QProcess::NotRunning) {
        tray->terminate();
        if (!tray->waitForFinished(40000))
            tray->kill();
        tray->waitForFinished(5000);
    }
    for (qint64 pid : suite.runningPrograms())
        ::kill(pid_t(pid), SIGKILL);
}

} // namespace

class TestTrayStartup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { corvane::registry().set_runonce(); }

    void secondTrayShowsTheManagerAndEnds()
    {
        SuiteFolder suite;
        QVERIFY(suite.isValid());
        // A stand-in daemon: only pings matter here.
        QFile::remove(suite.program(QStringLiteral("qv_draxle")));
        QVERIFY(QFile::copy(qEnvironmentVariable("QV_TEST_BIN_DIR") + QStringLiteral("/qv_standin"),
                            suite.program(QStringLiteral("qv_draxle"))));
        auto first = startTray(suite);
        QVERIFY(first->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!suite.events(QStringLiteral("qv_selkor"), QStringLiteral("start")).isEmpty(), 60000);
        const int launchesBefore = suite.events(QStringLiteral("qv_selkor"), QStringLiteral("launch")).size();

        auto second = startTray(suite, true);
        QVERIFY(second->waitForFinished(60000));
        QCOMPARE(second->exitCode(), 0);
        const QByteArray secondOutput = second->readAll();
        QVERIFY(secondOutput.contains("Failed to create corvane::Communication"));
        // The keys belong to the first tray; the second never tries for them.
        QVERIFY2(!secondOutput.contains("Ctrl+Alt+S"), secondOutput.constData());
        QFile debugLog(corvane::log::logFilePath(corvane::log::DEBUG_LOG) + QLatin1Char('0'));
        if (debugLog.open(QIODevice::ReadOnly))
            QVERIFY(!debugLog.readAll().contains("Unable to grab the screenshot key"));
        QTRY_VERIFY_WITH_TIMEOUT(!suite.events(QStringLiteral("qv_selkor"), QStringLiteral("msg")).isEmpty(), 10000);
        QCOMPARE(suite.events(QStringLiteral("qv_selkor"), QStringLiteral("msg")).first().rest.value(0),
                 QStringLiteral("5"));
        // Nothing was started twice.
        QCOMPARE(suite.events(QStringLiteral("qv_selkor"), QStringLiteral("launch")).size(), launchesBefore);
        QCOMPARE(first->state(), QProcess::Running);
        stopTray(first.get(), suite);
    }

    void silentDaemonEndsTheStartWithAnError()
    {
        SuiteFolder suite;
        QVERIFY(suite.isValid());
        QFile::remove(suite.program(QStringLiteral("qv_draxle")));
        auto tray = startTray(suite, true);
        QVERIFY(tray->waitForStarted(10000));
        QByteArray output;
        // The wait is bounded at a minute; then an error box, answered here.
        QElapsedTimer clock;
        clock.start();
        while (tray->state() != QProcess::NotRunning && clock.elapsed() < 150000) {
            if (clock.elapsed() > 55000) {
                QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Return") });
            }
            tray->waitForFinished(2000);
            output += tray->readAll();
        }
        output += tray->readAll();
        QCOMPARE(tray->state(), QProcess::NotRunning);
        QCOMPARE(tray->exitStatus(), QProcess::NormalExit);
        QCOMPARE(tray->exitCode(), 2);
        QVERIFY(output.contains("pinging draxle"));
        // Nothing else of the suite was started.
        QVERIFY(suite.events(QStringLiteral("qv_olvex"), QStringLiteral("launch")).isEmpty());
        QVERIFY(suite.events(QStringLiteral("qv_selkor"), QStringLiteral("launch")).isEmpty());
        stopTray(tray.get(), suite);
    }
};

QTEST_GUILESS_MAIN(TestTrayStartup)
#include "tst_traystartup.moc"
