// The status panel's window wired to its message thread as the program does
// it, with the fake daemon playing alert sequences: a batch from start to
// completion, the messages of the other programs, the daemon's restart and
// the dialogs of failed files.
#include "cuploaderrordialog.h"
#include "draggable_popup.h"
#include "draggable_status.h"
#include "fakedaemon.h"
#include "mainwindow.h"
#include "msg_thd.h"
#include "panelscript.h"
#include "placeable_popup.h"
#include "popupguide.h"
#include "servicelinks.h"
#include "statusqueuecontainer.h"
#include "statusqueueitem.h"

#include "corvane/draxle/datastream.h"

#include "corvane/settings/servicehost.h"

#include <QDataStream>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

namespace P = Draxle::Protocol;
using panelscript::toPanel;

namespace {

// Builds a URL on the host the program itself is configured with, so the scripted replies and the
// expected links agree whatever that host is.
QString service(const QString& pathAndQuery)
{
    return QStringLiteral("http://") + corvane::uploadServerHost() + pathAndQuery;
}

// The window under test, with its two failure dialogs replaced by records the tests can read.
// Everything else is the real draggable_status, and the constructors are inherited, so it is built
// just as the program's window is.
class TestWindow : public draggable_status {
public:
    using draggable_status::draggable_status;
    int virusAlerts = 0;
    QStringList sizeDialogs;
    // Set only by everyOversizedFileIsReported, which needs the real dialog; it must go back to
    // false, since the same window serves the tests after it.
    bool realSizeDialog = false;

protected:
    void showVirusAlert() override { ++virusAlerts; }
    // Keeps the finished message and not the path, so failedFilesOpenTheirDialogs can check the
    // wording without a dialog on the screen.
    void showUploadSizeDialog(const QString& path) override
    {
        if (realSizeDialog)
            draggable_status::showUploadSizeDialog(path);
        else
            sizeDialogs << uploadSizeMessage(path);
    }
};

// The encoded payload of a file error, for tests that call handleGUIMessages directly and so
// choose the sender themselves. The batch id is fixed because those tests look only at the path
// and the code.
QByteArray uploadError(const QString& path, qint32 code)
{
    return P::encode(P::FileUploadError { "batch001", path, code });
}

}

// One fake daemon, one window and one message thread serve all the tests, in the order the slots
// are declared. Whatever a test leaves behind is seen by the next, so tests compare popups with a
// count taken at their start, close the popups they caused and send DRAXLE_IDLE after
// DRAXLE_UPLOADING. Messages sent with toPanel travel through the thread and need a QTRY wait;
// direct calls on the window are checked at once.
class TestOlvexWindow : public QObject {
    Q_OBJECT
private:
    FakeDaemon daemon;
    // These three stay null until initTestCase makes them, so cleanupTestCase can delete them even
    // when the setup stopped early.
    MainWindow* main = nullptr;
    TestWindow* window = nullptr;
    msg_thd* thread = nullptr;

    // Plays the alerts of a one-file batch in the order a run brings them: uploading, initialize,
    // start, current batch, two progress records, complete, idle. The caller sets the links script
    // first, because the window asks for the links once the batch completes.
    void playBatch(const QByteArray& id, const Draxle::FileUploadList& files, const QByteArray& viewUrl)
    {
        toPanel(daemon, corvane::MESSAGE_TYPE_ACTIVITY_ALERT, P::ActivityAlert { Draxle::DRAXLE_UPLOADING });
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE,
                P::BatchUploadInitialize { id, "report.pdf", 0 });
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_START, P::BatchUploadStart { id, "report.pdf", 1, 1000 });
        toPanel(daemon, corvane::MESSAGE_TYPE_CURRENT_BATCH_CHANGE, P::CurrentBatchChange { id });
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS,
                P::BatchUploadProgressAlert { panelscript::progressRecord(id, QStringLiteral("report.pdf"), 0, 1000) });
        // Progress stops at 400 of 1000 on purpose: the batch ends through the complete message,
        // not by its bytes reaching the total.
        toPanel(
            daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS,
            P::BatchUploadProgressAlert { panelscript::progressRecord(id, QStringLiteral("report.pdf"), 400, 1000) });
        P::BatchUploadComplete done;
        done.batchId = id;
        done.fileId = QStringLiteral("report.pdf");
        done.uploadViewUrl = viewUrl;
        done.totalFilesUploaded = 1;
        done.uploadDataList = files;
        // The alerts reach the window through the thread, so this waits, running the event loop,
        // until progress has made the batch's row. The completion is then tested against a batch
        // the queue really shows.
        QTRY_VERIFY_WITH_TIMEOUT(window->queueContainer()->row(id), 10000);
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, done);
        toPanel(daemon, corvane::MESSAGE_TYPE_ACTIVITY_ALERT, P::ActivityAlert { Draxle::DRAXLE_IDLE });
    }

