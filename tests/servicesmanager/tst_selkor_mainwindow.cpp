// The main window with its message thread against a fake daemon: its reactions
// to session, activity and batch alerts, pause and resume, the tray's show,
// hide and toggle, and files other programs hand over; on the X test desktop,
// an upload that starts, or the upload-order question that comes up, while the
// user types in another program comes to the front and leaves the keyboard
// where it is.
//
// The test process holds the daemon's endpoint; the window's own endpoint is
// then that same one (one named endpoint per process), so messages for the
// window are sent to it and its requests arrive at the fake daemon.
#include "corvane/ipc/communication.h"
#include "corvane/draxle/protocol.h"
#include "corvane/settings/registry.h"
#include "fakedaemon.h"
#include "x11desktop.h"
#include "services-manager/batchpromotiondialog.h"
#include "services-manager/firstrun/firstrun.h"
#include "services-manager/earlymessagerelay.h"
#include "services-manager/mainwindow.h"
#include "services-manager/msgthd.h"
#include "services-manager/plugins/share/pluginshare.h"
#include "services-manager/problemlist.h"
#include "services-manager/selkorstartup.h"

#include <QApplication>
#include <QDataStream>
#include <QDialog>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

using corvane::Communication;

namespace {

// Over most of the main window, which is moved to (100, 100).
const QRect typingRect(60, 60, 700, 420);

bool sendToWindow(corvane::message_type_t type, const QByteArray& payload = QByteArray(),
                  const QByteArray& id = "ID000001")
{
    return Communication::instance(corvane::LISTENER_ANONYMOUS)
        ->send(corvane::LISTENER_DRAXLE, type, id, payload, true);
}

} // namespace

class tst_selkor_mainwindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sessionAlertsChangeTheStatusArea();
    void pauseAndResumeReachTheDaemon();
    void virusAlertShowsAProblem();
    void batchAlertsReachTheSharePanel();
    void trayShowsHidesAndToggles();
    void closingOnlyHides();
    void eventLogRequestIsAnswered();
    void handedOverFilesAreUploadedOnce();
    void droppedFilesAreUploaded();
    void uploadOrderRecommendation();
    void dropWithoutConnectionShowsTheNotice();
    void uploadStartRaisesWithoutTakingTheKeyboard();
    void uploadOrderQuestionLeavesTheKeyboard();

private:
    // What the log-in page is told of the connection.
    struct NetworkRecorder : selkor::FirstRun {
        QList<int> seen;
        void set_network_connection_status(network_status_t status) override { seen << int(status); }
    };
    FakeDaemon m_daemon;
    NetworkRecorder m_firstRun;
    msg_thd* m_thread = nullptr;
    MainWindow* m_window = nullptr;
    selkor::EarlyMessageRelay* m_relay = nullptr;
};

void tst_selkor_mainwindow::initTestCase()
{
    QVERIFY(m_daemon.listen());
    corvane::registry().set_runonce();
    selkor::ProblemList::create(qApp);
    m_relay = new selkor::EarlyMessageRelay(Communication::instance(corvane::LISTENER_SELKOR), this);
    m_thread = new msg_thd;
    m_window = new MainWindow;
    selkor::wireMessageThread(m_thread, m_window);
    selkor::wireFirstRun(m_thread, m_window, &m_firstRun);
    connect(m_relay, &selkor::EarlyMessageRelay::delivered, m_window, &MainWindow::handleGUIMessages);
    m_relay->attach();
    QSignalSpy ready(m_thread, &msg_thd::daemonClientReady);
    m_thread->start();
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_REGISTER_ALERTS, 1, 20000));
    Draxle::Protocol::RegisterAlerts mask;
    QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_REGISTER_ALERTS).first().decode(mask));
    QCOMPARE(int(mask.alertMask), 127);
}

void tst_selkor_mainwindow::cleanupTestCase()
{
    m_thread->exit(0);
    m_thread->wait();
    delete m_window;
    delete m_thread;
}

