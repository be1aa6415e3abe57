// The status panel on the X test desktop never takes the keyboard: a batch
// runs and ends while the user types in another program, the status window
// comes up and its queue is folded out, the completion popup comes up, its file
// list is folded out and in and it is closed by pointer, and every letter typed
// meanwhile reaches that program. Neither the window nor a popup takes a
// button in the taskbar or asks for attention.
#include "draggable_popup.h"
#include "draggable_status.h"
#include "fakedaemon.h"
#include "mainwindow.h"
#include "msg_thd.h"
#include "panelscript.h"
#include "placeable_popup.h"
#include "popupguide.h"
#include "statusqueuecontainer.h"
#include "taskbarexclusion.h"
#include "tooltip.h"

#include "x11desktop.h"

#include "corvane/settings/servicehost.h"
#include "corvane/widgets/x11connection.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QToolTip>

#include <chrono>
#include <thread>

#include <signal.h>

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

// What the window manager and the window itself say of a window: its
// _NET_WM_STATE and its WM_HINTS, as xprop prints them.
QString windowProperties(quint64 id)
{
    QProcess p;
    p.start(
        QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(id), QStringLiteral("_NET_WM_STATE"), QStringLiteral("WM_HINTS") });
    p.waitForFinished(15000);
    return QString::fromLatin1(p.readAllStandardOutput());
}

// A managed window that a taskbar or pager would not list and that asks for
// no attention; the text says what is wrong.
QString taskbarFault(quint64 id)
{
    if (!X11Desktop::clientStacking().contains(id))
        return QStringLiteral("not managed by the window manager");
    const QString props = windowProperties(id);
    QString fault;
    for (const char* wanted : { "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER" }) {
        if (!props.contains(QLatin1String(wanted)))
            fault += QStringLiteral("no %1; ").arg(QLatin1String(wanted));
    }
    if (props.contains(QLatin1String("_NET_WM_STATE_DEMANDS_ATTENTION"))
        || props.contains(QLatin1String("urgency"), Qt::CaseInsensitive))
        fault += QStringLiteral("asks for attention; ");
    return fault.isEmpty() ? QString() : fault + props;
}

