// The tray as the user meets it, on a desktop of its own (Xvfb, openbox,
// trayer): it brings the suite up in order, restarts a program that was killed,
// backs off from one that dies at once, starts the screenshot tool on
// Ctrl+Alt+S, and stops everything when the user quits from its menu. The
// launcher then starts and stops the same suite. The daemon is the real one,
// behind the reference service; the other programs are stand-ins.
#include "suitefolder.h"

#include "draxleprocess.h"
#include "refservice.h"
#include "x11desktop.h"

#include "corvane/settings/registry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/prctl.h>

using X11Desktop::xdotool;

namespace {

const QString kOlvex = QStringLiteral("qv_olvex");
const QString kSelkor = QStringLiteral("qv_selkor");
const QString kYortel = QStringLiteral("qv_yortel");
const QString kStart = QStringLiteral("start");

} // namespace

class TestTraySession : public QObject {
    Q_OBJECT
private:
    RefService m_service;
    std::unique_ptr<SuiteFolder> m_suite;
    std::unique_ptr<QProcess> m_tray;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = m_service.env();
        env.insert(QStringLiteral("QV_STANDIN_LOG"), m_suite->logPath());
        return env;
    }

    void startTray()
    {
        m_tray = std::make_unique<QProcess>();
        m_tray->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_tray->setProcessEnvironment(environment());
        // Into the test's own output: a pipe nobody reads would stall the tray
        // and every program it started once it is full.
        m_tray->setProcessChannelMode(QProcess::ForwardedChannels);
        m_tray->start(m_suite->program(QStringLiteral("qv_tarvik")), {});
        QVERIFY(m_tray->waitForStarted(10000));
    }

    // The tray icon's window: the small mapped window of the tray's process.
    QString trayIconWindow()
    {
        const QList<QByteArray> ids
            = xdotool({ QStringLiteral("search"), QStringLiteral("--pid"), QString::number(m_tray->processId()) })
                  .split('\n');
        for (const QByteArray& id : ids) {
            const QByteArray geometry = xdotool({ QStringLiteral("getwindowgeometry"), QString::fromLatin1(id) });
            const int at = geometry.indexOf("Geometry: ");
            if (at < 0)
                continue;
            const QList<QByteArray> wh = geometry.mid(at + 10).split('\n').first().split('x');
            if (wh.size() == 2 && wh[0].toInt() > 0 && wh[0].toInt() <= 64 && wh[1].toInt() <= 64)
                return QString::fromLatin1(id);
        }
        return QString();
    }

    // The tray's pointer thread runs (it starts 2000 ms after the icon; Qt
    // names the thread after its class, cut to the 15 characters Linux keeps).
    static bool pointerThreadRuns(qint64 pid)
    {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "MouseMovementTh")
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
        QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
        m_service.applyToThisProcess();
        QVERIFY(m_service.seedAccount(QStringLiteral("tray@example.com"), QStringLiteral("secret-1")));
        m_suite = std::make_unique<SuiteFolder>();
        QVERIFY(m_suite->isValid());
        DraxleProcess::seedSettings(QStringLiteral("tray@example.com"), QStringLiteral("secret-1"), m_suite->path());
        corvane::registry().set_runonce();
        startTray();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && m_suite) {
            QFile log(m_suite->logPath());
            if (log.open(QIODevice::ReadOnly))
                qInfo().noquote() << "stand-in log:\n" << log.readAll();
        }
    }

    void cleanupTestCase()
    {
        if (m_tray && m_tray->state() != QProcess::NotRunning) {
            m_tray->terminate();
            if (!m_tray->waitForFinished(40000))
                m_tray->kill();
            m_tray->waitForFinished(5000);
        }
        if (m_suite) {
            for (qint64 pid : m_suite->runningPrograms())
                ::kill(pid_t(pid), SIGKILL);
        }
    }

    void startsDaemonThenPanelThenManager()
    {
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_suite->events(kSelkor, kStart).isEmpty() && !m_suite->events(kOlvex, kStart).isEmpty(), 90000);
        for (const SuiteFolder::Event& e : m_suite->events()) {
            // Each found the daemon already answering.
            if (e.what == kStart)
                QCOMPARE(e.rest.value(1), QStringLiteral("daemon=1"));
        }
        // The tray forks the panel first and waits until it runs before it
        // forks the manager, so the panel's process id is the smaller one (the
        // two programs' lines may reach the log in either order).
        const QList<SuiteFolder::Event> olvex = m_suite->events(kOlvex, QStringLiteral("launch"));
        const QList<SuiteFolder::Event> selkor = m_suite->events(kSelkor, QStringLiteral("launch"));
        QVERIFY(!olvex.isEmpty() && !selkor.isEmpty());
        QVERIFY(olvex.first().rest.value(0).toLongLong() < selkor.first().rest.value(0).toLongLong());
        QVERIFY(m_suite->events(kYortel, kStart).isEmpty());
        QCOMPARE(corvane::registry().get_location(), m_suite->path());
    }

    void killedProgramIsStartedAgain()
    {
        const qint64 first = m_suite->lastStartPid(kOlvex);
        QVERIFY(first > 0);
        QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_suite->events(kOlvex, kStart).size(), 2, 30000);
        QVERIFY(m_suite->lastStartPid(kOlvex) != first);
    }

    void programDyingAtOnceBacksOff()
    {
        m_suite->setFailing(kSelkor, true);
        const qint64 running = m_suite->lastStartPid(kSelkor);
        QCOMPARE(::kill(pid_t(running), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_suite->events(kSelkor, QStringLiteral("fail")).isEmpty(), 30000);
        QTest::qWait(6000);
        // 1 s, then 2 s, then 4 s: a handful of attempts, not a busy loop.
        const int fails = m_suite->events(kSelkor, QStringLiteral("fail")).size();
        QVERIFY2(fails >= 2 && fails <= 4, qPrintable(QString::number(fails)));
        m_suite->setFailing(kSelkor, false);
        QTRY_VERIFY_WITH_TIMEOUT(m_suite->lastStartPid(kSelkor) != running, 90000);
    }

    void hotkeyStartsScreenshotTool()
    {
        // The grab is made once the tray's event loop runs; press until it takes.
        QElapsedTimer clock;
        clock.start();
        while (m_suite->events(kYortel, kStart).isEmpty() && clock.elapsed() < 30000) {
            xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+s") });
            QTest::qWait(1500);
        }
        QVERIFY(!m_suite->events(kYortel, kStart).isEmpty());
    }

    void quitFromMenuStopsEverything()
    {
        // Whatever the pace of the machine, the tray quits with its pointer
        // thread running, which must stop and go with the icon.
        QTRY_VERIFY_WITH_TIMEOUT(pointerThreadRuns(m_tray->processId()), 30000);
        QString icon;
        QTRY_VERIFY_WITH_TIMEOUT(!(icon = trayIconWindow()).isEmpty(), 30000);
        xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("4"),
                  QStringLiteral("4"), QStringLiteral("click"), QStringLiteral("3") });
        QTest::qWait(1000);
        // The last entry is "Quit Quovra Tandro"; Yes is the question's default.
        xdotool({ QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return") });
        QTest::qWait(1500);
        xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
        QVERIFY(m_tray->waitForFinished(60000));
        QCOMPARE(m_tray->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_tray->exitCode(), 0);
        QVERIFY(!m_suite->events(kOlvex, QStringLiteral("shutdown")).isEmpty());
        QVERIFY(!m_suite->events(kSelkor, QStringLiteral("shutdown")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_suite->runningPrograms().isEmpty(), 10000);
    }

    void launcherStartsAndStopsTheSuite()
    {
        const QString launcher = qEnvironmentVariable("QV_BIN_DIR") + QStringLiteral("/qv_launcher");
        const int startsBefore = m_suite->events(kSelkor, kStart).size();
        QProcess start;
        start.setProcessEnvironment(environment());
        // The tray it starts keeps the launcher's output: a terminal, not our pipe.
        start.setStandardOutputFile(QProcess::nullDevice());
        start.setStandardErrorFile(QProcess::nullDevice());
        start.start(launcher, { QStringLiteral("--start") });
        QVERIFY(start.waitForFinished(30000));
        QCOMPARE(start.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_suite->events(kSelkor, kStart).size() > startsBefore, 90000);
        QVERIFY(!m_suite->runningPrograms().isEmpty());
        // Stopped only once its pointer thread runs, however fast the machine
        // brought the suite up, so the sanitizer run sees this tray's exit with
        // the thread made (tst_trayunits checks that the thread goes with the
        // icon on every build).
        qint64 tray = 0;
        for (qint64 pid : m_suite->runningPrograms()) {
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith(QStringLiteral("/qv_tarvik")))
                tray = pid;
        }
        QVERIFY(tray > 0);
        QTRY_VERIFY_WITH_TIMEOUT(pointerThreadRuns(tray), 30000);

        QProcess stop;
        stop.setProcessEnvironment(environment());
        stop.setProcessChannelMode(QProcess::ForwardedChannels);
        stop.start(launcher, { QStringLiteral("--shutdown") });
        QVERIFY(stop.waitForFinished(60000));
        QCOMPARE(stop.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_suite->runningPrograms().isEmpty(), 10000);
    }
};

QTEST_GUILESS_MAIN(TestTraySession)
#include "tst_traysession.moc"