void tst_selkor_mainwindow::sessionAlertsChangeTheStatusArea()
{
    QSignalSpy network(m_thread, &msg_thd::set_network_connection_status);
    // Bad connection: a warning, shown with its count from the error log.
    QVERIFY(m_daemon.alert(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_SESSION_ALERT,
                           Draxle::Protocol::SessionAlert { 4 }));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->servicesText(), QString("1 Problem(s) Detected"), 10000);
    QCOMPARE(m_window->actionText(), QString("View warning"));
    QVERIFY(!m_window->isNetworkConnected());
    QCOMPARE(network.last().first().value<network_status_t>(), NETWORK_STATUS_INTERRUPTED);
    QTRY_VERIFY_WITH_TIMEOUT(m_firstRun.seen.contains(NETWORK_STATUS_INTERRUPTED), 5000);
    // Bad login: an error.
    QVERIFY(m_daemon.alert(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_SESSION_ALERT,
                           Draxle::Protocol::SessionAlert { 3 }));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->servicesText(), QString("Services not up to date"), 10000);
    QCOMPARE(m_window->actionText(), QString("View errors"));
    QVERIFY(m_window->isNetworkConnected());
    // All good again.
    QVERIFY(m_daemon.alert(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_SESSION_ALERT,
                           Draxle::Protocol::SessionAlert { 0 }));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->servicesText(), QString("All services current"), 10000);
    QCOMPARE(m_window->actionMode(), 0);
    // An account check timed out while the daemon was away; it answers again.
    selkor::ProblemList::add(selkor::ProblemList::ValidationTimedOut, "Timed Out", "Account validation timed out.",
                             QString());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->servicesText(), QString("Services not up to date"), 10000);
    QVERIFY(m_daemon.alert(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_SESSION_ALERT,
                           Draxle::Protocol::SessionAlert { 0 }));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->servicesText(), QString("All services current"), 10000);
}

void tst_selkor_mainwindow::pauseAndResumeReachTheDaemon()
{
    m_daemon.requests.clear();
    QVERIFY(m_daemon.alert(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_ACTIVITY_ALERT,
                           Draxle::Protocol::ActivityAlert { Draxle::DRAXLE_UPLOADING }));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->servicesText(), QString("Working..."), 10000);
    QVERIFY(m_window->IsUploadActive());
    QCOMPARE(m_window->sharePanel()->statusText(), QString("In Progress..."));
    QCOMPARE(m_window->actionText(), QString("Pause"));

    m_window->actionOverlay()->click();
    QCOMPARE(m_window->servicesText(), QString("Paused...")); // before the daemon confirms
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE, 1, 10000));
    Draxle::Protocol::SetPauseState pause;
    QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE).last().decode(pause));
    QVERIFY(pause.paused);
    QVERIFY(m_daemon.alert(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_ACTIVITY_ALERT,
                           Draxle::Protocol::ActivityAlert { Draxle::DRAXLE_PAUSED }));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->sharePanel()->statusText(), QString("Paused!"), 10000);
    QCOMPARE(m_window->actionText(), QString("Resume"));

    m_window->actionOverlay()->click();
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE, 2, 10000));
    QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE).last().decode(pause));
    QVERIFY(!pause.paused);

    // Cancel all from the share panel.
    m_window->sharePanel()->cancelAllButton()->click();
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_CANCEL_ALL_BATCHES, 1, 10000));

    QVERIFY(m_daemon.alert(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_ACTIVITY_ALERT,
                           Draxle::Protocol::ActivityAlert { Draxle::DRAXLE_IDLE }));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->servicesText(), QString("All services current"), 10000);
    QVERIFY(!m_window->IsUploadActive());
    QCOMPARE(m_window->sharePanel()->statusText(), QString("Idle"));
}

void tst_selkor_mainwindow::virusAlertShowsAProblem()
{
    QVERIFY(m_daemon.alert(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_FILE_UPLOAD_ERROR,
                           Draxle::Protocol::FileUploadError { "B1", "/x/y", 2510 }));
    FakeDaemon::settle(300);
    QCOMPARE(m_window->accountStatus(), int(ACCNT_STATUS_CURRENT));
    QVERIFY(m_daemon.alert(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_FILE_UPLOAD_ERROR,
                           Draxle::Protocol::FileUploadError { "B1", "/x/y", 2521 }));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->accountStatus(), int(ACCNT_STATUS_WARNING), 10000);
    QVERIFY(m_window->servicesText().endsWith("Problem(s) Detected"));
    m_window->updateAccntStatus(ACCNT_STATUS_CURRENT);
}

void tst_selkor_mainwindow::batchAlertsReachTheSharePanel()
{
    m_daemon.requests.clear();
    QVERIFY(m_daemon.alert(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_BATCH_UPLOAD_START,
                           Draxle::Protocol::BatchUploadStart { "BATCHAAA", "/f", 4, 4000 }));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->sharePanel()->batch("BATCHAAA") != nullptr, 10000);
    QCOMPARE(m_window->sharePanel()->batch("BATCHAAA")->totalFiles(), 4);
    // The daemon restarts: the batch it never finished is closed and logged.
    QVERIFY(sendToWindow(corvane::MESSAGE_TYPE_DRAXLE_START));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->sharePanel()->batchState("BATCHAAA"), corvane::BATCH_STATE_UPLOADED, 10000);
    QCOMPARE(m_window->sharePanel()->batch("BATCHAAA")->filesFailed(), 4);
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_REGISTER_ALERTS, 1, 10000));
}

