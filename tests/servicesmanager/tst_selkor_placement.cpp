// The windows the services manager places itself, on a desktop whose panel
// takes the top edge: each one's frame, title bar included, lies inside the
// work area of the primary screen (also when that screen is not at the
// desktop's origin), so it can be seen and moved by its title bar. The
// settings dialog is opened as the tray's menu opens it, with the main window
// hidden. With QV_SHOT_DIR set, each window is saved there as shown.
//
// The test process holds the daemon's endpoint; the window's own endpoint is
// then that same one, so messages for the window are sent to it.
#include "corvane/ipc/communication.h"
#include "corvane/draxle/protocol.h"
#include "corvane/settings/registry.h"
#include "fakedaemon.h"
#include "x11desktop.h"
#include "services-manager/batchpromotiondialog.h"
#include "services-manager/earlymessagerelay.h"
#include "services-manager/firstrun/dialogeula.h"
#include "services-manager/firstrun/dialogquovraaccount.h"
#include "services-manager/mainwindow.h"
#include "services-manager/problemlist.h"
#include "services-manager/sharedwidgets.h"
#include "services-manager/update/changelogdialog.h"
#include "services-manager/upselldialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QDialog>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using corvane::Communication;

class tst_selkor_placement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void framesStayInTheWorkArea_data();
    void framesStayInTheWorkArea();
    void questionTextsAreWhole();

private:
    // Opens the window of the row's opener as the program does.
    void open(int opener);
    // Checks that the frame's title bar lies in the work area, and all of it
    // where it fits.
    static void checkInside(const QRect& frame, const QRect& area);
    // Opens a window as the program does, waits for its frame and closes it.
    QRect frameWhenOpened(const QString& objectName, const std::function<void()>& open);
    FakeDaemon m_daemon;
    MainWindow* m_window = nullptr;
    selkor::EarlyMessageRelay* m_relay = nullptr;
    std::unique_ptr<QWidget> m_ownWindow; // a window the program makes for one use
};

void tst_selkor_placement::initTestCase()
{
    QVERIFY(m_daemon.listen());
    corvane::registry().set_runonce();
    selkor::ProblemList::create(qApp);
    m_relay = new selkor::EarlyMessageRelay(Communication::instance(corvane::LISTENER_SELKOR), this);
    m_window = new MainWindow;
    connect(m_relay, &selkor::EarlyMessageRelay::delivered, m_window, &MainWindow::handleGUIMessages);
    m_relay->attach();
    // The panel at the top holds part of the screen back from the work area.
    // Qt knows the work area only of a desktop of one monitor (the window
    // manager gives one for the whole desktop): on several, each screen is
    // whole.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (QGuiApplication::screens().size() == 1)
        QTRY_VERIFY_WITH_TIMEOUT(screen->availableGeometry().top() > screen->geometry().top(), 5000);
}

void tst_selkor_placement::cleanupTestCase()
{
    delete m_window;
}

QRect tst_selkor_placement::frameWhenOpened(const QString& objectName, const std::function<void()>& open)
{
    // Modal windows run their own event loop: they are watched from a timer.
    QRect frame;
    QTimer watch;
    watch.setInterval(100);
    int framedFor = 0;
    connect(&watch, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != objectName || !w->isVisible() || w->frameGeometry() == w->geometry())
                continue;
            // Framed by the window manager; a little longer for a last move.
            if (++framedFor < 5)
                return;
            frame = w->frameGeometry();
            X11Desktop::saveScreen(QStringLiteral("placement-%1-ratio%2-%3.png")
                                       .arg(objectName, qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")),
                                            qEnvironmentVariable("QV_X_SIZE", QStringLiteral("1280x800"))));
            w->hide();
            watch.stop();
        }
    });
    watch.start();
    open();
    // An empty frame tells the caller the window was never framed.
    if (!QTest::qWaitFor([&] { return !watch.isActive(); }, 20000))
        qWarning("%s was not framed within 20 s", qPrintable(objectName));
    return frame;
}

void tst_selkor_placement::framesStayInTheWorkArea_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<int>("opener");
    QTest::newRow("settings from the tray's menu") << QStringLiteral("DialogSettings") << 0;
    QTest::newRow("event log from the tray's menu") << QStringLiteral("DialogEventViewer") << 1;
    QTest::newRow("upload-order question") << QStringLiteral("batch_promotion_dialog") << 2;
    QTest::newRow("feature-unavailable notice") << QStringLiteral("NoFeaturePopUpDialog") << 3;
    QTest::newRow("quota notice") << QStringLiteral("UpSellDialog") << 4;
    QTest::newRow("change log") << QStringLiteral("ChangeLogDialog") << 5;
    QTest::newRow("licence") << QStringLiteral("DialogEULA") << 6;
    QTest::newRow("log-in page") << QStringLiteral("DialogInitialSignIn") << 7;
    QTest::newRow("destination folder") << QStringLiteral("DialogDestinationFolder") << 8;
    QTest::newRow("about box") << QStringLiteral("DialogVersion") << 9;
}

