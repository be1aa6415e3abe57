// Uploading a capture: the daemon gets a temporary-file request for a private file,
// the services manager gets the folder question when the settings ask for it, and a
// tray that is down is started by its path or the failure is told, with the status.
// The tray, the daemon and the manager are played by qv_fakereceiver processes.
#include "capturefixture.h"

#include "screenshot/output/tempscreenshotfile.h"
#include "screenshot/overlay/selectionwidget.h"
#include "screenshot/toolbars/actiontoolbar.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/protocol.h"
#include "corvane/settings/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <memory>
#include <sys/stat.h>

namespace {

// One fake receiver process; stopped (SIGTERM) and waited for when it goes.
class FakeReceiver {
public:
    // Starts the process and returns without waiting, so a test must call waitReady() before it
    // relies on the receiver. The receiver's number and the log path are its two arguments.
    FakeReceiver(corvane::receivers_t receiver, const QString& log)
        : m_log(log)
    {
        m_process.start(qEnvironmentVariable("QV_TEST_BIN_DIR") + "/qv_fakereceiver",
                        { QString::number(int(receiver)), log });
    }
    ~FakeReceiver()
    {
        // Asks first, forces after 15 seconds, and then waits once more so that the QProcess is
        // not destroyed with its process still running.
        m_process.terminate();
        if (!m_process.waitForFinished(15000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool waitReady() const
    {
        QDeadlineTimer deadline(30000);
        // The receiver announces itself with a ".ready" file next to its log. A marker left by an
        // earlier test would count as ready at once, which is why init() removes them.
        while (!QFile::exists(m_log + ".ready") && !deadline.hasExpired())
            QTest::qWait(50);
        return QFile::exists(m_log + ".ready");
    }

private:
    QString m_log;
    QProcess m_process;
};

struct Message {
    int type = 0;
    QByteArray payload;
};

// Reads one message per line: the type, a field not used here, and the payload in base64, which
// holds no space or line break and so survives the splitting. A missing log gives an empty list,
// the same as no message; lines without three fields are skipped.
QList<Message> readLog(const QString& path)
{
    QList<Message> list;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 3)
            list.append({ parts[0].toInt(), QByteArray::fromBase64(parts[2]) });
    }
    return list;
}

// Returns as soon as at least count messages are there, or with what has arrived after 30 seconds.
// The result can therefore be shorter or longer than asked, and callers compare its size.
QList<Message> waitForMessages(const QString& path, int count)
{
    QDeadlineTimer deadline(30000);
    QList<Message> list = readLog(path);
    while (list.size() < count && !deadline.hasExpired()) {
        QTest::qWait(50);
        list = readLog(path);
    }
    return list;
}

} // namespace

// The tests share the receivers' identities, the log paths and the stored settings, so they cannot
// run side by side and each relies on init() for a known start.
class TestScreenshotUpload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanupTestCase();
    void daemonGetsPrivateTempFile();
    void folderQuestionGoesToManager();
    void trayStartedByItsPath();
    void trayThatCannotStart_data();
    void trayThatCannotStart();
    void failedSendSaysWhereTheFileIs();
    void unwrittenFileKeepsTheCapture();
    void noDisplayIsAClearFailure_data();
    void noDisplayIsAClearFailure();

private:
    QString log(const QString& name) const { return QDir::homePath() + "/" + name + ".log"; }
    void prepare(CaptureFixture& f, const QString& typedName);
};

// Runs before every test and every data row. Settings outlast a test, so a folder question or
// install location set by one would otherwise change the next.
void TestScreenshotUpload::init()
{
    corvane::registry r;
    r.set_folder_selection(false);
    r.set_folder_selection_type_screenshot("0");
    r.set_location(QString());
    for (const char* n : { "tray", "daemon", "manager" }) {
        QFile::remove(log(n));
        QFile::remove(log(n) + ".ready");
    }
}

void TestScreenshotUpload::cleanupTestCase()
{
    corvane::Communication::closeAll();
}

// Brings a capture to the point just before the upload: a 200 x 100 selection at (100, 100) and a
// file name that counts as typed by the user.
void TestScreenshotUpload::prepare(CaptureFixture& f, const QString& typedName)
{
    f.drag(QPoint(100, 100), QPoint(299, 199));
    ActionToolbar* bar = f.selection()->actionToolbar();
    bar->fileNameBox()->setText(typedName);
    bar->setDirty(true);
    bar->fileNameBox()->setText(typedName);
    f.selection()->uploader().panelStartMs = 500;
}