// Asks the window manager to put a window in full-screen state or out of it,
// as a video player does.
void setFullScreen(quint64 id, bool on)
{
    xcb_connection_t* c = corvane::X11Connection::get();
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(id);
    event.type = corvane::X11Connection::atom(c, "_NET_WM_STATE");
    event.data.data32[0] = on ? 1 : 0;
    event.data.data32[1] = corvane::X11Connection::atom(c, "_NET_WM_STATE_FULLSCREEN");
    event.data.data32[3] = 1;
    xcb_send_event(c, 0, corvane::X11Connection::root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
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
        const QString host = corvane::uploadServerHost();
        panelscript::PanelRig rig;
        QVERIFY(rig.start(panelscript::linksXml(
            { { "qkA1", "http://" + host + "/view/qkA1" }, { "qkA2", "http://" + host + "/view/qkA2" } })));
        FakeDaemon& daemon = rig.daemon;
        draggable_status& window = *rig.window;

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
        // Nor does it take a taskbar button.
        const QString fault = taskbarFault(window.winId());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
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
        QVERIFY(QTest::qWaitForWindowExposed(popup, 20000));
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

    // Popups come and go with every batch: none takes a button in the
    // taskbar or a place in the pager, not when it comes up, nor after its
    // file list folded out upward (which hides and shows it again).
    void popupsTakeNoTaskbarEntry()
    {
        MainWindow main;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        Draxle::FileUploadList files { { "qkB1", QStringLiteral("/b/one.txt"), Draxle::UPLOAD_ERROR_NONE },
                                       { "qkB2", QStringLiteral("/b/two.txt"), Draxle::UPLOAD_ERROR_NONE } };
        QList<QPointer<draggable_popup>> popups;
        for (int i = 0; i < 3; ++i) {
            const int y = screen.bottom() - 150 - 90 * i;
            popups << new draggable_popup("batchB0" + QByteArray::number(i), QStringLiteral("batch %1").arg(i),
                                          QString(), 200, y, i, 2, files, corvane::MD_UPLOAD_ORIGIN_FILE, &main, 1.0);
        }
        for (draggable_popup* p : popups) {
            QVERIFY(QTest::qWaitForWindowExposed(p, 20000));
            QTRY_VERIFY_WITH_TIMEOUT(X11Desktop::clientStacking().contains(p->winId()), 5000);
        }
        X11Desktop::saveScreen(QStringLiteral("popups-taskbar.png"));
        for (draggable_popup* p : popups) {
            const QString fault = taskbarFault(p->winId());
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }

        draggable_popup* lower = popups.first();
        QVERIFY(lower->y() > screen.height() / 2);
        lower->showFileClicked();
        QTRY_VERIFY_WITH_TIMEOUT(lower->upperList()->isVisible() && lower->isVisible(), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(lower, 20000));
        QTRY_VERIFY_WITH_TIMEOUT(X11Desktop::clientStacking().contains(lower->winId()), 5000);
        const QString fault = taskbarFault(lower->winId());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        qDeleteAll(popups);
    }

    // The status window fades out and comes back with the next batch, and a
    // popup goes and comes when its file list folds out, at times right
    // after it went. A busy window manager handles the withdrawal after the
    // next map was asked for: openbox and xfwm4 then forget the states written
    // for that map (the window lands in the taskbar, below others), icewm
    // leaves the window unmapped. Each showing still ends managed, above
    // others and out of the taskbar.
    void shownAgainRightAfterHidingTakesNoTaskbarEntry()
    {
        QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        window.setAttribute(Qt::WA_ShowWithoutActivating);
        window.setGeometry(300, 300, 240, 80);
        new TaskbarExclusion(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 20000));
        // The window manager is held back while the window goes and comes.
        const pid_t windowManager = qEnvironmentVariableIntValue("QV_X_WM_PID");
        QVERIFY(windowManager > 0);
        for (int i = 0; i < 4; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(X11Desktop::clientStacking().contains(window.winId()), 5000);
            std::thread resume;
            if (i % 2 == 0) {
                ::kill(windowManager, SIGSTOP);
                resume = std::thread([windowManager] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    ::kill(windowManager, SIGCONT);
                });
            }
            window.hide();
            QCoreApplication::processEvents();
            window.show();
            if (resume.joinable())
                resume.join();
            QTRY_VERIFY_WITH_TIMEOUT(X11Desktop::clientStacking().contains(window.winId()), 5000);
            // The window manager's answer comes a moment after the map.
            QString fault;
            const QDeadlineTimer deadline(5000);
            do {
                QTest::qWait(300);
                fault = taskbarFault(window.winId());
                if (!X11Desktop::hasWindowState(window.winId(), QStringLiteral("_NET_WM_STATE_ABOVE")))
                    fault += QStringLiteral("not above others");
            } while (!fault.isEmpty() && !deadline.hasExpired());
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("showing %1: %2").arg(i).arg(fault)));
        }
    }

    // Another program's window fills the screen (a video): popups made
    // before wait hidden, a popup that comes meanwhile does not show, and
    // all come back when the window leaves full-screen.
    void popupsWaitWhileAnotherProgramIsFullScreen()
    {
        const QString host = corvane::uploadServerHost();
        panelscript::PanelRig rig;
        QVERIFY(rig.start(panelscript::linksXml({ { "qkD1", "http://" + host + "/view/qkD1" } })));
        FakeDaemon& daemon = rig.daemon;
        draggable_status& window = *rig.window;
        X11Desktop::TypingWindow video;
        QVERIFY(video.start());
        QTRY_VERIFY_WITH_TIMEOUT(video.windowId() != 0, 5000);

        auto complete = [&](const QByteArray& id) {
            P::BatchUploadComplete done;
            done.batchId = id;
            done.fileId = QStringLiteral("clip.mp4");
            done.uploadViewUrl = QByteArray("http://") + host.toUtf8() + "/?qkD1";
            done.totalFilesUploaded = 1;
            done.uploadDataList = { { "qkD1", QStringLiteral("/clip.mp4"), Draxle::UPLOAD_ERROR_NONE } };
            toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, done);
        };
        complete("batchD01");
        QTRY_COMPARE_WITH_TIMEOUT(window.popups().size(), 1, 15000);
        QPointer<draggable_popup> before = window.popups().first();
        QVERIFY(QTest::qWaitForWindowExposed(before, 20000));

        setFullScreen(video.windowId(), true);
        QTRY_VERIFY_WITH_TIMEOUT(windowProperties(video.windowId()).contains(QLatin1String("_NET_WM_STATE_FULLSCREEN")),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!before->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!X11Desktop::clientStacking().contains(before->winId()), 10000);
        complete("batchD02");
        QTRY_COMPARE_WITH_TIMEOUT(window.popups().size(), 2, 15000);
        QPointer<draggable_popup> during = window.popups().last();
        QVERIFY(!during->isVisible());
        X11Desktop::saveScreen(QStringLiteral("popups-fullscreen.png"));
        QVERIFY(!before->isVisible());

        setFullScreen(video.windowId(), false);
        QTRY_VERIFY_WITH_TIMEOUT(before->isVisible() && during->isVisible(), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(during, 20000));
        QTRY_VERIFY_WITH_TIMEOUT(X11Desktop::clientStacking().contains(during->winId()), 10000);
        // Back in their places, one beside the other.
        QTRY_VERIFY_WITH_TIMEOUT(
            !window.guide()->isAnimating() && !before->frameGeometry().intersects(during->frameGeometry()), 10000);
        X11Desktop::saveScreen(QStringLiteral("popups-after-fullscreen.png"));
    }

    // Batches end one after another while the user works in another program
    // that lies over the corner where the popups gather, and the pointer then
    // passes over the tray icon: the popups come up and move aside for each
    // other, the status window stays up, and none of them calls for the user.
    // A window manager may read any raise an application asks for as such a
    // call (icewm marks a covered window as demanding attention, and lists it
    // in its taskbar whatever its skip-taskbar state says), so this runs on
    // icewm's desktop too.
    void batchesOneAfterAnotherCallForNoAttention()
    {
        const QString host = corvane::uploadServerHost();
        panelscript::PanelRig rig;
        QVERIFY(rig.start(panelscript::linksXml({ { "qkC1", "http://" + host + "/view/qkC1" } })));
        FakeDaemon& daemon = rig.daemon;
        draggable_status& window = *rig.window;

        X11Desktop::TypingWindow typing;
        QVERIFY(typing.start());
        QTRY_VERIFY_WITH_TIMEOUT(typing.windowId() != 0, 5000);
        const QString typingId = QString::number(typing.windowId());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        xdotool({ QStringLiteral("windowmove"), typingId, QString::number(screen.width() / 3), QStringLiteral("0") });
        xdotool({ QStringLiteral("windowsize"), typingId, QString::number(screen.width() - screen.width() / 3),
                  QString::number(screen.height()) });
        type(QStringLiteral("one"));

        toPanel(daemon, corvane::MESSAGE_TYPE_ACTIVITY_ALERT, P::ActivityAlert { Draxle::DRAXLE_UPLOADING });
        for (int i = 0; i < 4; ++i) {
            // The user clicks back into the program, which comes to the front.
            xdotool({ QStringLiteral("windowactivate"), typingId });
            const QByteArray id = "batchC0" + QByteArray::number(i);
            const QString name = QStringLiteral("report-%1.pdf").arg(i);
            toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE, P::BatchUploadInitialize { id, name, 0 });
            toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_START, P::BatchUploadStart { id, name, 1, 40000 });
            toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS,
                    P::BatchUploadProgressAlert { panelscript::progressRecord(id, name, 20000, 40000) });
            P::BatchUploadComplete done;
            done.batchId = id;
            done.fileId = name;
            done.uploadViewUrl = QByteArray("http://") + host.toUtf8() + "/?qkC1";
            done.totalFilesUploaded = 1;
            done.uploadDataList = { { "qkC1", QStringLiteral("/reports/") + name, Draxle::UPLOAD_ERROR_NONE } };
            toPanel(daemon, corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, done);
            QTRY_COMPARE_WITH_TIMEOUT(window.popups().size(), i + 1, 15000);
            QTest::qWait(1000);
        }
        xdotool({ QStringLiteral("windowactivate"), typingId });
        QTest::qWait(500);
        window.handleGUIMessages(corvane::MESSAGE_TYPE_SHOW_POPUP, {}, corvane::LISTENER_TARVIK, {}, {});
        type(QStringLiteral("two"));
        // A window manager's call comes a moment after the raise it answers.
        QTest::qWait(3000);
        X11Desktop::saveScreen(QStringLiteral("popups-attention.png"));

        QList<QWidget*> windows { &window };
        for (draggable_popup* p : window.popups())
            windows << p;
        QString faults;
        for (QWidget* w : std::as_const(windows)) {
            QVERIFY(w->isVisible());
            const QString fault = taskbarFault(w->winId());
            if (!fault.isEmpty())
                faults += QStringLiteral("\n%1: %2").arg(QLatin1String(w->metaObject()->className()), fault.trimmed());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
        QTRY_COMPARE_WITH_TIMEOUT(typing.typed(), QStringLiteral("onetwo"), 5000);
        QVERIFY(typing.isActive());
    }
};

X11DESKTOP_MAIN_WITH_TYPING_WINDOW(TestPopupFocus, typingRect)

#include "tst_popupfocus.moc"
