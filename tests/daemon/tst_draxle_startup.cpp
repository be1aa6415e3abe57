// Start-up and stopping of a real qv_draxle: what it prints, its exit
// statuses, and the shutdown status every session subscriber hears.

#include "daemontestutil.h"
#include "draxleclient.h"
#include "draxleprocess.h"
#include "refservice.h"

#include "corvane/ipc/communication.h"
#include "corvane/settings/deployment.h"
#include "corvane/settings/registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace daemontest;
namespace P = Draxle::Protocol;

// Runs the daemon as a separate process and judges it from outside: by its standard output, its
// exit code, the debug log and the messages it sends over the queue. One reference service serves
// the whole run, while settings are seeded anew before each test and the debug log is removed
// after it. A typical test starts a daemon with the service's environment, registers a client as
// session subscriber, provokes something and then checks how the daemon ended or that it still
// answers. Captured output is read after the process has ended.
class TestDraxleStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startPrintsLoadLinesOnly();
    void stops_data();
    void stops();
    void plainShutdownMessageDoesNotStop();
    void libraryMissing();
    void exportMissing();
    void secondInstance_data();
    void secondInstance();
    void devModeIsAnnounced();
    void startIsAnnounced();
    void overlongProxyIsRefused();

private:
    void registerSessionSubscriber(DraxleClient& client, int* status);

    // Started once in initTestCase and shared by the tests; its env() is what points a spawned
    // daemon at it.
    RefService m_service;
};

void TestDraxleStartup::initTestCase()
{
    // A failure here returns before the environment is applied, and Qt Test then skips the test
    // functions, so no daemon is started without its service.
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    m_service.applyToThisProcess();
}

void TestDraxleStartup::init()
{
    // Seeded without an account, so a start needs no valid log-in. Tests that want another library
    // location seed a second time with a third argument.
    DraxleProcess::seedSettings(QString(), QString());
}

void TestDraxleStartup::cleanup()
{
    // Several tests search the debug log for a text. A record left from an earlier daemon could
    // satisfy a later search, so the file goes after each test, failed ones included.
    QFile::remove(corvane::log::logFilePath(corvane::log::DEBUG_LOG) + QLatin1Char('0'));
}

// Returns the session status through the pointer, which stays untouched when a check fails: a
// QVERIFY here leaves this helper, not the calling test.
void TestDraxleStartup::registerSessionSubscriber(DraxleClient& client, int* status)
{
    // Drops alerts that arrived earlier, so the one awaited below belongs to this registration.
    client.clear();
    QVERIFY(!client.request(corvane::MESSAGE_TYPE_REGISTER_ALERTS, P::encode(P::RegisterAlerts { 1 })).isEmpty());
    DraxleClient::Message answer;
    // Waits by type alone: the alert carries no id that could be matched with the request's.
    QVERIFY(client.waitFor(corvane::MESSAGE_TYPE_SESSION_ALERT, &answer, 60000));
    QVERIFY(answer.id.isEmpty());
    QCOMPARE(answer.sender, corvane::LISTENER_DRAXLE);
    *status = sessionStatus(answer);
}

void TestDraxleStartup::startPrintsLoadLinesOnly()
{
    DraxleProcess daemon;
    daemon.setEnvironment(m_service.env());
    QVERIFY(daemon.start());
    // Stopped before the output is read, so that the text compared below is complete.
    QVERIFY(daemon.stop());
    const QByteArray expected = "Loading: " + DraxleProcess::binDir().toUtf8() + "/quovra_api_connect\nLoad success.\n";
    const QByteArray out = daemon.standardOutput();
    QVERIFY2(out.startsWith(expected), out.constData());
    // Service mode 0 (live) sets nothing and says nothing.
    QVERIFY(!out.contains("Dev mode set: "));
    // Neither the application key nor a password reaches any output.
    const QByteArray key = corvane::deployment::applicationKey();
    // An empty text counts as contained in any other, so without this check a missing key would
    // look like a leaked one below.
    QVERIFY(!key.isEmpty());
    QVERIFY(!daemon.standardOutput().contains(key));
    QVERIFY(!daemon.standardError().contains(key));
    QVERIFY(!debugLogText().contains(QString::fromLatin1(key)));
}

