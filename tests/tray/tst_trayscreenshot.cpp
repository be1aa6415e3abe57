// The screenshot tool as the tray starts it, on a desktop of its own (Xvfb,
// openbox, trayer): by Ctrl+Alt+S and from the tray's menu, the capture comes up
// with the keyboard, so the user's first Escape (typed with xdotool, no click
// first) ends it, and the tray's drop zone does not come up over it. Another
// program's window (this test started again as a plain window) has the focus
// before, as on a user's desktop. The tool is the real one; the daemon, the
// status panel and the services manager are stand-ins.
#include "suitefolder.h"
#include "x11desktop.h"

#include "corvane/settings/registry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <memory>

#include <csignal>
#include <sys/prctl.h>

using namespace X11Desktop;

namespace {

const QColor known(200, 60, 120);
const QRect otherRect(260, 180, 400, 260);
const char* const OtherProgramArg = "--other-program";

void shot(const QString& name)
{
    saveScreen(QStringLiteral("tray-") + name + QStringLiteral(".png"));
}

} // namespace

class TestTrayScreenshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void escapeEndsTheCapture_data();
    void escapeEndsTheCapture();

private:
    QPoint centre() const { return otherRect.center(); }
    qint64 toolPid() const
    {
        for (qint64 pid : m_suite->runningPrograms()) {
            if (QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()).fileName()
                == QLatin1String("qv_yortel"))
                return pid;
        }
        return 0;
    }
    // The tray's windows with their sizes; only the mapped ones with visibleOnly.
    QList<QPair<QString, QSize>> trayWindows(bool visibleOnly) const
    {
        QStringList args { QStringLiteral("search") };
        if (visibleOnly)
            args << QStringLiteral("--onlyvisible");
        args << QStringLiteral("--pid") << QString::number(m_tray.processId());
        QList<QPair<QString, QSize>> out;
        for (const QByteArray& id : xdotool(args).split('\n')) {
            const QByteArray geometry = xdotool({ QStringLiteral("getwindowgeometry"), QString::fromLatin1(id) });
            const int at = geometry.indexOf("Geometry: ");
            if (at < 0)
                continue;
            const QList<QByteArray> wh = geometry.mid(at + 10).split('\n').first().split('x');
            if (wh.size() == 2)
                out.append({ QString::fromLatin1(id), QSize(wh[0].toInt(), wh[1].toInt()) });
        }
        return out;
    }
    QString trayIconWindow() const
    {
        for (const auto& w : trayWindows(false)) {
            if (w.second.width() > 0 && w.second.width() <= 64 && w.second.height() <= 64)
                return w.first;
        }
        return QString();
    }
    // A tray window larger than the icon is on screen (the drop zone, a menu).
    bool trayShowsAWindow() const
    {
        for (const auto& w : trayWindows(true)) {
            if (w.second.width() > 64 || w.second.height() > 64)
                return true;
        }
        return false;
    }

    std::unique_ptr<SuiteFolder> m_suite;
    QProcess m_tray;
    QProcess m_other;
};

void TestTrayScreenshot::initTestCase()
{
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    corvane::registry().set_runonce();
    m_suite = std::make_unique<SuiteFolder>();
    QVERIFY(m_suite->isValid());
    // A stand-in daemon (only pings matter here) and the real screenshot tool.
    for (const QString& name : { QStringLiteral("qv_draxle"), QStringLiteral("qv_yortel") })
        QFile::remove(m_suite->program(name));
    QVERIFY(QFile::copy(qEnvironmentVariable("QV_TEST_BIN_DIR") + QStringLiteral("/qv_standin"),
                        m_suite->program(QStringLiteral("qv_draxle"))));
    QVERIFY(QFile::copy(qEnvironmentVariable("QV_BIN_DIR") + QStringLiteral("/qv_yortel"),
                        m_suite->program(QStringLiteral("qv_yortel"))));

    m_other.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_other.setProcessChannelMode(QProcess::ForwardedChannels);
    m_other.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(OtherProgramArg) });
    QVERIFY(m_other.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(screenPixel(centre()), known.rgb(), 20000);

    m_tray.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_STANDIN_LOG"), m_suite->logPath());
    m_tray.setProcessEnvironment(env);
    m_tray.setProcessChannelMode(QProcess::ForwardedChannels);
    m_tray.start(m_suite->program(QStringLiteral("qv_tarvik")), {});
    QVERIFY(m_tray.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!m_suite->events(QStringLiteral("qv_selkor"), QStringLiteral("start")).isEmpty(), 60000);
}