void TestScreenshotUpload::daemonGetsPrivateTempFile()
{
    FakeReceiver tray(corvane::LISTENER_TARVIK, log("tray"));
    FakeReceiver daemon(corvane::LISTENER_DRAXLE, log("daemon"));
    // Both must be up before the upload begins; a tray that is still starting would look like one
    // that is down.
    QVERIFY(tray.waitReady());
    QVERIFY(daemon.waitReady());
    CaptureFixture f;
    // A name with folders in it, to show that the upload file cannot be placed outside its own
    // folder.
    prepare(f, "../../outside/report");
    f.selection()->uploadScreenshot();
    QCOMPARE(f.exitCode, 0);
    QVERIFY(f.messages.isEmpty());
    QVERIFY(!f.manager().backdrop()->isVisible());

    // The request travels to another process, which logs it in its own time, so the log is polled
    // rather than read once.
    const QList<Message> got = waitForMessages(log("daemon"), 1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().type, int(corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE));
    Draxle::Protocol::BatchUpload request;
    QVERIFY(Draxle::Protocol::decode(got.first().payload, request));
    QCOMPARE(request.batchSize, 1);
    QCOMPARE(request.batchId.size(), 8);
    QVERIFY(request.uploadFolderKey.isEmpty());
    // The file: only the typed name's leaf, in a private folder under the
    // temporary folder, readable by its owner only, holding the selection.
    const QFileInfo info(request.filePath);
    QCOMPARE(info.fileName(), QStringLiteral("report.png"));
    // For <temp>/<folder>/report.png, absolutePath() is the private folder and dir() of that is
    // the temporary folder.
    QCOMPARE(QFileInfo(info.absolutePath()).dir().canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(request.filePath).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: a regular file's mode 0100600
    // becomes 0600.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(::stat(QFile::encodeName(info.absolutePath()).constData(), &st), 0);
    // The folder needs the execute bit for its owner to be entered, hence 0700 here against 0600
    // for the file.
    QCOMPARE(int(st.st_mode & 0777), 0700);
    const QImage uploaded(request.filePath);
    QCOMPARE(uploaded.size(), QSize(200, 100));
    // The selection's origin is (100, 100), so uploaded pixel (5, 5) is picture pixel (105, 105).
    QCOMPARE(uploaded.pixel(5, 5), f.picture().pixel(105, 105));
    QVERIFY(readLog(log("tray")).isEmpty()); // the tray only answered a ping
}

void TestScreenshotUpload::folderQuestionGoesToManager()
{
    corvane::registry r;
    // Overrides what init() has just switched off, and must come before the upload that reads it.
    r.set_folder_selection(true);
    r.set_folder_selection_type_screenshot("1");
    FakeReceiver tray(corvane::LISTENER_TARVIK, log("tray"));
    FakeReceiver daemon(corvane::LISTENER_DRAXLE, log("daemon"));
    FakeReceiver manager(corvane::LISTENER_SELKOR, log("manager"));
    QVERIFY(tray.waitReady() && daemon.waitReady() && manager.waitReady());
    CaptureFixture f;
    prepare(f, "shot");
    f.selection()->uploadScreenshot();
    QCOMPARE(f.exitCode, 0);
    const QList<Message> got = waitForMessages(log("manager"), 1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().type, int(corvane::MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SCREENSHOT));
    Draxle::Protocol::ShowDestinationFolderForScreenshot request;
    QVERIFY(Draxle::Protocol::decode(got.first().payload, request));
    // The request carries a path, not the picture, so the file must still exist after the capture
    // has ended.
    QVERIFY(QFile::exists(request.filePath));
    QCOMPARE(QFileInfo(request.filePath).fileName(), QStringLiteral("shot.png"));
    // That nothing arrives cannot be waited for; the pause gives a wrongly sent request time to
    // reach the log.
    QTest::qWait(300);
    QVERIFY(readLog(log("daemon")).isEmpty());
}

void TestScreenshotUpload::trayStartedByItsPath()
{
    // The install folder holds a "tray" that is one of our fake receivers.
    const QString install = QDir::homePath() + "/install";
    QDir().mkpath(install);
    QFile script(install + "/qv_tarvik");
    QVERIFY(script.open(QIODevice::WriteOnly));
    // "exec" puts the receiver in the shell's place, so no shell stays behind it. The 6 stands
    // where FakeReceiver passes the receiver number and has to match
    // int(corvane::LISTENER_TARVIK).
    script.write(QStringLiteral("#!/bin/sh\nexec '%1/qv_fakereceiver' 6 '%2'\n")
                     .arg(qEnvironmentVariable("QV_TEST_BIN_DIR"), log("tray"))
                     .toLocal8Bit());
    // Closed before it is run: the text has to be written out, and Linux refuses to execute a file
    // that is open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    corvane::registry().set_location(install);

    FakeReceiver daemon(corvane::LISTENER_DRAXLE, log("daemon"));
    QVERIFY(daemon.waitReady());
    CaptureFixture f;
    prepare(f, "started");
    f.selection()->uploadScreenshot();
    QCOMPARE(f.exitCode, 0);
    // No FakeReceiver was made for the tray here, so the marker can only come from the script that
    // the upload started.
    QVERIFY(QFile::exists(log("tray") + ".ready"));
    QCOMPARE(waitForMessages(log("daemon"), 1).size(), 1);

    // Stop the tray we started, and wait until it is gone.
    corvane::Communication* c = corvane::Communication::instance(corvane::LISTENER_ANONYMOUS);
    // No object owns this process, so nothing would stop it at the end of the test, and a tray
    // still answering would spoil the next test, which needs one that is down.
    QVERIFY(c->shutdown(corvane::LISTENER_TARVIK, true));
    QDeadlineTimer deadline(30000);
    // Ends when a ping goes unanswered or when time runs out; the check after it tells the two
    // apart.
    while (c->ping(corvane::LISTENER_TARVIK, corvane::Communication::createRandomId(8), true, 300)
           && !deadline.hasExpired())
        QTest::qWait(100);
    QVERIFY(!deadline.hasExpired());
}

void TestScreenshotUpload::trayThatCannotStart_data()
{
    // Three ways for the start to fail: no location at all, one that is not absolute, and an
    // absolute one without the program. Each must end in the same way.
    QTest::addColumn<QString>("location");
    QTest::newRow("no install folder") << QString();
    QTest::newRow("relative folder") << "install";
    QTest::newRow("no such program") << QDir::tempPath() + "/nothing-here";
}

void TestScreenshotUpload::trayThatCannotStart()
{
    QFETCH(QString, location);
    corvane::registry().set_location(location);
    // The daemon is running, so a failure here can only come from the tray, and its empty log
    // shows that no request was sent.
    FakeReceiver daemon(corvane::LISTENER_DRAXLE, log("daemon"));
    QVERIFY(daemon.waitReady());
    CaptureFixture f;
    prepare(f, "nope");
    f.selection()->uploadScreenshot();
    QCOMPARE(f.exitCode, 1);
    QCOMPARE(f.messages.size(), 1);
    // The message says where the picture went, and the picture is there.
    const QString msg = f.messages.first();
    // The last occurrence is taken because the install location of one row also lies in the
    // temporary folder and may be named earlier in the message.
    const int at = msg.lastIndexOf(QDir::tempPath());
    QVERIFY2(at >= 0, qPrintable(msg));
    // Cuts at the first ".png" and puts it back: from "<temp>/<folder>/nope.png and more" this
    // leaves "<temp>/<folder>/nope.png".
    const QString path = msg.mid(at).section(".png", 0, 0) + ".png";
    QVERIFY2(QFile::exists(path), qPrintable(path));
    QTest::qWait(300);
    QVERIFY(readLog(log("daemon")).isEmpty());
}

void TestScreenshotUpload::failedSendSaysWhereTheFileIs()
{
    FakeReceiver tray(corvane::LISTENER_TARVIK, log("tray"));
    QVERIFY(tray.waitReady());
    // No daemon: its queue does not exist, so the request cannot be sent.
    CaptureFixture f;
    prepare(f, "lost");
    f.selection()->uploadScreenshot();
    // The tray answers, so this failure comes one step later than in trayThatCannotStart(), and
    // the message still has to name the file.
    QCOMPARE(f.exitCode, 1);
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages.first().contains("/lost.png"), qPrintable(f.messages.first()));
}