void tst_selkor_mainwindow::trayShowsHidesAndToggles()
{
    QVERIFY(!m_window->isVisible());
    QVERIFY(sendToWindow(corvane::MESSAGE_TYPE_SHOW_HIDE_TOGGLE));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), 10000);
    QVERIFY(sendToWindow(corvane::MESSAGE_TYPE_SHOW_HIDE_TOGGLE));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 10000);
    QVERIFY(sendToWindow(corvane::MESSAGE_TYPE_SHOW));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), 10000);
    m_window->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isMinimized(), 5000);
    QVERIFY(sendToWindow(corvane::MESSAGE_TYPE_SHOW));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isMinimized(), 10000);
    QVERIFY(sendToWindow(corvane::MESSAGE_TYPE_HIDE));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 10000);
    QVERIFY(!m_window->raiseTimer()->isActive());
}

void tst_selkor_mainwindow::closingOnlyHides()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window, 20000));
    QVERIFY(!m_window->close());
    QVERIFY(!m_window->isVisible());
}

void tst_selkor_mainwindow::eventLogRequestIsAnswered()
{
    Communication* asker = Communication::instance(corvane::LISTENER_ANONYMOUS);
    QSignalSpy answers(asker, &Communication::receivedMessage);
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << QStringLiteral("/x/y") << QByteArray("B1");
    }
    QVERIFY(asker->send(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_SHOW_EVENT_LOG, "ASK00001", payload, true));
    QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 10000);
    QCOMPARE(answers.first().at(0).value<corvane::message_type_t>(), corvane::MESSAGE_TYPE_SHOW_EVENT_LOG_RESPONSE);
    QCOMPARE(answers.first().at(1).toByteArray(), QByteArray("ASK00001"));
    QCOMPARE(answers.first().at(4).toByteArray(), QByteArray("1"));
}

void tst_selkor_mainwindow::handedOverFilesAreUploadedOnce()
{
    corvane::registry reg;
    reg.set_folder_selection(false);
    m_daemon.requests.clear();
    QVERIFY(sendToWindow(
        corvane::MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SCREENSHOT,
        Draxle::Protocol::encode(Draxle::Protocol::ShowDestinationFolderForScreenshot { "/tmp/shot.png" })));
    for (const char* p : { "/s/1", "/s/2" })
        QVERIFY(sendToWindow(
            corvane::MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SHELL,
            Draxle::Protocol::encode(Draxle::Protocol::ShowDestinationFolderForShell { p, 2, "SHELL001" })));
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE, 1, 10000));
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD, 2, 10000));
    FakeDaemon::settle(300);
    QCOMPARE(m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE).size(), 1);
    QCOMPARE(m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD).size(), 2);
}

namespace {
void dropOn(MainWindow* window, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPointF at = window->dropArea()->geometry().center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
}
} // namespace

void tst_selkor_mainwindow::droppedFilesAreUploaded()
{
    corvane::registry reg;
    reg.set_folder_selection(false);
    QTemporaryDir dir;
    QList<QUrl> urls;
    for (const char* name : { "a.txt", "b.txt" }) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        urls << QUrl::fromLocalFile(f.fileName());
    }
    m_daemon.requests.clear();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window, 20000));
    dropOn(m_window, urls);
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD, 2, 10000));
    FakeDaemon::settle(300);
    QStringList uploaded;
    for (const FakeDaemon::Request& r : m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD)) {
        Draxle::Protocol::BatchUpload upload;
        QVERIFY(r.decode(upload));
        QVERIFY(upload.uploadFolderKey.isEmpty());
        uploaded << QFileInfo(upload.filePath).fileName();
    }
    uploaded.sort();
    QCOMPARE(uploaded, QStringList({ "a.txt", "b.txt" }));
    QVERIFY(corvane::registry().is_folder_selection_status(2));
}

