// The status panel on the X test desktop never takes the keyboard: a batch
// runs and ends while the user types in another program, the status window
// comes up and its queue is folded out, the completion popup comes up, its file
// list is folded out and in and it is closed by pointer, and every letter typed
// meanwhile reaches that program.
#include "draggable_popup.h"
#include "draggable_status.h"
#include "fakedaemon.h"
#include "mainwindow.h"
#include "msg_thd.h"
#include "panelscript.h"
#include "placeable_popup.h"
#include "statusqueuecontainer.h"

#include "x11desktop.h"

#include "corvane/settings/servicehost.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QToolTip>

namespace P = Draxle::Protocol;
using panelscript::toPanel;
using X11Desktop::type;
using X11Desktop::xdotool;

namespace {

const QRect typingRect(80, 80, 500, 300);

// Popups move, in short steps, when windows around them come and go (the
// queue folded in, another popup, a fold of their own). A pointer aimed at a
// window on its way misses, so it is aimed once the window has been still for
// half a second.
bool atRest(QWidget* w)
{
    QPoint last = w->window()->pos();
    QElapsedTimer still;
    still.start();
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QTest::qWait(50);
        const QPoint now = w->window()->pos();
        if (now != last) {
            last = now;
            still.restart();
        } else if (still.elapsed() >= 500) {
            return true;
        }
    }
    return false;
}

// A real pointer move through the X server, to the middle of a widget at rest.
bool pointAt(QWidget* w, const QStringList& then = {})
{
    if (!atRest(w))
        return false;
    const QPoint device = w->mapToGlobal(w->rect().center()) * w->screen()->devicePixelRatio();
    xdotool(QStringList { QStringLiteral("mousemove"), QString::number(device.x()), QString::number(device.y()) }
            + then);
    return true;
}

// A real click on the middle of a widget at rest.
bool click(QWidget* w)
{
    return pointAt(w, { QStringLiteral("click"), QStringLiteral("1") });
}

}

class TestPopupFocus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typingGoesOnWhileAPopupComes()
    {
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
        FakeDaemon daemon;
        QVERIFY(daemon.listen());
        const QString host = corvane::uploadServerHost();
        panelscript::answerFileLinks(daemon, 200,
                                     panelscript::linksXml({ { "qkA1", "http://" + host + "/view/qkA1" },
                                                             { "qkA2", "http://" + host + "/view/qkA2" } }));
        MainWindow main;
        draggable_status window(&main, 1.0);
        msg_thd thread;
        thread.attach(&window);
        thread.start();
        QVERIFY(daemon.waitFor(corvane::MESSAGE_TYPE_REGISTER_ALERTS, 1, 10000));

        X11Desktop::TypingWindow typing;
        QVERIFY(typing.start());
        type(QStringLiteral("before"));

        // The status window comes up with the batch, its queue folded out.
        toPanel(daemon, corvane::MESSAGE_TYPE_ACTIVITY_ALERT, P::ActivityAlert { Draxle::DRAXLE_UPLOADING });
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE,
                P::BatchUploadInitialize { "batchAAA", QStringLiteral("holiday-photos-2026.zip"), 0 });
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_START,
                P::BatchUploadStart { "batchAAA", QStringLiteral("holiday-photos-2026.zip"), 2, 5000000 });
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS,
                P::BatchUploadProgressAlert {
                    panelscript::progressRecord("batchAAA", QStringLiteral("holiday-photos-2026.zip"), 0, 5000000) });
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible() && window.opacity() == 1.0, 10000);
        type(QStringLiteral("status"));
        QVERIFY(click(window.findChild<QPushButton*>(QStringLiteral("expanderButton"))));
        QTRY_VERIFY_WITH_TIMEOUT(window.queueContainer()->isVisible(), 5000);
        type(QStringLiteral("queue"));
        X11Desktop::saveScreen(QStringLiteral("status-typing.png"));
        QVERIFY(click(window.findChild<QPushButton*>(QStringLiteral("expanderButton"))));

        P::BatchUploadComplete done;
        done.batchId = "batchAAA";
        done.fileId = QStringLiteral("holiday-photos-2026.zip");
        done.uploadViewUrl = QByteArray("http://") + host.toUtf8() + "/?qkA1,qkA2";
        done.totalFilesUploaded = 2;
        done.uploadDataList = { { "qkA1", QStringLiteral("/holiday/beach.jpg"), Draxle::UPLOAD_ERROR_NONE },
                                { "qkA2", QStringLiteral("/holiday/dunes.jpg"), Draxle::UPLOAD_ERROR_NONE } };
        toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, done);
        QTRY_COMPARE_WITH_TIMEOUT(window.popups().size(), 1, 15000);
        QPointer<draggable_popup> popup = window.popups().first();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        type(QStringLiteral("while"));
        X11Desktop::saveScreen(QStringLiteral("popup-typing.png"));
        // Its buttons' tool tips show though it is not the active window.
        QVERIFY(pointAt(popup->content()->copyButton));
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
        QCOMPARE(QToolTip::text(), QStringLiteral("Copy Share URL to your clipboard"));
        X11Desktop::saveScreen(QStringLiteral("popup-tooltip.png"));

        // Folding the file list out and in hides and shows the popup again.
        QVERIFY(click(popup->content()->showToolTipButton));
        QTRY_COMPARE_WITH_TIMEOUT(popup->content()->showToolTipButton->text(), QStringLiteral("Hide Files"), 5000);
        QTest::qWait(500);
        type(QStringLiteral("folded"));
        X11Desktop::saveScreen(QStringLiteral("popup-files-typing.png"));
        QVERIFY(click(popup->content()->showToolTipButton));
        QTRY_COMPARE_WITH_TIMEOUT(popup->content()->showToolTipButton->text(), QStringLiteral("Show Files"), 5000);
        QVERIFY(click(popup->content()->cancelButton));
        QTRY_VERIFY_WITH_TIMEOUT(!popup || !popup->isVisible(), 5000);
        type(QStringLiteral("after"));

        QTRY_COMPARE_WITH_TIMEOUT(typing.typed(), QStringLiteral("beforestatusqueuewhilefoldedafter"), 5000);
        QVERIFY(typing.isActive());
    }
};

X11DESKTOP_MAIN_WITH_TYPING_WINDOW(TestPopupFocus, typingRect)

#include "tst_popupfocus.moc"