void tst_selkor_placement::framesStayInTheWorkArea()
{
    QFETCH(QString, objectName);
    QFETCH(int, opener);
    QVERIFY(!m_window->isVisible());
    const QRect frame = frameWhenOpened(objectName, [this, opener] { open(opener); });
    QVERIFY(!frame.isNull());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    qInfo() << objectName << "frame" << frame << "work area" << area;
    // On the small screen (ratio 2 on 1280x800) openbox puts the top of a
    // window taller than the whole screen on the screen's top edge, whatever
    // position was asked for: there the window manager has the last word.
    if (frame.height() > screen.height() && frame.top() == screen.top())
        QSKIP("taller than the screen: placed by the window manager");
    checkInside(frame, area);
}

void tst_selkor_placement::checkInside(const QRect& frame, const QRect& area)
{
    QVERIFY2(area.contains(frame.topLeft()), qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside %5,%6 %7x%8")
                                                             .arg(frame.x()).arg(frame.y()).arg(frame.width())
                                                             .arg(frame.height()).arg(area.x()).arg(area.y())
                                                             .arg(area.width()).arg(area.height())));
    if (frame.width() <= area.width())
        QVERIFY(frame.right() <= area.right());
    if (frame.height() <= area.height())
        QVERIFY(frame.bottom() <= area.bottom());
}

// Each text of the upload-order question has the height its lines need, and
// nothing lies over it.
void tst_selkor_placement::questionTextsAreWhole()
{
    batch_promotion_dialog* question = m_window->promotionDialog();
    question->ensurePolished();
    const QList<QLabel*> labels = question->findChildren<QLabel*>();
    const QList<QWidget*> widgets = question->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    int texts = 0;
    for (QLabel* label : labels) {
        if (!label->wordWrap())
            continue;
        ++texts;
        label->ensurePolished();
        const int needed = label->heightForWidth(label->width());
        QVERIFY2(label->height() >= needed, qPrintable(QStringLiteral("%1: %2 px for %3 px of text")
                                                           .arg(label->objectName())
                                                           .arg(label->height())
                                                           .arg(needed)));
        for (QWidget* w : widgets) {
            if (w != label && w->isVisibleTo(question) && w->geometry().intersects(label->geometry()))
                QFAIL(qPrintable(label->objectName() + QStringLiteral(" lies under ") + w->objectName()));
        }
        QVERIFY(question->rect().contains(label->geometry()));
    }
    QCOMPARE(texts, 4);
    QVERIFY(question->rect().contains(question->acceptButton()->geometry()));
}

void tst_selkor_placement::open(int opener)
{
    const std::function<void()> openers[] = {
        [] {
            QVERIFY(Communication::instance(corvane::LISTENER_ANONYMOUS)
                        ->send(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_SHOW_PROXY_SETTING, "ID000001",
                               QByteArray(), true));
        },
        [] {
            QVERIFY(Communication::instance(corvane::LISTENER_ANONYMOUS)
                        ->send(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_SHOW_EVENT_LOG, "ID000002",
                               QByteArray(), true));
        },
        [this] {
            corvane::registry().set_priority(0);
            QVERIFY(m_daemon.alert(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_RECOMMEND_BATCH_PROMOTION,
                                   Draxle::Protocol::RecommendBatchPromotion { "PROMO001", 10, 1000000 }));
        },
        [this] { m_window->featureNotice()->show(); },
        [this] { m_window->quotaNotice()->show(); },
        [this] {
            m_ownWindow = std::make_unique<ChangeLogDialog>();
            m_ownWindow->show();
        },
        [this] {
            m_ownWindow = std::make_unique<DialogEULA>(nullptr, Communication::instance(corvane::LISTENER_SELKOR));
            m_ownWindow->show();
        },
        [this] {
            m_ownWindow = std::make_unique<DialogQuovraAccount>();
            m_ownWindow->show();
        },
        [] { selkor::SharedWidgets::askDestinationForScreenshot(QStringLiteral("/tmp/shot.png")); },
        [this] { m_window->launchVersionDialog(); },
    };
    openers[opener]();
}

QTEST_MAIN(tst_selkor_placement)
#include "tst_selkor_placement.moc"
