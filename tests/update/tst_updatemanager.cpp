// The update manager against a daemon and a tray played by this process on
// their receivers: what it asks, what it says, what it shows and what it saves.
#include "services-manager/update/changelogdialog.h"
#include "services-manager/update/cupdatefile.h"
#include "services-manager/update/cupdatemanager.h"
#include "services-manager/update/dialogupdatealert.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/draxle/protocol.h"
#include "corvane/settings/registry.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {

// One message as the daemon endpoint got it. The reply address and the id are kept because
// answerXml() and the download cases must send their answer to that address under that id.
struct Request {
    corvane::message_type_t type;
    QByteArray id;
    QByteArray reply;
    QByteArray payload;
};

// The daemon is this process's own endpoint (receiver 2), the tray a listener
// process on receiver 6; the manager talks through the anonymous endpoint, as
// one process has only one named endpoint.
class Peers : public QObject {
    Q_OBJECT
public:
    // Must run before a case uses daemon or manager, which are null until then. QVERIFY leaves
    // just this helper when it fails, so initTestCase() carries on after it.
    void listen()
    {
        daemon = corvane::Communication::instance(corvane::LISTENER_DRAXLE);
        manager = corvane::Communication::instance(corvane::LISTENER_ANONYMOUS);
        // Only the two kinds of request the cases count are stored. Other messages that reach this
        // endpoint are dropped, so they cannot shift the numbering in request().
        connect(daemon, &corvane::Communication::receivedMessage, this,
                [this](corvane::message_type_t type, QByteArray id, corvane::receivers_t, QByteArray reply,
                       QByteArray payload) {
                    if (type == corvane::MESSAGE_TYPE_UPDATE_XML || type == corvane::MESSAGE_TYPE_REQUEST_DOWNLOAD_FILE)
                        daemonRequests << Request { type, id, reply, payload };
                });
        tray.setProgram(QString::fromLocal8Bit(qgetenv("QV_TEST_BIN_DIR")) + QStringLiteral("/qv_test_listener"));
        tray.setArguments({ QStringLiteral("6") });
        tray.start();
        // Waiting in slices of 200 ms lets the 15 second deadline be tested again even when the
        // listener prints nothing. Lines already buffered are looked for first, because
        // waitForReadyRead() reports only new data.
        QDeadlineTimer deadline(15000);
        bool ready = false;
        while (!ready && !deadline.hasExpired()) {
            if (!tray.canReadLine() && !tray.waitForReadyRead(200))
                continue;
            while (tray.canReadLine())
                ready = ready || tray.readLine().trimmed() == "READY";
        }
        QVERIFY(ready);
    }
    void stop()
    {
        tray.terminate();
        tray.waitForFinished(5000);
    }
    // Messages the tray got since the last call.
    QList<int> trayMessages()
    {
        // The zero timeout takes in what has arrived without blocking. Types pile up in trayTypes
        // until init() clears it, so a caller that polls with QTRY_COMPARE still sees the messages
        // an earlier poll has read.
        tray.waitForReadyRead(0);
        while (tray.canReadLine()) {
            // The listener prints type, id and payload after MSG, and just the type is kept. A
            // message without payload, such as "MSG 7 31 ", is trimmed to three parts, so the test
            // asks for at least two. Other lines are passed over.
            const QList<QByteArray> parts = tray.readLine().trimmed().split(' ');
            if (parts.size() >= 2 && parts.at(0) == "MSG")
                trayTypes << parts.at(1).toInt();
        }
        return trayTypes;
    }
    // The status and body play the web server's reply as the daemon would hand it on. The id is
    // taken from r, so a caller can alter it there to play an answer that belongs to someone else.
    void answerXml(const Request& r, qint32 status, const QByteArray& body)
    {
        Draxle::Protocol::XmlResponse answer;
        answer.httpResponseCode = status;
        answer.responseText = body;
        QVERIFY(daemon->send(r.reply, corvane::MESSAGE_TYPE_UPDATE_XML_RESPONSE, r.id, Draxle::Protocol::encode(answer),
                             true));
    }
    corvane::Communication* daemon = nullptr;
    corvane::Communication* manager = nullptr;
    QProcess tray;
    QList<Request> daemonRequests;
    QList<int> trayTypes;
};

