// The reference service as a process: loopback only, no controls outside test mode,
// clean stop on SIGTERM even with a stalled upload, state kept across a hard kill.
#include "rawclient.h"
#include "refservice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

// The slots share no service: each one that needs a running service builds its own RefService, so
// a test may stop or kill it without touching the next. RefService supplies the process, its port
// and data folder, and the request helpers. RawClient is used where a connection has to stay half
// finished. Two slots start the binary through QProcess instead, because they check arguments and
// a start without the fixture's test mode.
class TestRefServiceProcess : public QObject {
    Q_OBJECT

private:
    // With QV_BIN_DIR unset this becomes "/qv_refservice", so the variable has to be set before
    // the slots that start the binary themselves can work.
    static QString program() { return qEnvironmentVariable("QV_BIN_DIR") + "/qv_refservice"; }

    // An upload of 1000 bytes that sends 10 and then stalls.
    static bool startStalledUpload(RefService& service, RawClient& client)
    {
        // The account has to exist before a session token can be asked for in its name.
        if (!service.seedAccount("a@example.com", "secret"))
            return false;
        const QString token = service.sessionToken("a@example.com", "secret");
        // Both size headers announce 1000 bytes but ten digits follow the blank line, so the
        // service is left waiting for 990 more. The caller owns the client and must keep it in
        // scope for as long as the stall is needed.
        return client.connectTo(service.port())
            && client.write("POST /api/lib/upload?session_token=" + token.toLatin1()
                            + "&folder_key=myfiles HTTP/1.1\r\nHost: 127.0.0.1\r\nx-filename: s.bin\r\n"
                              "x-filesize: 1000\r\nContent-Length: 1000\r\n\r\n0123456789");
    }

private Q_SLOTS:
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("no data folder") << QStringList { "--port", "18099" };
        QTest::newRow("no port") << QStringList { "--data", "/tmp/x" };
        // Both required options are present here, so the refusal has to come from the extra one.
        QTest::newRow("unknown option") << QStringList { "--port", "18099", "--data", "/tmp/x", "--bind", "0.0.0.0" };
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        QProcess p;
        p.start(program(), args);
        // Fails if the binary does not start or keeps running as a server. The exit code is read
        // after this because it means nothing before the process has ended.
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
    }

    void noControlsWithoutTestMode()
    {
        RefService probe; // only for a free port and its helpers
        QVERIFY(probe.start());
        // The port and folder are noted while the probe runs, and the account is seeded into that
        // folder. The plain process started below takes over both, so it has an account whose
        // survival can be checked.
        const quint16 port = probe.port();
        const QString dataDir = probe.dataDir();
        QVERIFY(probe.seedAccount("a@example.com", "secret"));
        // The probe must be gone before the next process can bind the same port.
        QVERIFY(probe.stop());

        QProcess p;
        p.setStandardOutputFile(dataDir + "/plain.out");
        p.start(program(), { "--port", QString::number(port), "--data", dataDir });
        QVERIFY(p.waitForStarted());
        // The lambda reopens the file on each try to see what was written since. Requests sent
        // before the listening line appears could find no server.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile f(dataDir + "/plain.out");
                return f.open(QIODevice::ReadOnly) && f.readAll().contains("listening on 127.0.0.1:");
            }(),
            10000);
        // The probe's own process has ended, but its helpers still address the same port, so these
        // answers come from the plain process.
        QCOMPARE(probe.get("/robots.txt").status, 200L);
        for (const char* path : { "/_ctl/state", "/_ctl/log", "/_ctl/knob?hash_miss=1", "/_ctl/reset" }) {
            QCOMPARE(probe.get(QString::fromLatin1(path)).status, 404L);
            QCOMPARE(probe.post(QString::fromLatin1(path), QByteArray()).status, 404L);
        }
        // The fixture's own way of setting a knob is refused too. The 200 on the next line shows
        // that the forced 500 did not take effect.
        QCOMPARE(probe.control("knob", "status=/robots.txt:500").status, 404L);
        QCOMPARE(probe.get("/robots.txt").status, 200L);
        // The reset above did nothing: the account is still there.
        QVERIFY(!probe.sessionToken("a@example.com", "secret").isEmpty());
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
    }

    void loopbackOnly()
    {
        RefService service;
        QVERIFY(service.start());
        ifaddrs* list = nullptr;
        QVERIFY(::getifaddrs(&list) == 0);
        QList<quint32> addresses;
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            // An interface may have no address at all, so the pointer is tested before the family
            // is read.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
                continue;
            const quint32 a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
            if ((a >> 24) != 127)
                addresses << a;
        }
        ::freeifaddrs(list);
        // QSKIP leaves the slot at once, which is why the list is freed before it.
        if (addresses.isEmpty())
            QSKIP("this machine has no address besides loopback");
        for (quint32 a : addresses) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr {};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(a);
            addr.sin_port = htons(service.port());
            QVERIFY(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0);
            ::close(fd);
        }
        // Shows that the refused connections above were not simply due to a service that had died.
        QCOMPARE(service.get("/robots.txt").status, 200L);
    }

    void stopsCleanlyWithStalledUpload()
    {
        RefService service;
        QVERIFY(service.start());
        RawClient stalled;
        QVERIFY(startStalledUpload(service, stalled));
        RawClient idle; // connected, never says anything
        QVERIFY(idle.connectTo(service.port()));
        // Gives the service time to accept both connections and read the ten bytes, so the stop
        // meets them in progress.
        QTest::qWait(200);
        QElapsedTimer t;
        t.start();
        QVERIFY(service.stop()); // exit code 0 after SIGTERM
        // A service that waited for the 990 outstanding bytes would not finish within this bound.
        QVERIFY(t.elapsed() < 5000);
        // The partial upload left nothing behind.
        QCOMPARE(QDir(service.dataDir() + "/tmp").entryList(QDir::Files).size(), 0);
        QVERIFY(!service.state().contains("ticket"));
    }

    void hardKillLeavesNoPartialUpload()
    {
        RefService service;
        QVERIFY(service.start());
        RawClient stalled;
        QVERIFY(startStalledUpload(service, stalled));
        const QString tmp = service.dataDir() + "/tmp";
        // Waits until part of the upload is on disk. Killing earlier could leave the folder empty,
        // and the final check would then prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(tmp).entryList(QDir::Files).isEmpty(), 30000);
        service.kill();
        QVERIFY(!QDir(tmp).entryList(QDir::Files).isEmpty()); // what a killed service leaves
        QVERIFY(service.restart());
        // A hard kill gives the process no chance to tidy up, so it is the next start that has to
        // empty the folder.
        QCOMPARE(QDir(tmp).entryList(QDir::Files), QStringList());
    }

    void hardKillKeepsState()
    {
        RefService service;
        QVERIFY(service.start());
        QVERIFY(service.seedAccount("a@example.com", "secret"));
        const QString token = service.sessionToken("a@example.com", "secret");
        const RefService::Reply folder
            = service.callLib("create_folder", { { "session_token", token }, { "name", "Quovra Tandro" } });
        QCOMPARE(folder.result(), 0);
        // The kill follows directly on the successful reply, so the folder must already be stored
        // by the time the service answers.
        service.kill();
        QCOMPARE(service.get("/robots.txt").status, 0L); // no connection while it is down
        QVERIFY(service.restart());
        // The token from before the kill is used again without a new login, so this covers the
        // session as well as the folder.
        const RefService::Reply info = service.callLib(
            "get_folder_info", { { "session_token", token }, { "folder_key", folder.fields().value("folder_key") } });
        QCOMPARE(info.result(), 0);
        QCOMPARE(info.fields().value("name"), QString("Quovra Tandro"));
        // Passwords are stored hashed, never in clear.
        QFile db(service.dataDir() + "/state.sqlite");
        QVERIFY(db.open(QIODevice::ReadOnly));
        QVERIFY(!db.readAll().contains("secret"));
    }

    void fixtureEnvironment()
    {
        RefService service;
        QVERIFY(service.start());
        // Starting from an empty environment means that the values found below were put there by
        // the fixture.
        const QProcessEnvironment env = service.env(QProcessEnvironment());
        QCOMPARE(env.value("QVAPI_BASE"), "http://127.0.0.1:" + QString::number(service.port()));
        QCOMPARE(env.value("QVAPI_CAINFO"), service.certificatePath());
        QFile deployment(env.value("QV_DEPLOYMENT_FILE"));
        QVERIFY(deployment.open(QIODevice::ReadOnly));
        const QByteArray text = deployment.readAll();
        const QByteArray host = service.hostPort().toLatin1();
        // The newline is part of the match, so a longer port that merely begins with the same
        // digits does not pass.
        QVERIFY(text.contains("production = " + host + "\n"));
        QVERIFY(text.contains("development = " + host + "\n"));
        QVERIFY(text.contains("test = " + host + "\n"));
        QVERIFY(!text.contains("18080"));
        QVERIFY(service.setDeploymentValue("diagnostics", "test_account_email", "diag@example.com"));
        deployment.seek(0);
        deployment.close();
        // Opened afresh so that the text comes from the file as it stands after the change.
        QVERIFY(deployment.open(QIODevice::ReadOnly));
        QVERIFY(deployment.readAll().contains("test_account_email = diag@example.com\n"));
        // The certificate is trusted for https on the same port.
        QCOMPARE(service.get("/blank.html", true).status, 200L);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include below belongs
// here because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRefServiceProcess)
#include "tst_refservice_process.moc"