void TestDraxleStartup::stops_data()
{
    QTest::addColumn<int>("how");
    // 0 stands for the message, as no real signal has that number; the other rows pass the signal
    // number itself.
    QTest::newRow("MESSAGE_TYPE_SHUTDOWN_DRAXLE") << 0;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestDraxleStartup::stops()
{
    QFETCH(int, how);
    DraxleProcess daemon;
    daemon.setEnvironment(m_service.env());
    QVERIFY(daemon.start());

    DraxleClient client;
    int status = -1;
    registerSessionSubscriber(client, &status);
    // The bit must be clear beforehand, or the wait below would prove nothing. The initial -1 has
    // all bits set, so a failed registration fails here too.
    QCOMPARE(status & Draxle::DRAXLE_STATUS_SHUTDOWN, 0);

    if (how == 0)
        QVERIFY(!client.request(corvane::MESSAGE_TYPE_SHUTDOWN_DRAXLE).isEmpty());
    else
        ::kill(pid_t(daemon.pid()), how);

    // The last word of a stopping daemon: the shutdown bit (the first token
    // attempt, without account, may change bits 1 and 2 meanwhile).
    QVERIFY(waitForSessionBit(client, Draxle::DRAXLE_STATUS_SHUTDOWN, 60000));
    QVERIFY(daemon.waitForExit(60000));
    QCOMPARE(daemon.exitStatus(), QProcess::NormalExit);
    QCOMPARE(daemon.exitCode(), 0);
}

void TestDraxleStartup::plainShutdownMessageDoesNotStop()
{
    DraxleProcess daemon;
    daemon.setEnvironment(m_service.env());
    QVERIFY(daemon.start());
    QVERIFY(corvane::Communication::instance(corvane::LISTENER_ANONYMOUS)->shutdown(corvane::LISTENER_DRAXLE, true));
    DraxleClient client;
    // Leaves the daemon half a second to act on the message; checked at once, it might still be
    // running merely because it had not read it yet.
    client.settle(500);
    QVERIFY(daemon.isRunning());
    int status = -1;
    // A running process could still have closed its queue; an answered registration shows that it
    // serves.
    registerSessionSubscriber(client, &status);
    QVERIFY(daemon.stop());
}

void TestDraxleStartup::libraryMissing()
{
    // A daemon whose own folder and "Location" both lack the library.
    QTemporaryDir programDir;
    QTemporaryDir emptyLocation;
    const QString program = programDir.filePath(QStringLiteral("qv_draxle"));
    // Run from a copy, because the daemon also looks in the folder of its own program, and the
    // real one holds the library.
    QVERIFY(QFile::copy(DraxleProcess::binDir() + QStringLiteral("/qv_draxle"), program));
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    DraxleProcess::seedSettings(QString(), QString(), emptyLocation.path());

    DraxleProcess daemon;
    daemon.setEnvironment(m_service.env());
    daemon.setProgram(program);
    // Launched without start(), since this daemon is expected to end by itself and not to become
    // ready.
    daemon.launch();
    QVERIFY(daemon.waitForExit(60000));
    QCOMPARE(daemon.exitStatus(), QProcess::NormalExit);
    QCOMPARE(daemon.exitCode(), 0); // the tray must not restart it in a loop

    const QByteArray out = daemon.standardOutput();
    // The order matters: the stored location is tried first, the program's folder second. Two
    // failed attempts give two "Unable to load" and two "Reason" lines.
    QVERIFY2(out.startsWith("Loading: " + emptyLocation.path().toUtf8() + "/quovra_api_connect\n"), out.constData());
    QCOMPARE(out.count("Unable to load library at: "), 2);
    QCOMPARE(out.count("Reason: "), 2);
    QVERIFY(out.contains("Loading: " + programDir.path().toUtf8() + "/quovra_api_connect\n"));
    QVERIFY(daemon.standardError().contains("Failed to load Quovra API library.\n"));
    const QString log = debugLogText();
    QVERIFY2(log.contains(QStringLiteral("CRITICAL")), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("Failed to load Quovra API library")));
    // Nothing was opened: the daemon's queue does not answer.
    QVERIFY(!corvane::Communication::instance(corvane::LISTENER_ANONYMOUS)
                 ->ping(corvane::LISTENER_DRAXLE, corvane::Communication::createRandomId(8), true, 300));
}

void TestDraxleStartup::exportMissing()
{
    const QString stubDir
        = QString::fromLocal8Bit(qgetenv("QV_TEST_BIN_DIR")) + QStringLiteral("/apistubs/no_get_folder_info");
    // With the variable unset the path begins at "/apistubs", the file is not found and the test
    // is skipped, not failed.
    if (!QFile::exists(stubDir + QStringLiteral("/libquovra_api_connect.so")))
        QSKIP("the stand-in library without get_folder_info is not built");
    DraxleProcess::seedSettings(QString(), QString(), stubDir);

    DraxleProcess daemon;
    daemon.setEnvironment(m_service.env());
    daemon.launch();
    QVERIFY(daemon.waitForExit(60000));
    QCOMPARE(daemon.exitStatus(), QProcess::NormalExit);
    QCOMPARE(daemon.exitCode(), 0);
    const QByteArray out = daemon.standardOutput();
    // Here the library itself loads and the look-up of one function fails afterwards, yet the
    // daemon ends as with a missing library: exit code 0 and the same error line.
    QVERIFY2(out.contains("Load success.\nMissing symbol: get_folder_info\n\n"), out.constData());
    QVERIFY(daemon.standardError().contains("Failed to load Quovra API library.\n"));
}