void tst_selkor_mainwindow::uploadOrderRecommendation()
{
    corvane::registry reg;
    auto recommend = [this](const QByteArray& batch) {
        QVERIFY(m_daemon.alert(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_RECOMMEND_BATCH_PROMOTION,
                               Draxle::Protocol::RecommendBatchPromotion { batch, 10, 1000000 }));
    };
    // Accept at once.
    reg.set_priority(1);
    m_daemon.requests.clear();
    recommend("PROMO001");
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_REQUEST_BATCH_PROMOTION, 1, 10000));
    Draxle::Protocol::BatchIdOnly promoted;
    QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_REQUEST_BATCH_PROMOTION).first().decode(promoted));
    QCOMPARE(promoted.batchId, QByteArray("PROMO001"));
    // Ignore.
    reg.set_priority(2);
    recommend("PROMO002");
    FakeDaemon::settle(500);
    QCOMPARE(m_daemon.requestsOf(corvane::MESSAGE_TYPE_REQUEST_BATCH_PROMOTION).size(), 1);
    QVERIFY(!m_window->promotionDialog()->isVisible());
    // Ask; the question closes by itself once the batch is being uploaded.
    reg.set_priority(0);
    recommend("PROMO003");
    QTRY_VERIFY_WITH_TIMEOUT(m_window->promotionDialog()->isVisible(), 10000);
    QVERIFY(m_daemon.alert(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_CURRENT_BATCH_CHANGE,
                           Draxle::Protocol::BatchIdOnly { "PROMO003" }));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->promotionDialog()->isVisible(), 10000);
    // Ask again; "upload now" without saving the answer.
    recommend("PROMO004");
    QTRY_VERIFY_WITH_TIMEOUT(m_window->promotionDialog()->isVisible(), 10000);
    m_window->promotionDialog()->uploadNowButton()->setChecked(true);
    m_window->promotionDialog()->acceptButton()->click();
    QVERIFY(m_daemon.waitFor(corvane::MESSAGE_TYPE_REQUEST_BATCH_PROMOTION, 2, 10000));
    QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_REQUEST_BATCH_PROMOTION).last().decode(promoted));
    QCOMPARE(promoted.batchId, QByteArray("PROMO004"));
    QCOMPARE(reg.get_priority(), 0);
}

void tst_selkor_mainwindow::dropWithoutConnectionShowsTheNotice()
{
    m_window->set_network_connection_status(NETWORK_STATUS_INTERRUPTED);
    m_daemon.requests.clear();
    bool noticeShown = false;
    QTimer::singleShot(300, this, [&] {
        QDialog* notice = m_window->featureNotice();
        noticeShown = notice && notice->isVisible();
        if (notice)
            notice->reject();
    });
    QTemporaryDir dir;
    QFile f(dir.filePath("c.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    dropOn(m_window, { QUrl::fromLocalFile(f.fileName()) });
    QVERIFY(noticeShown);
    FakeDaemon::settle(300);
    QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_BATCH_UPLOAD).isEmpty());
    m_window->set_network_connection_status(NETWORK_STATUS_CONNECTED);
}

