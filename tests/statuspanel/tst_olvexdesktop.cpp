// The whole panel on the X test desktop, fed by the fake daemon: the status
// window in the free corner with its queue folded out, completion popups
// placed clear of the tray's drop zone and of the status window. With
// QV_SHOT_DIR set, screenshots of each stage are written there.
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
#include "statusqueuewidget.h"

#include "corvane/draxle/datastream.h"

#include "corvane/settings/servicehost.h"

#include <QDataStream>
#include <QCursor>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace P = Draxle::Protocol;
using panelscript::toPanel;

namespace {

// Plays one session of the panel from start to end. A rig starts the panel with a fake daemon,
// toPanel() sends it the daemon's messages, and the test polls the windows until they reach the
// expected state. The steps build on each other: three batches fill the queue, two of them
// complete and raise popups, and the popups are then measured against the drop zone and the status
// window. Clicks and drop zone messages go directly to the window's methods instead of through the
// daemon.
void shot(const QString& name)
{
    const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Asks for a gap of at least 10 pixels along one axis. The frame is grown by 20 on each side, so a
// gap of 10 leaves an overlap 10 wide, which passes, while a gap of 9 leaves 11 and fails unless
// the other axis is clear.
bool clearOf(const QRect& frame, const QRect& other)
{
    const QRect overlap = frame.adjusted(-20, -20, 20, 20) & other;
    return overlap.isEmpty() || overlap.width() <= 10 || overlap.height() <= 10;
}

}

class TestOlvexDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void thePanelOnTheDesktop()
    {
        const QString host = corvane::uploadServerHost();
        panelscript::PanelRig rig;
        // The links for the later completions are set up front, as the panel asks for them by
        // itself once a batch is complete.
        QVERIFY(rig.start(panelscript::linksXml({ { "qkA1", "http://" + host + "/view/qkA1" },
                                                  { "qkA2", "http://" + host + "/view/qkA2" },
                                                  { "qkB1", "http://" + host + "/view/qkB1" } }),
                          0.85));
        FakeDaemon& daemon = rig.daemon;
        draggable_status& window = *rig.window;