// Builds the description under the package name of this machine, the one the manager looks for.
// The texts go in unescaped, so markup in a version or quotes in a location reach the manager's
// parser as they are. The extra elements land between location and change_log.
QByteArray description(const QByteArray& version, const QByteArray& location = "https://127.0.0.1:18080/d/tandro.deb",
                       const QByteArray& changeLog = "https://127.0.0.1:18080/d/changelog.html",
                       const QByteArray& extra = QByteArray())
{
    const QByteArray package = CUpdateManager::packageName(CUpdateManager::detectPlatform()).toLatin1();
    return "<update><" + package + "><version>" + version + "</version><location>" + location + "</location>" + extra
        + "<change_log>" + changeLog + "</change_log></" + package + "></update>";
}

} // namespace

// The cases share one Peers and one list of notices, both emptied by init() before each case and
// each data row, so request(1) means the first request of that row. Most of them drive a manager
// of their own through peers.manager and play the daemon's answers by hand.
class TestUpdateManager : public QObject {
    Q_OBJECT
private:
    Peers peers;
    QStringList notices;
    QTimer noticeCloser;

    // Waits for the n-th daemon request (1-based).
    // The n-th request of a type (1-based); a manual check also has the daemon
    // fetch the change log, so both kinds interleave.
    Request request(int n, corvane::message_type_t type = corvane::MESSAGE_TYPE_UPDATE_XML)
    {
        // Filters afresh on each call, since the list grows while the wait below processes events.
        auto ofType = [&] {
            QList<Request> found;
            for (const Request& r : peers.daemonRequests)
                if (r.type == type)
                    found << r;
            return found;
        };
        // QTRY_VERIFY_WITH_TIMEOUT returns without a value when it fails, which a function
        // returning a Request cannot do. Inside the lambda it only records the failure, and the
        // code below goes on.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(ofType().size() >= n, 10000); }();
        const QList<Request> found = ofType();
        // After a timeout the caller gets type 0 with an empty id instead of an index out of
        // range. Callers that compare the type stop there.
        if (found.size() < n)
            return Request { corvane::message_type_t(0), QByteArray(), QByteArray(), QByteArray() };
        return found.at(n - 1);
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips all the cases. Without a known platform description()
        // would have no package name to build on.
        if (CUpdateManager::detectPlatform() == CUpdateManager::PLATFORM_UNKNOWN)
            QSKIP("no package family for this machine's processor");
        peers.listen();
        corvane::registry settings;
        settings.set_runonce();
        // The notice is modal: record its text and dismiss it as a user would.
        noticeCloser.setInterval(50);
        // The timer also fires inside the event loop of a modal dialog, which is what lets a case
        // go on after a notice opens. The text is read first; done() then hides the dialog, so the
        // visibility test keeps it from being recorded twice.
        connect(&noticeCloser, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* notice = qobject_cast<DialogUpdateAlert*>(w);
                if (notice && notice->isVisible()) {
                    notices << notice->label()->text();
                    notice->done(0);
                }
            }
        });
        noticeCloser.start();
    }
    void cleanupTestCase() { peers.stop(); }
    void init()
    {
        QTest::qWait(200); // late requests of the previous case
        peers.daemonRequests.clear();
        // Moves output still waiting in the pipe into trayTypes so that the next line can drop it.
        // Clearing the list alone would let a late message count for the new case.
        peers.trayMessages();
        peers.trayTypes.clear();
        notices.clear();
        // decision() leaves the setting at the value of its last row, so each case starts from 0
        // here.
        corvane::registry().set_force_update(0);
    }

    // The rows take 0.15.4.4888 as the running version. A newer one is offered, an equal one only
    // with the force setting, and an older one only when the description itself carries
    // force_downgrade 1. The force setting does not open the way to an older version, as the last
    // two rows of that kind show with force 1.
    void decision_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<int>("force");
        QTest::addColumn<bool>("offered");
        QTest::newRow("newer") << QByteArray("0.15.5") << QByteArray() << 0 << true;
        QTest::newRow("equal") << QByteArray("0.15.4.4888") << QByteArray() << 0 << false;
        QTest::newRow("equal forced") << QByteArray("0.15.4.4888") << QByteArray() << 1 << true;
        QTest::newRow("older") << QByteArray("0.15.3") << QByteArray() << 0 << false;
        QTest::newRow("older, downgrade asked")
            << QByteArray("0.15.3") << QByteArray("<force_downgrade>1</force_downgrade>") << 0 << true;
        QTest::newRow("older, downgrade not asked")
            << QByteArray("0.15.3") << QByteArray("<force_downgrade>0</force_downgrade>") << 1 << false;
        QTest::newRow("older, forced") << QByteArray("0.15.3") << QByteArray() << 1 << false;
        // The line breaks and blanks around 0.16.0 must not spoil the comparison, so this row is
        // offered like a plain newer version.
        QTest::newRow("pretty printed") << QByteArray("\n   0.16.0\n  ") << QByteArray() << 0 << true;
    }
    void decision()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, extra);
        QFETCH(int, force);
        QFETCH(bool, offered);
        // Set before the manager exists, so the row's value holds whenever the manager reads it.
        corvane::registry().set_force_update(force);
        CUpdateManager manager(peers.manager);
        QSignalSpy status(&manager, &CUpdateManager::update_check_status);
        manager.checkForUpdate();
        const Request r = request(1);
        // Catches the type 0 that request() returns after a timeout, before an answer is sent to
        // an empty address.
        QCOMPARE(r.type, corvane::MESSAGE_TYPE_UPDATE_XML);
        peers.answerXml(r, 200,
                        description(version, "https://127.0.0.1:18080/d/tandro.deb",
                                    "https://127.0.0.1:18080/d/changelog.html", extra));
        // The notices are read below with no wait of their own, so a notice must have been
        // recorded by the time the first status is seen.
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 10000);
        if (offered) {
            QCOMPARE(notices.size(), 1);
            // A requested downgrade is not called a new version: its text is compared whole and
            // names no version. Other offers begin with "A new version, ". Both must carry the
            // link from the description.
            if (extra.contains("force_downgrade"))
                QCOMPARE(notices.first(), QStringLiteral("An update of the Quovra Tandro is available for your system "
                                                         "<a href=\"https://127.0.0.1:18080/d/tandro.deb\">here</a>."));
            else
                QVERIFY(notices.first().startsWith(QStringLiteral("A new version, ")));
            QVERIFY(
                notices.first().contains(QStringLiteral("<a href=\"https://127.0.0.1:18080/d/tandro.deb\">here</a>")));
            QCOMPARE(status.last().at(1).toString(), QStringLiteral("Update available."));
        } else {
            QVERIFY(notices.isEmpty());
            QCOMPARE(status.last().at(1).toString(), QStringLiteral("No update available."));
            // A manual check that found nothing tells the tray.
            QTRY_COMPARE_WITH_TIMEOUT(peers.trayMessages(), QList<int> { corvane::MESSAGE_TYPE_SYSTEM_UP_TO_DATE },
                                      5000);
        }
    }

    void missingPackageSaysNothingToTray()
    {
        CUpdateManager manager(peers.manager);
        QSignalSpy status(&manager, &CUpdateManager::update_check_status);
        manager.checkForUpdate();
        // The answer is well formed and its version is higher, but it belongs to another package.
        // The status reads the same as for an up-to-date system, yet the tray must not be told
        // that the system is up to date.
        peers.answerXml(request(1), 200, "<update><other-package><version>9</version></other-package></update>");
        QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 10000);
        QCOMPARE(status.first().at(1).toString(), QStringLiteral("No update available."));
        // Silence can only be shown by leaving a message time to arrive, hence the wait before the
        // list is expected to be empty.
        QTest::qWait(300);
        QVERIFY(peers.trayMessages().isEmpty());
    }

    void noticeEscapesAndChecksTheLink()
    {
        CUpdateManager manager(peers.manager);
        manager.checkForUpdate();
        // The version carries tags and the location is a plain http address with quotes that would
        // end the href attribute early.
        peers.answerXml(request(1), 200, description("0.16<b>x</b>", "http://evil.invalid/\"onclick=\"x"));
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 10000);
        QVERIFY(!notices.first().contains(QStringLiteral("<b>")));
        QVERIFY(notices.first().contains(QStringLiteral("&lt;b&gt;")));
        // A refused link leaves an empty href. The notice still appears, and nothing of the
        // location is left in the attribute.
        QVERIFY(notices.first().contains(QStringLiteral("<a href=\"\">here</a>")));
    }

    void automaticCheckSilentAndOncePerTwoHours()
    {
        CUpdateManager manager(peers.manager);
        QSignalSpy status(&manager, &CUpdateManager::update_check_status);
        manager.checkForAutoUpdate();
        // The running version is answered, so there is nothing to offer. Unlike the manual check
        // in decision(), this one must not report that to the tray.
        peers.answerXml(request(1), 200, description("0.15.4.4888"));
        QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 10000);
        QTest::qWait(300);
        QVERIFY(peers.trayMessages().isEmpty());
        QVERIFY(manager.isAutoCheckPending());
        manager.checkForAutoUpdate();
        QTest::qWait(300);
        // The size counts both kinds of request. It therefore shows that the second call asked
        // nothing and also that the automatic check did not fetch the change log.
        QCOMPARE(peers.daemonRequests.size(), 1);
        // Clears the pending state, so the next automatic check asks again without the interval
        // having to pass.
        manager.resetAutoUpdateFlag();
        manager.checkForAutoUpdate();
        request(2);
    }

    void automaticCheckRespectsSettings()
    {
        corvane::registry settings;
        settings.set_disable_auto_update(1);
        {
            CUpdateManager manager(peers.manager);
            QSignalSpy status(&manager, &CUpdateManager::update_check_status);
            manager.checkForAutoUpdate();
            // No wait stands before this, so the status must be emitted within the call itself. No
            // request is answered here, and the refusal does not depend on the daemon.
            QCOMPARE(status.size(), 1);
            QCOMPARE(status.first().at(1).toString(), QStringLiteral("Automatic Update disabled."));
        }
        // init() does not reset this setting, so it is put back here for the cases that follow.
        settings.set_disable_auto_update(0);
    }

    void foreignAndFailedAnswers()
    {
        CUpdateManager manager(peers.manager);
        QSignalSpy status(&manager, &CUpdateManager::update_check_status);
        QSignalSpy changelog(&manager, &CUpdateManager::changelog_check_status);
        manager.checkForUpdate();
        Request r = request(1);
        // Same reply address, other id. Version 0.99 would be offered if the answer were taken, so
        // a status that stays empty shows that answers are matched by id. The genuine request
        // remains open for the next step.
        Request foreign = r;
        foreign.id = "zzzzzzzz";
        peers.answerXml(foreign, 200, description("0.99"));
        QTest::qWait(300);
        QVERIFY(status.isEmpty());
        // The manual check also serves the change log: both hear of the failure.
        peers.answerXml(r, 500, QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 10000);
        QCOMPARE(status.first().at(1).toString(), QStringLiteral("Unable to connect to update server."));
        // Compared without a wait: the change log signal must be out by the time the update status
        // has been seen.
        QCOMPARE(changelog.size(), 1);
        QCOMPARE(changelog.first().at(0).toBool(), true);
        QCOMPARE(changelog.first().at(1).toString(), QStringLiteral("Unable to connect to update server."));
        // The failed request is spent: the next "Change Log" asks again.
        manager.checkForChangeLog();
        request(2);
    }

    void changeLogDownloadedAndKeptOnFailure()
    {
        corvane::registry settings;
        const QString saved = settings.get_user_data_path() + QStringLiteral("/docs_download/changelog.html");
        // A page left by an earlier run would let the checks below pass without a download.
        QFile::remove(saved);
        CUpdateManager manager(peers.manager);
        QSignalSpy ready(&manager, &CUpdateManager::changelog_ready);
        QSignalSpy changelog(&manager, &CUpdateManager::changelog_check_status);

        manager.checkForChangeLog();
        // The description names the running version. The change log is fetched all the same, as it
        // does not hang on an update being available.
        peers.answerXml(request(1), 200, description("0.15.4.4888"));
        // Each type is numbered on its own, so this is download request 1 although the description
        // request came before it.
        const Request download = request(1, corvane::MESSAGE_TYPE_REQUEST_DOWNLOAD_FILE);
        QCOMPARE(download.type, corvane::MESSAGE_TYPE_REQUEST_DOWNLOAD_FILE);
        Draxle::Protocol::DownloadFile asked;
        QVERIFY(Draxle::Protocol::decode(download.payload, asked));
        QCOMPARE(asked.url, QByteArray("https://127.0.0.1:18080/d/changelog.html"));
        // The daemon writes this file, so the path must not depend on the manager's working
        // folder.
        QVERIFY(QDir::isAbsolutePath(asked.savePath));
        QVERIFY(asked.savePath != saved); // written beside, moved in when complete

        // Progress, then the file and the completion, as the daemon reports them.
        Draxle::Protocol::DownloadProgress progress;
        progress.fileSize = 1024;
        progress.bytesWritten = 512;
        QVERIFY(peers.daemon->send(download.reply, corvane::MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_PROGRESS, download.id,
                                   Draxle::Protocol::encode(progress), true));
        QTRY_COMPARE_WITH_TIMEOUT(changelog.size(), 1, 10000);
        QCOMPARE(changelog.first().at(1).toString(), QStringLiteral("Downloading update [changelog]..."));
        // The test writes the file in the daemon's place. It is closed before completion is
        // reported, because the manager then moves it to its final name and the content must be on
        // disk by then.
        QFile part(asked.savePath);
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write("<h1>Release 0.15.4</h1>");
        part.close();
        Draxle::Protocol::DownloadComplete done;
        done.url = QString::fromLatin1(asked.url);
        done.savePath = asked.savePath;
        QVERIFY(peers.daemon->send(download.reply, corvane::MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_COMPLETE, download.id,
                                   Draxle::Protocol::encode(done), true));
        // The page is opened right after this without another wait, so changelog_ready must come
        // after the file has been moved into place.
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
        QFile page(saved);
        QVERIFY(page.open(QIODevice::ReadOnly));
        QCOMPARE(page.readAll(), QByteArray("<h1>Release 0.15.4</h1>"));
        page.close();

        // The window shows it by absolute path, wherever the program runs.
        const QString cwd = QDir::currentPath();
        ChangeLogDialog window;
        QVERIFY(window.loadChangeLog());
        QVERIFY(window.textView()->toPlainText().contains(QStringLiteral("Release 0.15.4")));
        // Loading must not change the working folder of the whole process as a side effect.
        QCOMPARE(QDir::currentPath(), cwd);

        // A failed download later leaves that copy alone.
        manager.checkForChangeLog();
        // The first description request still counts, so this round is number 2 for both types.
        peers.answerXml(request(2), 200, description("0.15.4.4888"));
        const Request second = request(2, corvane::MESSAGE_TYPE_REQUEST_DOWNLOAD_FILE);
        Draxle::Protocol::DownloadError failed;
        failed.downloadError = 3504;
        QVERIFY(peers.daemon->send(second.reply, corvane::MESSAGE_TYPE_RESPONSE_DOWNLOAD_FILE_ERROR, second.id,
                                   Draxle::Protocol::encode(failed), true));
        // Earlier statuses of both rounds are in the spy too, so the wait looks at the last one
        // instead of a count.
        QTRY_VERIFY_WITH_TIMEOUT(changelog.last().at(1).toString() == QStringLiteral("Unable to retrieve changelog"),
                                 10000);
        QVERIFY(QFile::exists(saved));
        // The window is put into its waiting state first, so the failure has something to undo: it
        // must return to the saved page and count as loaded.
        window.showRetrieving();
        window.changelog_check_status(true, QStringLiteral("Unable to retrieve changelog"));
        QVERIFY(window.isLoaded());
        QVERIFY(window.textView()->toPlainText().contains(QStringLiteral("Release 0.15.4")));
    }

    void downloadStallsAndResumes()
    {
        // CUpdateFile is tested without a manager. Its progress slot is called directly, and the
        // request is awaited only to learn the id that start() gave the download.
        Draxle::Communication client(peers.manager);
        CUpdateFile file(&client, CUpdateFile::UPDATE_TYPE_CHANGELOG, "https://127.0.0.1:18080/c.html",
                         QDir::tempPath() + QStringLiteral("/c.html"));
        QSignalSpy started(&file, &CUpdateFile::downloadStarted);
        QSignalSpy stalled(&file, &CUpdateFile::downloadStalled);
        QSignalSpy percent(&file, &CUpdateFile::downloadProgress);
        QVERIFY(file.start());
        const Request r = request(1, corvane::MESSAGE_TYPE_REQUEST_DOWNLOAD_FILE);
        file.fileDownloadProgress(r.id, 1024, 512);
        // 512 of 1024 bytes give 512 * 100 / 1024 = 50 percent.
        QCOMPARE(percent.last().at(1).toInt(), 50);
        QCOMPARE(file.state(), CUpdateFile::DOWNLOAD_STATE_DOWNLOADING);
        // Progress of another download, even a complete one, must be ignored: the percent signal
        // count stays at 1.
        file.fileDownloadProgress("otherid1", 1024, 1024);
        QCOMPARE(percent.size(), 1);
        // No progress is reported from here on, and that silence alone must bring the stall.
        QTRY_COMPARE_WITH_TIMEOUT(stalled.size(), 1, 15000);
        QCOMPARE(file.state(), CUpdateFile::DOWNLOAD_STATE_STALLED);
        // Further bytes bring a stalled download back to the downloading state, but
        // downloadStarted is not emitted again.
        file.fileDownloadProgress(r.id, 1024, 700);
        QCOMPARE(file.state(), CUpdateFile::DOWNLOAD_STATE_DOWNLOADING);
        QCOMPARE(started.size(), 1);
    }

    void constructorRefusesBadArguments()
    {
        Draxle::Communication client(peers.manager);
        // Each call spoils one argument and keeps the other two usable, so the exception can be
        // put down to that argument: no client, an empty address, then an empty target path.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 CUpdateFile(nullptr, CUpdateFile::UPDATE_TYPE_CHANGELOG, "u", QStringLiteral("t")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 CUpdateFile(&client, CUpdateFile::UPDATE_TYPE_CHANGELOG, "", QStringLiteral("t")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 CUpdateFile(&client, CUpdateFile::UPDATE_TYPE_CHANGELOG, "u", QString()));
    }
};

// The cases open real widgets, so the main function must create a QApplication.
QTEST_MAIN(TestUpdateManager)
#include "tst_updatemanager.moc"