// A file manager's upload starts while the window is open and the user types
// in another program that covers it: every letter still reaches that program,
// and no window manager is asked for attention. The window comes to the front
// where the window manager restacks it on request without the keyboard
// (openbox, icewm), else it stays behind (xfwm4). Clicked, or reached by the
// switcher, the window takes the keyboard as any window does.
void tst_selkor_mainwindow::uploadStartRaisesWithoutTakingTheKeyboard()
{
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    m_window->move(100, 100);
    QVERIFY(sendToWindow(corvane::MESSAGE_TYPE_SHOW));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), 10000);
    QVERIFY(QTest::qWaitForWindowActive(m_window, 10000));
    const quint64 window = m_window->winId();

    X11Desktop::TypingWindow typing;
    QVERIFY(typing.start());
    QTRY_VERIFY_WITH_TIMEOUT(typing.windowId() != 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(X11Desktop::isStackedAbove(typing.windowId(), window), 5000);
    X11Desktop::type(QStringLiteral("before"));

    QVERIFY(m_daemon.alert(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_BATCH_UPLOAD_START,
                           Draxle::Protocol::BatchUploadStart { "BATCHKEY", "/docs/report.pdf", 3, 300000 }));
    X11Desktop::type(QStringLiteral("during"));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->sharePanel()->batch("BATCHKEY") != nullptr, 10000);
    // Where the window manager restacks on request without handing over the
    // keyboard, the window comes forward; elsewhere (xfwm4) it stays where it is.
    const bool comesForward = X11Desktop::windowManagerSupports(QStringLiteral("_NET_RESTACK_WINDOW"));
    if (comesForward)
        QTRY_VERIFY_WITH_TIMEOUT(X11Desktop::isStackedAbove(window, typing.windowId()), 10000);
    QTest::qWait(300); // time for a window manager to hand over the keyboard, or to mark the window
    X11Desktop::type(QStringLiteral("after"));
    X11Desktop::saveScreen(QStringLiteral("selkor-upload-typing-%1.png").arg(qEnvironmentVariable("QV_X_WM")));

    QTRY_COMPARE_WITH_TIMEOUT(typing.typed(), QStringLiteral("beforeduringafter"), 5000);
    QVERIFY(typing.isActive());
    QVERIFY(!m_window->isActiveWindow());
    QVERIFY(m_window->isVisible());
    QVERIFY(!X11Desktop::hasWindowState(window, QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION")));
    QCOMPARE(X11Desktop::isStackedAbove(window, typing.windowId()), comesForward);

    // The user clicks into the window, or reaches it by the switcher where it
    // stayed behind: it takes the keyboard.
    if (comesForward) {
        const QPoint device
            = m_window->mapToGlobal(QPoint(30, m_window->height() - 20)) * m_window->devicePixelRatio();
        X11Desktop::xdotool({ QStringLiteral("mousemove"), QString::number(device.x()), QString::number(device.y()),
                              QStringLiteral("click"), QStringLiteral("1") });
    } else {
        X11Desktop::xdotool({ QStringLiteral("key"), QStringLiteral("alt+Tab") });
    }
    QVERIFY(QTest::qWaitForWindowActive(m_window, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(!typing.isActive(), 5000);
}

// The daemon recommends moving a small batch forward while the user types in
// another program: the question comes to the front, but neither the letters
// nor a Return reach it. Clicked, it takes the keyboard.
void tst_selkor_mainwindow::uploadOrderQuestionLeavesTheKeyboard()
{
    corvane::registry().set_priority(0);
    batch_promotion_dialog* question = m_window->promotionDialog();
    question->hide();
    X11Desktop::TypingWindow typing;
    QVERIFY(typing.start());
    QTRY_VERIFY_WITH_TIMEOUT(typing.windowId() != 0, 5000);
    X11Desktop::type(QStringLiteral("before"));

    m_daemon.requests.clear();
    QVERIFY(m_daemon.alert(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_RECOMMEND_BATCH_PROMOTION,
                           Draxle::Protocol::RecommendBatchPromotion { "PROMO005", 10, 1000000 }));
    X11Desktop::type(QStringLiteral("during"));
    QTRY_VERIFY_WITH_TIMEOUT(question->isVisible(), 10000);
    const quint64 window = question->winId();
    QTRY_VERIFY_WITH_TIMEOUT(X11Desktop::isStackedAbove(window, typing.windowId()), 10000);
    // Until it is on screen it takes no keyboard at all; past that, a click
    // gives it the keyboard.
    QTRY_VERIFY_WITH_TIMEOUT(!question->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus), 10000);
    X11Desktop::type(QStringLiteral("after"));
    X11Desktop::xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    X11Desktop::saveScreen(QStringLiteral("selkor-promotion-typing-%1.png").arg(qEnvironmentVariable("QV_X_WM")));

    QTRY_VERIFY_WITH_TIMEOUT(typing.typed().startsWith(QStringLiteral("beforeduringafter")), 5000);
    QVERIFY(typing.isActive());
    QVERIFY(!question->isActiveWindow());
    QVERIFY(question->isVisible());
    QVERIFY(!X11Desktop::hasWindowState(window, QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION")));
    FakeDaemon::settle(300);
    QVERIFY(m_daemon.requestsOf(corvane::MESSAGE_TYPE_REQUEST_BATCH_PROMOTION).isEmpty());
    QVERIFY(X11Desktop::isStackedAbove(window, typing.windowId()));

    // The window manager's switcher reaches it.
    X11Desktop::xdotool({ QStringLiteral("key"), QStringLiteral("alt+Tab") });
    QVERIFY(QTest::qWaitForWindowActive(question, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(!typing.isActive(), 5000);

    // Back in the other program, the user clicks the question: it takes the keyboard.
    const auto click = [](const QPoint& device) {
        X11Desktop::xdotool({ QStringLiteral("mousemove"), QString::number(device.x()), QString::number(device.y()),
                              QStringLiteral("click"), QStringLiteral("1") });
    };
    click(QPoint(100, 100));
    QTRY_VERIFY_WITH_TIMEOUT(typing.isActive(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!question->isActiveWindow(), 5000);
    click(question->mapToGlobal(QPoint(20, question->height() - 20)) * question->devicePixelRatio());
    QVERIFY(QTest::qWaitForWindowActive(question, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(!typing.isActive(), 5000);
    question->close();
}

X11DESKTOP_MAIN_WITH_TYPING_WINDOW(tst_selkor_mainwindow, typingRect)
#include "tst_selkor_mainwindow.moc"