        toPanel(daemon, corvane::MESSAGE_TYPE_ACTIVITY_ALERT, P::ActivityAlert { Draxle::DRAXLE_UPLOADING });
        const QList<QPair<QByteArray, QString>> batches { { "batchAAA", "holiday-photos-2026.zip" },
                                                          { "batchBBB", "report.pdf" },
                                                          { "batchCCC", "<b>notes</b>.txt" } };
        // Each batch goes through initialize, start and a first progress of 0 bytes, in the order
        // in which a real upload would report them.
        for (const auto& b : batches) {
            toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE,
                    P::BatchUploadInitialize { b.first, b.second, 0 });
            toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_START,
                    P::BatchUploadStart { b.first, b.second, 3, 5000000 });
            toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS,
                    P::BatchUploadProgressAlert { panelscript::progressRecord(b.first, b.second, 0, 5000000) });
        }
        toPanel(daemon, corvane::MESSAGE_TYPE_CURRENT_BATCH_CHANGE, P::CurrentBatchChange { "batchAAA" });
        // 2,100,000 of 5,000,000 bytes puts the current batch at 42 percent, so the screenshots
        // show a partly filled state.
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS,
                P::BatchUploadProgressAlert {
                    panelscript::progressRecord("batchAAA", batches.first().second, 2100000, 5000000) });
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 10000);
        // The window fades in, so being visible is not enough: position and screenshot are checked
        // only at full opacity.
        QTRY_COMPARE_WITH_TIMEOUT(window.opacity(), 1.0, 10000);
        QVERIFY(QTest::qWaitForWindowExposed(&window, 20000));
        // The guide decides where the window belongs. The comparison is repeated because the
        // window may still be on its way there.
        QTRY_COMPARE_WITH_TIMEOUT(window.frameGeometry().topLeft(), window.guide()->targetOf(&window), 5000);
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(window.frameGeometry()));
        shot(QStringLiteral("olvex-status"));

        window.expanderClicked();
        QTRY_VERIFY_WITH_TIMEOUT(window.queueContainer()->isVisible(), 5000);
        // A row comes with its batch's first progress; the window shows with
        // the first batch's, and on a busy machine the others may still be
        // on their way.
        QTRY_COMPARE_WITH_TIMEOUT(window.queueContainer()->queueWidget()->rows().size(), 3, 10000);
        shot(QStringLiteral("olvex-queue"));
        // Pointing at a waiting row offers its cancel control.
        StatusQueueItem* waiting = window.queueContainer()->row("batchBBB");
        QCursor::setPos(waiting->mapToGlobal(waiting->rect().center()));
        QTRY_VERIFY_WITH_TIMEOUT(waiting->cancelShown(), 5000);
        shot(QStringLiteral("olvex-queue-hover"));
        // Moves the pointer off the row again, so that it does not hover over anything in the
        // later screenshots.
        QCursor::setPos(0, 0);
        // The same call folds the queue in again, so the popups are placed against the small
        // window.
        window.expanderClicked();

        // The tray's drop zone sits where the first popup would go.
        const QRect dropZone(window.x() + 40, window.y() - 150, 200, 120);
        window.handleVoidRequests(corvane::MESSAGE_TYPE_VOID_AREA, {}, corvane::LISTENER_TARVIK, {},
                                  panelscript::voidAreaPayload(QByteArray("tarvikdnd"), dropZone));

        P::BatchUploadComplete a;
        a.batchId = "batchAAA";
        a.fileId = QStringLiteral("holiday-photos-2026.zip");
        a.uploadViewUrl = QByteArray("http://") + host.toUtf8() + "/?qkA1,qkA2";
        a.totalFilesUploaded = 2;
        a.totalFilesFailed = 1;
        // The failed file has no key, which is why the view link above names only two of the three
        // files.
        a.uploadDataList
            = { { "qkA1", QStringLiteral("/holiday/beach.jpg"), Draxle::UPLOAD_ERROR_NONE },
                { "qkA2", QStringLiteral("/holiday/a-very-long-file-name-of-the-trip.mov"), Draxle::UPLOAD_ERROR_NONE },
                { "", QStringLiteral("/holiday/broken.raw"), Draxle::UPLOAD_ERROR_API_SERVER_ERROR } };
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, a);
        P::BatchUploadComplete b;
        b.batchId = "batchBBB";
        b.fileId = QStringLiteral("report.pdf");
        b.uploadViewUrl = QByteArray("http://") + host.toUtf8() + "/?qkB1";
        b.totalFilesUploaded = 1;
        b.uploadDataList = { { "qkB1", QStringLiteral("/report.pdf"), Draxle::UPLOAD_ERROR_NONE } };
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, b);
        // The third batch never completes, so two popups are expected.
        QTRY_COMPARE_WITH_TIMEOUT(window.popups().size(), 2, 15000);
        // Gives the popups time to settle, since their frames are measured once and not polled.
        QTest::qWait(1200);
        for (draggable_popup* p : window.popups()) {
            QVERIFY(QTest::qWaitForWindowExposed(p, 20000));
            QVERIFY2(clearOf(p->frameGeometry(), dropZone), "a popup stands on the drop zone");
            QVERIFY2(clearOf(p->frameGeometry(), window.frameGeometry()), "a popup stands on the status window");
        }
        // The completion carried /?qkB1, but a batch of one file shows the file's own link from
        // the reply.
        QCOMPARE(window.popups().last()->content()->link(), "http://" + host + "/view/qkB1");
        shot(QStringLiteral("olvex-popups"));

        draggable_popup* first = window.popups().first();
        first->showFileClicked();
        QTRY_COMPARE_WITH_TIMEOUT(first->content()->showToolTipButton->text(), QStringLiteral("Hide Files"), 5000);
        QTest::qWait(500);
        shot(QStringLiteral("olvex-popup-files"));

        // Withdrawn, the drop zone frees its space again.
        const QPoint before = window.popups().last()->frameGeometry().topLeft();
        first->showFileClicked();
        // An empty rectangle under the same name withdraws the zone announced earlier.
        window.handleVoidRequests(corvane::MESSAGE_TYPE_VOID_AREA, {}, corvane::LISTENER_TARVIK, {},
                                  panelscript::voidAreaPayload(QByteArray("tarvikdnd"), QRect()));
        QTRY_VERIFY_WITH_TIMEOUT(window.popups().last()->frameGeometry().topLeft() != before, 5000);
        // The popups are deleted while the rig and its window still exist.
        qDeleteAll(window.popups());
    }
};

QTEST_MAIN(TestOlvexDesktop)
#include "tst_olvexdesktop.moc"