void TestTrayScreenshot::cleanupTestCase()
{
    if (m_tray.state() != QProcess::NotRunning) {
        m_tray.terminate();
        if (!m_tray.waitForFinished(40000))
            m_tray.kill();
        m_tray.waitForFinished(5000);
    }
    if (m_suite) {
        for (qint64 pid : m_suite->runningPrograms())
            ::kill(pid_t(pid), SIGKILL);
    }
    m_other.kill();
    m_other.waitForFinished(5000);
}

void TestTrayScreenshot::cleanup()
{
    // A capture the Escape did not end would keep the next case from starting
    // one; stopped by SIGTERM it ends normally, so the tray does not restart it.
    if (const qint64 pid = toolPid()) {
        ::kill(pid_t(pid), SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(toolPid(), qint64(0), 10000);
    }
}

void TestTrayScreenshot::escapeEndsTheCapture_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("Ctrl+Alt+S") << false;
    QTest::newRow("tray menu") << true;
}

void TestTrayScreenshot::escapeEndsTheCapture()
{
    QFETCH(bool, fromMenu);
    QTRY_COMPARE_WITH_TIMEOUT(toolPid(), qint64(0), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(screenPixel(centre()), known.rgb(), 10000);
    // The user works in the other program.
    xdotool({ QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("another program"),
              QStringLiteral("windowactivate"), QStringLiteral("--sync") });

    if (fromMenu) {
        QString icon;
        QTRY_VERIFY_WITH_TIMEOUT(!(icon = trayIconWindow()).isEmpty(), 30000);
        xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("4"),
                  QStringLiteral("4"), QStringLiteral("click"), QStringLiteral("3") });
        QTest::qWait(1000);
        shot("menu");
        // "&Capture Screenshot (ctrl+alt+s)"
        xdotool({ QStringLiteral("key"), QStringLiteral("c") });
    } else {
        // The key is grabbed once the tray's event loop runs; press until it takes.
        QElapsedTimer clock;
        clock.start();
        while (toolPid() == 0 && clock.elapsed() < 30000) {
            xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+s") });
            for (int i = 0; i < 15 && toolPid() == 0; ++i)
                QTest::qWait(100);
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(toolPid() != 0, 20000);
    // The grey picture is up; the user presses Escape.
    QTRY_COMPARE_WITH_TIMEOUT(screenPixel(centre()), greyOf(known), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(
        xdotool({ QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid") }).toLongLong(), toolPid(), 5000);
    if (fromMenu) {
        // The pointer still rests where the tray icon was: the drop zone does not
        // come up over the capture (taking the focus from it) once the icon's
        // hover pause after the click is over.
        QTest::qWait(2500);
        QVERIFY2(!trayShowsAWindow(), "the drop zone came up over the capture");
    }
    shot(fromMenu ? "capture-from-menu" : "capture-from-hotkey");
    xdotool({ QStringLiteral("key"), QStringLiteral("Escape") });
    QTRY_VERIFY2_WITH_TIMEOUT(toolPid() == 0, "Escape did not reach the capture", 5000);
    QTRY_COMPARE_WITH_TIMEOUT(screenPixel(centre()), known.rgb(), 10000);
    QCOMPARE(m_tray.state(), QProcess::Running);
}

int main(int argc, char* argv[])
{
    if (argc > 1 && qstrcmp(argv[1], OtherProgramArg) == 0)
        return runColouredWindow(argc, argv, known, otherRect);
    QApplication app(argc, argv);
    TestTrayScreenshot test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_trayscreenshot.moc"