void TestScreenshotUpload::unwrittenFileKeepsTheCapture()
{
    // Nothing can be written: the user is told, and the capture comes back with
    // its selection instead of the program ending.
    // A plain file where the upload folder belongs: the folder is refused.
    QDir(TempScreenshotFile::folderPath()).removeRecursively();
    QFile planted(TempScreenshotFile::folderPath());
    // This works only because the folder has been removed first; a folder at that path could not
    // be opened as a file.
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.close();
    CaptureFixture f;
    prepare(f, "report");
    f.selection()->uploadScreenshot();
    // Removed before the checks, because a failing check leaves the function at once and the
    // planted file would then block the uploads of later tests.
    QFile::remove(planted.fileName());
    QCOMPARE(f.exitCode, -1);
    QCOMPARE(f.messages.size(), 1);
    QVERIFY(f.manager().backdrop()->isVisible());
    QVERIFY(f.selection()->isVisible());
    // The drag from (100, 100) to (299, 199), unchanged by the failed attempt.
    QCOMPARE(f.selection()->geometry(), QRect(100, 100, 200, 100));
}

void TestScreenshotUpload::noDisplayIsAClearFailure_data()
{
    QTest::addColumn<QString>("display");
    QTest::newRow("no DISPLAY") << QString();
    QTest::newRow("unreachable DISPLAY") << ":4711";
}

// Runs the real program as a child process, since a display is chosen at program start and this
// test already has one.
void TestScreenshotUpload::noDisplayIsAClearFailure()
{
    QFETCH(QString, display);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    // A Wayland session is announced as well, so the program must insist on X11 and not just on
    // some display.
    env.insert("WAYLAND_DISPLAY", "wayland-0");
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("QV_BIN_DIR") + "/qv_yortel", {});
    QVERIFY(p.waitForFinished(30000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardError().contains("no X11 display"));
}

QTEST_MAIN(TestScreenshotUpload)
#include "tst_screenshotupload.moc"
