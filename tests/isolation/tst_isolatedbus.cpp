// The tray tests run from a desktop terminal as well as from one without a
// session bus. The desktop's bus has a status-notifier host (Xfce's panel,
// KDE and others have one), to which Qt would hand the tray icon instead of
// the test desktop's own tray: here a bus of this test's own with a stand-in
// host (qv_notifierwatcher) plays that desktop's bus. The tray test runs as
// CTest runs it (isolated.sh, xsession.sh), passes, and nothing of it reaches
// that bus.
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace {

// A program of this test's, stopped when the test function ends.
class Child {
public:
    void start(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
    {
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.setProcessEnvironment(env);
        m_process.start(program, arguments);
    }
    QProcess* operator->() { return &m_process; }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestIsolatedBus : public QObject {
    Q_OBJECT
private slots:
    void trayTestKeepsOffTheCallersBus_data()
    {
        QTest::addColumn<bool>("desktopBus");
        QTest::newRow("desktop bus with a status-notifier host") << true;
        QTest::newRow("no bus address") << false;
    }

    void trayTestKeepsOffTheCallersBus()
    {
        QFETCH(bool, desktopBus);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString log = dir.filePath(QStringLiteral("watcher.log"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        Child bus, watcher;
        if (desktopBus) {
            const QString address = QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("bus"));
            bus.start(QStringLiteral("dbus-daemon"),
                      { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--address=") + address,
                        QStringLiteral("--print-address") },
                      env);
            QVERIFY(bus->waitForReadyRead(10000)); // its address, once it listens
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
            watcher.start(qEnvironmentVariable("QV_TEST_BIN_DIR") + QStringLiteral("/qv_notifierwatcher"), { log },
                          env);
            QTRY_VERIFY_WITH_TIMEOUT(readAll(log).startsWith("ready "), 10000);
        }

        // The command CTest runs for tst_traysession, its first steps only:
        // the suite comes up, then the user quits from the tray icon's menu.
        const QString source = qEnvironmentVariable("QV_SOURCE_DIR");
        QProcess tray;
        tray.setProcessEnvironment(env);
        tray.setProcessChannelMode(QProcess::MergedChannels);
        tray.start(source + QStringLiteral("/tests/isolated.sh"),
                   { source + QStringLiteral("/tests/support/xsession.sh"),
                     qEnvironmentVariable("QV_TEST_BIN_DIR") + QStringLiteral("/tst_traysession"),
                     QStringLiteral("quitFromMenuStopsEverything") });
        const bool finished = tray.waitForFinished(240000);
        // Its verdicts are at the end, after the suite's own chatter.
        const QByteArray output = tray.readAll().right(3000);
        if (!finished) {
            tray.kill();
            tray.waitForFinished(10000);
        }
        QVERIFY2(finished, output.constData());
        QVERIFY2(tray.exitStatus() == QProcess::NormalExit && tray.exitCode() == 0, output.constData());

        if (desktopBus) {
            // Only the watcher's own line: no connection, no icon.
            const QByteArray seen = readAll(log);
            QVERIFY2(seen.count('\n') == 1, seen.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestIsolatedBus)
#include "tst_isolatedbus.moc"