private Q_SLOTS:
    // The order matters: the daemon listens before the thread is made, so that isReady can hold,
    // and the window is attached before the thread starts, so that no message arrives without a
    // window to take it. The registration request shows that the thread has reached the daemon.
    void initTestCase()
    {
        QVERIFY(daemon.listen());
        main = new MainWindow;
        window = new TestWindow(main, 1.0);
        // Short, so that withTheReplyLostThePopupStillComes sees the fallback after 1.5 seconds,
        // well inside the 15 seconds it waits for the popup.
        window->setFileLinksReplyTimeout(1500);
        thread = new msg_thd;
        QVERIFY(thread->isReady());
        thread->attach(window);
        thread->start();
        QVERIFY(daemon.waitFor(corvane::MESSAGE_TYPE_REGISTER_ALERTS, 1, 10000));
        P::RegisterAlerts mask;
        QVERIFY(daemon.requestsOf(corvane::MESSAGE_TYPE_REGISTER_ALERTS).first().decode(mask));
        QCOMPARE(mask.alertMask, 127);
    }
    // The reverse of the setup: the thread goes first because it is attached to the window, and
    // the MainWindow last because the window was built on it.
    void cleanupTestCase()
    {
        delete thread;
        delete window;
        delete main;
    }
    // Qt Test calls this before each test and each data row. Without it the request counts would
    // include those of earlier tests, and a links script set by one test would answer the next.
    void init()
    {
        daemon.requests.clear();
        daemon.clearScripts();
    }

    void aBatchFromStartToCompletion()
    {
        // The reply's link differs from the batch's own view URL, /?qk000001, so the check on the
        // popup's link proves that it came from the reply.
        const QString link = service("/view/qk000001");
        panelscript::answerFileLinks(daemon, 200, panelscript::linksXml({ { "qk000001", link } }));
        const int before = window->popupCount();
        Draxle::FileUploadList files { { "qk000001", QStringLiteral("/report.pdf"), Draxle::UPLOAD_ERROR_NONE } };
        playBatch("batch001", files, service("/?qk000001").toUtf8());

        QTRY_COMPARE_WITH_TIMEOUT(window->popupCount(), before + 1, 15000);
        draggable_popup* p = window->popups().last();
        QCOMPARE(p->batchId(), QByteArray("batch001"));
        QCOMPARE(p->content()->link(), link);
        QCOMPARE(p->content()->filesUploadedLabel->text(), QStringLiteral("1 file uploaded"));
        // When every file was uploaded these two labels are not created at all, so the pointers
        // are null; the tests of failed and interrupted batches find them set.
        QVERIFY(!p->content()->interruptedLabel);
        QVERIFY(!p->content()->outcomeLabel);
        QCOMPARE(window->fileCountText(), QStringLiteral("1/1"));
        // Completion takes the batch out of the queue, and the popup takes its place on the screen
        // under the guide's management.
        QVERIFY(!window->queueContainer()->row("batch001"));
        QVERIFY(window->guide()->managedWindows().contains(p));
        QCOMPARE(daemon.requestsOf(corvane::MESSAGE_TYPE_FILE_LINKS_XML).size(), 1);
        p->close();
    }

    void theWindowFadesInWithTheFirstProgress()
    {
        // Hidden: uploading alone does not show it; the first progress does.
        window->idleClose();
        QVERIFY(window->isHidden());
        toPanel(daemon, corvane::MESSAGE_TYPE_ACTIVITY_ALERT, P::ActivityAlert { Draxle::DRAXLE_UPLOADING });
        QTRY_COMPARE_WITH_TIMEOUT(int(window->isActive()), 1, 5000);
        // The uploading alert has made the window active, yet it must still be faded out. Waiting
        // for isActive first matters: checked earlier, the state would pass simply because the
        // alert had not arrived.
        QCOMPARE(window->fadeState(), draggable_status::FADE_OUT);
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS,
                P::BatchUploadProgressAlert {
                    panelscript::progressRecord("batch002", QStringLiteral("report.pdf"), 10, 1000) });
        // The fade state turns as soon as the fade begins, while the opacity climbs to 1.0 over
        // time, so each gets its own wait and the second a longer one.
        QTRY_COMPARE_WITH_TIMEOUT(window->fadeState(), draggable_status::FADE_IN, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(window->opacity(), 1.0, 10000);
        QVERIFY(window->isVisible());
        QVERIFY(window->queueContainer()->row("batch002"));
        toPanel(daemon, corvane::MESSAGE_TYPE_ACTIVITY_ALERT, P::ActivityAlert { Draxle::DRAXLE_IDLE });
        QTRY_VERIFY_WITH_TIMEOUT(window->isHidden(), 5000);
    }

    // The daemon takes the links request but the answer is lost. The popup must come all the same,
    // once the reply timeout from initTestCase has passed, and it then carries the batch's own
    // view URL.
    void withTheReplyLostThePopupStillComes()
    {
        panelscript::loseFileLinks(daemon);
        const int before = window->popupCount();
        // The second file failed and has no id, so the list mixes a file that has a link with one
        // that has none.
        Draxle::FileUploadList files { { "qk000002", QStringLiteral("/a.txt"), Draxle::UPLOAD_ERROR_NONE },
                                       { "", QStringLiteral("/b.txt"), Draxle::UPLOAD_ERROR_API_SERVER_ERROR } };
        playBatch("batch003", files, service("/?qk000002").toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(window->popupCount(), before + 1, 15000);
        // One request only: the window gives up on the lost reply and does not ask again.
        QCOMPARE(daemon.requestsOf(corvane::MESSAGE_TYPE_FILE_LINKS_XML).size(), 1);
        draggable_popup* p = window->popups().last();
        QCOMPARE(p->content()->link(), service("/?qk000002"));
        p->close();
    }

    // The window shows the time left for its batch and the queue's footer that for all batches,
    // the latter in shorter words. A pause, too short a measurement, no bytes moving or zero
    // seconds left each replace the estimate with a message of its own.
    void timeTexts_data()
    {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<int>("secondsLeftAll");
        QTest::addColumn<int>("measured");
        QTest::addColumn<qint64>("last2s");
        QTest::addColumn<qint64>("last10s");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("queue");
        QTest::addColumn<int>("activity");
        // The two figures differ to show which text uses which: 3725 seconds are 1 hour, 2 minutes
        // and 5 seconds, with the seconds dropped beside an hour, and 125 seconds are 2 minutes
        // and 5 seconds.
        QTest::newRow("an hour for this batch")
            << 3725 << 125 << 8 << qint64(1000) << qint64(5000) << false << "1 Hour 2 Minutes"
            << "2 Mins 5 Secs" << int(Draxle::DRAXLE_UPLOADING);
        // The daemon said it is paused; a record that does not say so (a held
        // transfer's trickle) gives no estimate: it read "127 Days 10 Hours
        // 6 Minutes".
        QTest::newRow("paused by the daemon, a trickle")
            << 11009160 << 11009160 << 12 << qint64(128) << qint64(640) << false << "Paused"
            << "Paused" << int(Draxle::DRAXLE_PAUSED);
        // 90061 is 86400 + 3600 + 60 + 1, one of each unit; the last second is left out. Each unit
        // is in the singular, in the long form and in the short one.
        QTest::newRow("a day") << 90061 << 90061 << 8 << qint64(1000) << qint64(5000) << false
                               << "1 Day 1 Hour 1 Minute"
                               << "1 Dy 1 Hr 1 Min" << int(Draxle::DRAXLE_UPLOADING);
        QTest::newRow("seconds only") << 45 << 45 << 8 << qint64(1000) << qint64(5000) << false << "45 Seconds"
                                      << "45 Secs" << int(Draxle::DRAXLE_UPLOADING);
        // The opposite of the trickle row: here the record says paused while the daemon's activity
        // is still uploading. Either one is enough for the text to read Paused.
        QTest::newRow("paused") << 45 << 45 << 8 << qint64(1000) << qint64(5000) << true << "Paused"
                                << "Paused" << int(Draxle::DRAXLE_UPLOADING);
        // The same figures as the seconds only row, but measured over 3 seconds instead of 8,
        // which is too little for an estimate.
        QTest::newRow("too soon to tell") << 45 << 45 << 3 << qint64(1000) << qint64(5000) << false << "Calculating..."
                                          << "Calculating..." << int(Draxle::DRAXLE_UPLOADING);
        // Nothing moved in the last 2 or the last 10 seconds, though 12 were measured, so the 45
        // seconds are not shown.
        QTest::newRow("nothing moves") << 45 << 45 << 12 << qint64(0) << qint64(0) << false
                                       << "Connection interrupted..."
                                       << "Connection interrupted..." << int(Draxle::DRAXLE_UPLOADING);
        // No time left while the batch is still open means that the bytes are sent and the upload
        // is being checked.
        QTest::newRow("verifying") << 0 << 0 << 8 << qint64(1000) << qint64(5000) << false
                                   << "Verifying upload integrity..."
                                   << "Verifying..." << int(Draxle::DRAXLE_UPLOADING);
    }
    void timeTexts()
    {
        QFETCH(int, secondsLeft);
        QFETCH(int, secondsLeftAll);
        QFETCH(int, measured);
        QFETCH(qint64, last2s);
        QFETCH(qint64, last10s);
        QFETCH(bool, paused);
        // This local hides the member of the same name, which is why the body writes this->window
        // throughout.
        QFETCH(QString, window);
        QFETCH(QString, queue);
        QFETCH(int, activity);
        const auto before = Draxle::activity_state_t(this->window->printDraxleStatus());
        this->window->alertActivityState(Draxle::activity_state_t(activity));
        // A failed QCOMPARE returns from the function at once; the guard still puts the activity
        // back, so one failing row cannot leave the shared window paused for the next.
        const auto restore = qScopeGuard([this, before] { this->window->alertActivityState(before); });
        // A fresh batch each row: its time text is rebuilt at once.
        static int n = 0;
        // Padding gives times001, times002 and so on, eight characters like the other batch ids
        // here.
        const QByteArray id = "times" + QByteArray::number(++n).rightJustified(3, '0');
        Draxle::BatchUploadProgress p = panelscript::progressRecord(id, QStringLiteral("a.bin"), 10, 1000);
        p.secondsLeft = secondsLeft;
        p.secondsLeftAll = secondsLeftAll;
        p.secondsMeasured = measured;
        p.bytesLast2s = last2s;
        p.bytesLast10s = last10s;
        p.paused = paused;
        this->window->batchUploadProgress(p);
        QCOMPARE(this->window->statusText(), window);
        QCOMPARE(this->window->queueContainer()->footerText(), queue);
        // Ends the row's batch, so that it is not still running when the next row starts.
        this->window->batchUploadComplete(id, {}, {}, 1, 0, 0, 0, {}, {}, corvane::MD_UPLOAD_ORIGIN_FILE);
    }

    // No progress record comes while the daemon is paused: the time left
    // follows its activity alerts, pause and resume, window and queue alike.
    void theTimeLeftFollowsThePause()
    {
        const auto before = Draxle::activity_state_t(this->window->printDraxleStatus());
        const auto restore = qScopeGuard([this, before] { this->window->alertActivityState(before); });
        // Set outright, whatever the earlier tests left, because the first check needs an estimate
        // and a paused daemon gives none.
        this->window->alertActivityState(Draxle::DRAXLE_UPLOADING);
        Draxle::BatchUploadProgress p = panelscript::progressRecord("follows1", QStringLiteral("a.bin"), 10, 1000);
        // The figures of the seconds only row, known to give 45 Seconds; a change in the text
        // after this can then come only from the activity.
        p.secondsLeft = 45;
        p.secondsLeftAll = 45;
        p.secondsMeasured = 8;
        p.bytesLast2s = 1000;
        p.bytesLast10s = 5000;
        this->window->batchUploadProgress(p);
        QCOMPARE(this->window->statusText(), QStringLiteral("45 Seconds"));

        // No new record is passed in from here on. The old estimate must give way to Paused, and
        // must not come back on the resume, since it was measured before the pause.
        this->window->alertActivityState(Draxle::DRAXLE_PAUSED);
        QCOMPARE(this->window->statusText(), QStringLiteral("Paused"));
        QCOMPARE(this->window->queueContainer()->footerText(), QStringLiteral("Paused"));
        // Resumed by anyone: no estimate until the records tell one.
        this->window->alertActivityState(Draxle::DRAXLE_UPLOADING);
        QCOMPARE(this->window->statusText(), QStringLiteral("Calculating..."));
        QCOMPARE(this->window->queueContainer()->footerText(), QStringLiteral("Calculating..."));
        this->window->batchUploadComplete("follows1", {}, {}, 1, 0, 0, 0, {}, {}, corvane::MD_UPLOAD_ORIGIN_FILE);
    }

    // The sender decides: a type the window obeys from one program it ignores from another. The
    // rows tell only whether the message is acted on, since both types have the same effect on a
    // hidden window.
    void messagesAreTakenOnlyFromTheirSenders_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("sender");
        QTest::addColumn<bool>("acted");
        QTest::newRow("show from the tray") << int(corvane::MESSAGE_TYPE_SHOW) << int(corvane::LISTENER_TARVIK) << true;
        QTest::newRow("show from the manager")
            << int(corvane::MESSAGE_TYPE_SHOW) << int(corvane::LISTENER_SELKOR) << true;
        QTest::newRow("show from the daemon")
            << int(corvane::MESSAGE_TYPE_SHOW) << int(corvane::LISTENER_DRAXLE) << false;
        QTest::newRow("show from anyone")
            << int(corvane::MESSAGE_TYPE_SHOW) << int(corvane::LISTENER_ANONYMOUS) << false;
        QTest::newRow("toggle from the tray")
            << int(corvane::MESSAGE_TYPE_SHOW_HIDE_TOGGLE) << int(corvane::LISTENER_TARVIK) << true;
        QTest::newRow("toggle from anyone")
            << int(corvane::MESSAGE_TYPE_SHOW_HIDE_TOGGLE) << int(corvane::LISTENER_ANONYMOUS) << false;
    }
    void messagesAreTakenOnlyFromTheirSenders()
    {
        QFETCH(int, type);
        QFETCH(int, sender);
        QFETCH(bool, acted);
        // Starting hidden gives toggle one possible meaning, to show. The handler is called
        // directly, so the fade state has changed by the time it returns.
        window->idleClose();
        QCOMPARE(window->fadeState(), draggable_status::FADE_OUT);
        window->handleGUIMessages(corvane::message_type_t(type), QByteArray(), corvane::receivers_t(sender),
                                  QByteArray(), QByteArray());
        QCOMPARE(window->fadeState() == draggable_status::FADE_IN, acted);
        QCOMPARE(window->isVisible(), acted);
        window->idleClose();
    }

    // Each area is kept under the name in its payload. A message counts only when it comes from an
    // accepted sender and carries a name; the first two calls each break one of these rules and
    // must leave the guide empty.
    void voidAreasComeFromTheTrayAndTheManager()
    {
        const QRect area(100, 100, 200, 80);
        window->handleVoidRequests(corvane::MESSAGE_TYPE_VOID_AREA, {}, corvane::LISTENER_ANONYMOUS, {},
                                   panelscript::voidAreaPayload("tarvikdnd", area));
        window->handleVoidRequests(corvane::MESSAGE_TYPE_VOID_AREA, {}, corvane::LISTENER_TARVIK, {},
                                   panelscript::voidAreaPayload("", area));
        QVERIFY(window->guide()->voidAreas().isEmpty());
        window->handleVoidRequests(corvane::MESSAGE_TYPE_VOID_AREA, {}, corvane::LISTENER_TARVIK, {},
                                   panelscript::voidAreaPayload("tarvikdnd", area));
        window->handleVoidRequests(corvane::MESSAGE_TYPE_VOID_AREA, {}, corvane::LISTENER_SELKOR, {},
                                   panelscript::voidAreaPayload("selkormain", area.translated(300, 0)));
        // The areas are compared as a list in the order of their names, not the order they came
        // in: the tray's was sent first and stands last.
        QCOMPARE(window->guide()->voidAreas().keys(), (QList<QString> { "selkormain", "tarvikdnd" }));
        // An empty rectangle takes back the area of that name and leaves the other one alone.
        window->handleVoidRequests(corvane::MESSAGE_TYPE_VOID_AREA, {}, corvane::LISTENER_TARVIK, {},
                                   panelscript::voidAreaPayload("tarvikdnd", QRect()));
        QCOMPARE(window->guide()->voidAreas().keys(), (QList<QString> { "selkormain" }));
        // Takes back the second area too, so that the popups of later tests are not pushed aside
        // by it.
        window->handleVoidRequests(corvane::MESSAGE_TYPE_VOID_AREA, {}, corvane::LISTENER_SELKOR, {},
                                   panelscript::voidAreaPayload("selkormain", QRect()));
    }

    void aDaemonRestartClosesOpenBatches()
    {
        // One batch with totals and progress (two of its three files in the
        // account), one only announced.
        const QString name = QStringLiteral("holiday.zip");
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE,
                P::BatchUploadInitialize { "batch004", name, 0 });
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_START, P::BatchUploadStart { "batch004", name, 3, 3000 });
        // Two of three files done is what the popup must later count as 2 files uploaded; the
        // daemon that stopped can no longer send a total.
        Draxle::BatchUploadProgress progress = panelscript::progressRecord("batch004", name, 2000, 3000);
        progress.filesComplete = 2;
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS, P::BatchUploadProgressAlert { progress });
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE, P::BatchUploadInitialize { "batch005", "y", 0 });
        QTRY_VERIFY_WITH_TIMEOUT(window->queueContainer()->row("batch004"), 10000);
        // The row wait above covers batch004 only. This gives the announcement of batch005, sent
        // last, time to arrive before the popups are counted.
        FakeDaemon::settle(200);
        const int before = window->popupCount();

        // Only the daemon announces its own start.
        window->handleGUIMessages(corvane::MESSAGE_TYPE_DRAXLE_START, {}, corvane::LISTENER_TARVIK, {}, {});
        QCOMPARE(window->popupCount(), before);

        // Cleared so that the wait below sees a new registration: a daemon that has restarted
        // knows nothing of the old one, and without a new one the panel would get no more alerts.
        daemon.requests.clear();
        toPanel(daemon, corvane::MESSAGE_TYPE_DRAXLE_START, P::NoFields {});
        // One popup for two open batches: batch005 was announced but never had totals or progress,
        // so there is nothing to report about it.
        QTRY_COMPARE_WITH_TIMEOUT(window->popupCount(), before + 1, 10000);
        QVERIFY(daemon.waitFor(corvane::MESSAGE_TYPE_REGISTER_ALERTS, 1, 10000));
        draggable_popup* p = window->popups().last();
        // It names the batch, counts the files uploaded before the daemon
        // stopped and says that the upload was interrupted.
        QCOMPARE(p->batchId(), QByteArray("batch004"));
        QCOMPARE(p->content()->headerLabel->text(), name);
        QCOMPARE(p->content()->filesUploadedLabel->text(), QStringLiteral("2 files uploaded"));
        QVERIFY(p->content()->interruptedLabel);
        QVERIFY(p->content()->interruptedLabel->isVisible());
        QCOMPARE(p->content()->interruptedLabel->text(), QStringLiteral("Upload interrupted"));
        // An interruption is not an outcome: the two labels are separate, and only the first may
        // show here.
        QVERIFY(!p->content()->outcomeLabel || p->content()->outcomeLabel->isHidden());
        QVERIFY(!window->queueContainer()->row("batch004"));
        p->close();

        // A second start finds nothing open.
        toPanel(daemon, corvane::MESSAGE_TYPE_DRAXLE_START, P::NoFields {});
        // That nothing comes cannot be waited for as a condition, so the test allows half a
        // second. The count expected after it still includes the popup closed above.
        FakeDaemon::settle(500);
        QCOMPARE(window->popupCount(), before + 1);
    }

    // A batch of which not every file reached the account says what became
    // of the others, beside its count.
    void aBatchNotWhollyUploadedSaysWhy_data()
    {
        QTest::addColumn<int>("uploaded");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("canceled");
        QTest::addColumn<Draxle::FileUploadList>("files");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("outcome");
        using F = Draxle::FileUploadData;
        // With a single failed file, its reason follows the count.
        QTest::newRow("destination gone")
            << 0 << 1 << 0 << Draxle::FileUploadList { F("", QStringLiteral("/gone.txt"), Draxle::UPLOAD_ERROR_DESTINATION_GONE) }
            << QStringLiteral("0 files uploaded") << QStringLiteral("1 file failed: Destination folder no longer exists");
        // Canceled files are not failures: the text gives neither their number nor a reason.
        QTest::newRow("canceled")
            << 0 << 0 << 2
            << Draxle::FileUploadList { F("", QStringLiteral("/many2/a"), Draxle::UPLOAD_ERROR_CANCELED),
                                        F("", QStringLiteral("/many2/b"), Draxle::UPLOAD_ERROR_CANCELED) }
            << QStringLiteral("0 files uploaded") << QStringLiteral("Upload canceled");
        // Two failures with different reasons give only their number, since no one reason would be
        // true of both.
        QTest::newRow("different reasons")
            << 1 << 2 << 0
            << Draxle::FileUploadList { F("qk000009", QStringLiteral("/a.txt"), Draxle::UPLOAD_ERROR_NONE),
                                        F("", QStringLiteral("/b.txt"), Draxle::UPLOAD_ERROR_EMPTY_FILE),
                                        F("", QStringLiteral("/c.txt"), Draxle::UPLOAD_ERROR_API_SERVER_ERROR) }
            << QStringLiteral("1 file uploaded") << QStringLiteral("2 files failed");
        // The cancellation comes first and the failure after it. The canceled file does not count
        // as a second reason, so the one failure still names its own.
        QTest::newRow("canceled after a failure")
            << 0 << 1 << 1
            << Draxle::FileUploadList { F("", QStringLiteral("/b.txt"), Draxle::UPLOAD_ERROR_EMPTY_FILE),
                                        F("", QStringLiteral("/c.txt"), Draxle::UPLOAD_ERROR_CANCELED) }
            << QStringLiteral("0 files uploaded") << QStringLiteral("Upload canceled; 1 file failed: Empty file");
    }
    // No start or progress is played: a batch can go straight from its announcement to its end, as
    // when its destination is gone, and must still get a popup.
    void aBatchNotWhollyUploadedSaysWhy()
    {
        QFETCH(int, uploaded);
        QFETCH(int, failed);
        QFETCH(int, canceled);
        QFETCH(Draxle::FileUploadList, files);
        QFETCH(QString, count);
        QFETCH(QString, outcome);
        panelscript::answerFileLinks(daemon, 200, panelscript::linksXml({ { "qk000009", service("/view/qk000009") } }));
        const int before = window->popupCount();
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE, P::BatchUploadInitialize { "batch007", "gone", 0 });
        P::BatchUploadComplete done;
        done.batchId = "batch007";
        done.fileId = QStringLiteral("gone");
        // A view URL exists only when something was uploaded; the rows with nothing uploaded
        // complete with an empty one.
        done.uploadViewUrl = uploaded ? service("/?qk000009").toUtf8() : QByteArray();
        done.totalFilesUploaded = uploaded;
        done.totalFilesFailed = failed;
        done.totalFilesCanceled = canceled;
        done.uploadDataList = files;
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, done);
        QTRY_COMPARE_WITH_TIMEOUT(window->popupCount(), before + 1, 15000);
        draggable_popup* p = window->popups().last();
        QCOMPARE(p->content()->filesUploadedLabel->text(), count);
        QVERIFY(p->content()->outcomeLabel);
        QVERIFY(!p->content()->outcomeLabel->isHidden());
        QCOMPARE(p->content()->outcomeLabel->text(), outcome);
        QVERIFY(!p->content()->interruptedLabel);
        p->close();
    }

    // The queue folded out stands over the window, where the popups gather:
    // they keep out of its way, and the window stays in its corner.
    void popupsKeepClearOfTheFoldedOutQueue()
    {
        toPanel(daemon, corvane::MESSAGE_TYPE_ACTIVITY_ALERT, P::ActivityAlert { Draxle::DRAXLE_UPLOADING });
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS,
                P::BatchUploadProgressAlert { panelscript::progressRecord("batch009", QStringLiteral("q.zip"), 0, 1000) });
        QTRY_VERIFY_WITH_TIMEOUT(window->queueContainer()->row("batch009"), 10000);
        auto* expander = window->findChild<QPushButton*>(QStringLiteral("expanderButton"));
        QTRY_VERIFY_WITH_TIMEOUT(expander->isVisible(), 10000);
        // The corner is read only once the guide is at rest, because it is the reference for both
        // checks after the queue has folded out.
        QTRY_VERIFY_WITH_TIMEOUT(!window->guide()->isAnimating(), 10000);
        const QPoint corner = window->guide()->targetOf(window);
        expander->click();
        StatusQueueContainer* queue = window->queueContainer();
        QTRY_VERIFY_WITH_TIMEOUT(queue->isVisible(), 5000);

        QList<draggable_popup*> made;
        // Popups made directly on the window, with no batch behind them, since only their places
        // matter here.
        for (int i = 0; i < 2; ++i)
            made << window->addDraggablePopup("batch01" + QByteArray::number(i), QStringLiteral("q.zip"),
                                              QByteArray(), 1, 0, 0, 0, QString(), {}, corvane::MD_UPLOAD_ORIGIN_FILE);
        // True only when no popup overlaps the queue and the guide has come to rest, so that a
        // popup merely passing through a free spot does not count.
        auto clear = [&]() {
            for (draggable_popup* p : std::as_const(made)) {
                if (p->frameGeometry().intersects(queue->frameGeometry()))
                    return false;
            }
            return !window->guide()->isAnimating();
        };
        QTRY_VERIFY_WITH_TIMEOUT(clear(), 10000);
        // Both the place the guide intends and the place the window really has, so a move that was
        // planned but not yet made would show as well.
        QCOMPARE(window->guide()->targetOf(window), corner);
        QCOMPARE(window->pos(), corner);

        // Folded in, the popups take its place again.
        expander->click();
        QTRY_VERIFY_WITH_TIMEOUT(!queue->isVisible(), 5000);
        // Screen y grows downward: the first popup must come back below the middle of the area the
        // queue covered.
        QTRY_VERIFY_WITH_TIMEOUT(made.first()->y() > queue->y() + queue->height() / 2, 10000);
        for (draggable_popup* p : std::as_const(made))
            p->close();
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE,
                P::BatchUploadComplete { "batch009", QStringLiteral("q.zip"), {}, 0, 0, 1, 0, {}, {}, 0 });
        toPanel(daemon, corvane::MESSAGE_TYPE_ACTIVITY_ALERT, P::ActivityAlert { Draxle::DRAXLE_IDLE });
        // This counts the whole list, not a difference: the two popups closed above must have left
        // it and the one for batch009 must have come.
        QTRY_COMPARE_WITH_TIMEOUT(window->popups().size(), 1, 15000);
        window->popups().last()->close();
    }

    // Four codes lead to three dialogs: the virus and the corruption codes both raise the virus
    // alert, and of the two size codes only the one for non-pro accounts opens the size dialog.
    void failedFilesOpenTheirDialogs()
    {
        QTemporaryDir dir;
        // The markup in the file name is there for the check on escaping below.
        const QString path = dir.filePath(QStringLiteral("<img src=x>big.iso"));
        QFile big(path);
        QVERIFY(big.open(QIODevice::WriteOnly));
        // Resizing gives the file its length, 300 * 1048576 bytes, without the test writing that
        // much data; the message reads the size from the file.
        QVERIFY(big.resize(qint64(300) * 1048576));
        big.close();
        // The window is shared by the tests, so the records start from zero here.
        window->virusAlerts = 0;
        window->sizeDialogs.clear();
        const QList<qint32> codes { Draxle::UPLOAD_ERROR_API_VIRUS_FOUND, Draxle::UPLOAD_ERROR_API_FILE_CORRUPTION,
                                    Draxle::UPLOAD_ERROR_FILESIZE_LARGER_THAN_PERMITTED,
                                    Draxle::UPLOAD_ERROR_FILESIZE_LARGER_THAN_PERMITTED_FOR_NON_PRO };
        for (qint32 code : codes)
            window->handleGUIMessages(corvane::MESSAGE_TYPE_FILE_UPLOAD_ERROR, {}, corvane::LISTENER_DRAXLE, {},
                                      uploadError(path, code));
        // The same from anyone but the daemon does nothing.
        window->handleGUIMessages(corvane::MESSAGE_TYPE_FILE_UPLOAD_ERROR, {}, corvane::LISTENER_TARVIK, {},
                                  uploadError(path, Draxle::UPLOAD_ERROR_API_VIRUS_FOUND));
        QCOMPARE(window->virusAlerts, 2);
        QCOMPARE(window->sizeDialogs.size(), 1);
        const QString message = window->sizeDialogs.first();
        // The message is HTML. A name put in as it stands would be read as an image tag and vanish
        // from the text, so its angle brackets must arrive escaped.
        QVERIFY(message.contains(QStringLiteral("This file, &lt;img src=x&gt;big.iso is 300.0 MiB.")));
        QVERIFY(message.contains(QStringLiteral("<a href=\"https://") + corvane::uploadServerHost()
                                 + QStringLiteral("/select_account_type.php#step-1\">")));
        QVERIFY(message.endsWith(QStringLiteral("</a></p> ")));
    }

    void theUploadSizeDialog()
    {
        CUploadErrorDialog* dialog = window->uploadSizeDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Quovra Tandro - File Upload Status"));
        dialog->setText(draggable_status::uploadSizeMessage(QStringLiteral("/nonexistent/file.bin")));
        // The file does not exist, so there is no size to tell: the place between "is" and the
        // full stop stays blank and the rest of the message is still built.
        QVERIFY(dialog->label()->text().contains(QStringLiteral("This file, file.bin is .</p>")));
        dialog->show();
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        QVERIFY(dialog->isHidden());
        // Closing only hides the dialog; the window keeps the one object and hands it out again,
        // which everyOversizedFileIsReported relies on.
        QCOMPARE(window->uploadSizeDialog(), dialog);
    }

    // Reports that come while the dialog is open must wait their turn and not replace the text the
    // user is reading. Timers drive it: the first report at 0 ms, two more at 300, closings at
    // 600, 900 and 1200, the end at 1500.
    void everyOversizedFileIsReported()
    {
        // A second and third report come while the dialog of the first is open.
        window->realSizeDialog = true;
        CUploadErrorDialog* dialog = window->uploadSizeDialog();
        auto report = [this](const char* name) {
            window->handleGUIMessages(
                corvane::MESSAGE_TYPE_FILE_UPLOAD_ERROR, {}, corvane::LISTENER_DRAXLE, {},
                uploadError(QLatin1String(name), Draxle::UPLOAD_ERROR_FILESIZE_LARGER_THAN_PERMITTED_FOR_NON_PRO));
        };
        QStringList shown;
        bool done = false;
        // Notes what the dialog shows, as plain text without the HTML, then closes it. If a report
        // was lost the dialog is already hidden, and the note reads (closed) instead of a file
        // name.
        auto readAndClose = [&] {
            shown << (dialog->isVisible() ? QTextDocumentFragment::fromHtml(dialog->label()->text()).toPlainText()
                                          : QStringLiteral("(closed)"));
            QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        };
        // Reported from a timer and not from the test body, so the body reaches its wait even if
        // showing the dialog holds its caller until it is closed.
        QTimer::singleShot(0, this, [&] { report("/data/first.iso"); });
        QTimer::singleShot(300, this, [&] {
            report("/data/second.iso");
            report("/data/third.iso");
        });
        QTimer::singleShot(600, this, readAndClose);
        QTimer::singleShot(900, this, readAndClose);
        QTimer::singleShot(1200, this, readAndClose);
        // The last timer to fire. The others use this function's locals by reference, so the
        // function must not return before them.
        QTimer::singleShot(1500, this, [&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        // Put back before the checks, because a failed check returns at once and would leave the
        // real dialog on for the tests that follow.
        window->realSizeDialog = false;
        QCOMPARE(shown.size(), 3);
        const char* names[] = { "first.iso", "second.iso", "third.iso" };
        // The order counts as well as the names: each closing must bring up the next file in the
        // order reported.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(shown[i].contains(QStringLiteral("This file, %1 is").arg(QLatin1String(names[i]))),
                     qPrintable(shown.join(QLatin1Char('|'))));
        QVERIFY(dialog->isHidden());
    }

    void pauseResumeAndCancelGoToTheDaemon()
    {
        toPanel(daemon, corvane::MESSAGE_TYPE_ACTIVITY_ALERT, P::ActivityAlert { Draxle::DRAXLE_UPLOADING });
        QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 5000);
        auto* pause = window->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
        Q_UNUSED(pause);
        // The signals are emitted directly, without the buttons, so this tests the way from the
        // window through the thread to the daemon.
        Q_EMIT window->pauseUploadAttempt();
        Q_EMIT window->resumeUploadAttempt();
        Q_EMIT window->cancelUploadAttempt("batch009");
        QVERIFY(daemon.waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE, 2, 10000));
        QVERIFY(daemon.waitFor(corvane::MESSAGE_TYPE_CANCEL_BATCH_UPLOAD, 1, 10000));
        // Requests are kept in the order they arrive, so the first must be the pause and the
        // second the resume.
        const QList<FakeDaemon::Request> states = daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE);
        P::SetPauseState first, second;
        QVERIFY(states.at(0).decode(first));
        QVERIFY(states.at(1).decode(second));
        QCOMPARE(first.paused, true);
        QCOMPARE(second.paused, false);
        // Each request gets an id of eight bytes of its own, even when two of the same type follow
        // each other closely.
        QCOMPARE(states.at(0).id.size(), 8);
        QVERIFY(states.at(0).id != states.at(1).id);
        P::CancelBatchUpload cancel;
        QVERIFY(daemon.requestsOf(corvane::MESSAGE_TYPE_CANCEL_BATCH_UPLOAD).first().decode(cancel));
        QCOMPARE(cancel.batchId, QByteArray("batch009"));
        // Returns the window to idle, and waits for it, so that no alert is still on its way when
        // the test ends.
        toPanel(daemon, corvane::MESSAGE_TYPE_ACTIVITY_ALERT, P::ActivityAlert { Draxle::DRAXLE_IDLE });
        QTRY_VERIFY_WITH_TIMEOUT(!window->isActive(), 5000);
    }
};

// Widgets, timers and the messages from the thread need an application object, which QTEST_MAIN
// creates before the first slot runs.
QTEST_MAIN(TestOlvexWindow)
#include "tst_olvexwindow.moc"