void TestDraxleStartup::secondInstance_data()
{
    QTest::addColumn<bool>("firstBusy");
    QTest::newRow("first one serving") << false;
    // Its event loop cannot answer the second one's ping.
    QTest::newRow("first one busy") << true;
}

void TestDraxleStartup::secondInstance()
{
    QFETCH(bool, firstBusy);
    DraxleProcess first;
    first.setEnvironment(m_service.env());
    QVERIFY(first.start());
    if (firstBusy)
        QVERIFY(first.suspend());

    DraxleProcess second;
    second.setEnvironment(m_service.env());
    second.launch();
    QVERIFY(second.waitForExit(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The exit code is 0 even for a refused second start, so the log record is what tells it from
    // an ordinary end.
    QVERIFY(debugLogText().contains(QStringLiteral("Exeption: ")));

    // The first one is untouched and still serves.
    if (firstBusy)
        first.resume();
    // Checked after resuming, as a suspended daemon could not answer the registration below.
    QVERIFY(first.isRunning());
    DraxleClient client;
    int status = -1;
    registerSessionSubscriber(client, &status);
    QVERIFY(first.stop());
    QCOMPARE(first.exitCode(), 0);
}

void TestDraxleStartup::devModeIsAnnounced()
{
    corvane::registry settings;
    settings.setStoredText(corvane::registry::KEY_UPLOAD_SERVER, QStringLiteral("dev"));
    DraxleProcess daemon;
    daemon.setEnvironment(m_service.env());
    // The result is kept and verified after the setting is put back: a failing QVERIFY returns at
    // once and would leave "dev" stored.
    const bool started = daemon.start();
    settings.setStoredText(corvane::registry::KEY_UPLOAD_SERVER, QString());
    QVERIFY(started);
    QVERIFY(daemon.stop());
    const QByteArray out = daemon.standardOutput();
    QVERIFY2(out.contains("\nDev mode set: 1\n"), out.constData());
}

void TestDraxleStartup::startIsAnnounced()
{
    // This process plays the status panel, one of the three receivers told.
    DraxleClient panel(corvane::Communication::instance(corvane::LISTENER_OLVEX));
    // Created after the panel's receiver, so that the announcement finds someone listening.
    DraxleProcess daemon;
    daemon.setEnvironment(m_service.env());
    QVERIFY(daemon.start());
    DraxleClient::Message announcement;
    QVERIFY(panel.waitFor(corvane::MESSAGE_TYPE_DRAXLE_START, &announcement, 60000));
    QVERIFY(announcement.id.isEmpty());
    QVERIFY(announcement.payload.isEmpty());
    // The status panel takes it only from the daemon's own receiver.
    QCOMPARE(announcement.sender, corvane::LISTENER_DRAXLE);
    QVERIFY(daemon.stop());
}

void TestDraxleStartup::overlongProxyIsRefused()
{
    // A proxy host longer than the library's 255-character field is not cut
    // or overrun: it is refused with a log record, and the daemon goes on.
    QProcessEnvironment env = m_service.env();
    // 300 characters against a limit of 255. The variable goes into a copy of the environment, so
    // other daemons do not see it.
    env.insert(QStringLiteral("http_proxy"),
               QStringLiteral("http://") + QString(300, QLatin1Char('p')) + QStringLiteral(":8080/"));
    DraxleProcess daemon;
    daemon.setEnvironment(env);
    QVERIFY(daemon.start());
    QTRY_VERIFY_WITH_TIMEOUT(debugLogText().contains(QStringLiteral("Proxy setting too long")), 30000);

    // A 200 from the service shows that requests still get through although the environment names
    // an unusable proxy.
    DraxleClient client;
    const QByteArray id = client.request(corvane::MESSAGE_TYPE_HTTP_URL,
                                         P::encode(P::HttpUrl { m_service.baseUrl().toUtf8() + "/robots.txt", {} }));
    DraxleClient::Message answer;
    QVERIFY(client.waitFor(corvane::MESSAGE_TYPE_HTTP_URL_RESPONSE, &answer, 60000, id));
    P::HttpUrlResponse page;
    QVERIFY(P::decode(answer.payload, page));
    QCOMPARE(page.httpResponseCode, qint64(200));
    QVERIFY(daemon.stop());

    // The next start without the variable clears the stored proxy again.
    corvane::registry settings;
    // The registry keeps the host at its full 300 characters; the refusal concerns what is handed
    // to the library. This also makes the emptiness check at the end meaningful.
    QCOMPARE(settings.get_proxy_server_address().size(), 300);
    DraxleProcess plain;
    plain.setEnvironment(m_service.env());
    QVERIFY(plain.start());
    QVERIFY(plain.stop());
    // Read again through the same object, so the getter has to see what another process wrote
    // meanwhile.
    QVERIFY(settings.get_proxy_server_address().isEmpty());
}

// Runs the tests under a QCoreApplication, without a display. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestDraxleStartup)
#include "tst_draxle_startup.moc"
