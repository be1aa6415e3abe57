// The tray's decisions that need no display: restart back-off, drop zone
// placement, offline detection, desktop probe answers, splash timing, and the
// drop zone's fades and stored place (offscreen).
#include "desktopprobe.h"
#include "draganddroppopup.h"
#include "dropzoneplacement.h"
#include "hiddensystraywindow.h"
#include "qvsystemtrayicon.h"
#include "restartbackoff.h"
#include "splashtimer.h"
#include "traystartup.h"

#include "corvane/log/log.h"
#include "corvane/settings/registry.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <QSignalSpy>
#include <QTest>

namespace {

// The icon with a geometry, a screen and a clock of the test's choosing.
class PlacedIcon : public QVSystemTrayIcon {
public:
    // Stands for what the desktop's tray reports. Left null, it plays a tray that gives the icon
    // no geometry.
    QRect geometryNow;
    qreal ratio = 1.0;
    // Milliseconds, moved only by the test, so the icon's waiting periods are checked without
    // sleeping.
    qint64 now = 0;
    // In device pixels. checkPosition() is handed its point as arguments instead, so a test that
    // needs both answers to agree has to set this field as well.
    QPoint pointer; // as X reports it
    QRect iconGeometry() const override { return geometryNow; }
    using QVSystemTrayIcon::pointerThread;

protected:
    // A single screen at the origin keeps the conversion to a plain division: with ratio 2, device
    // point (400, 300) is logical (200, 150).
    QList<x11support::ScreenScale> screens() const override { return { { QRect(0, 0, 1280, 800), ratio } }; }
    qint64 nowMs() const override { return now; }
    bool queryPointer(QPoint* device) const override
    {
        *device = pointer;
        return true;
    }
};

}

// The tests share no objects, but they do share the stored settings, which init() puts back. Time
// is either passed in as a number, read from the icon's test clock, or waited for with a generous
// upper limit.
class TestTrayUnits : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and before each data row. Without it a place stored by a
    // drag, or the unfinished first run that hoverPlacesReportsAndShows() leaves behind, would
    // change the results of whatever runs next. An empty text counts as no stored place.
    void init()
    {
        corvane::registry settings;
        settings.setStoredText(corvane::registry::KEY_RUNONCE, QStringLiteral("1"));
        settings.setStoredText(corvane::registry::KEY_DROP_ZONE_X, QString());
        settings.setStoredText(corvane::registry::KEY_DROP_ZONE_Y, QString());
    }

    void backoffGrowsAndResets()
    {
        // nextDelay() takes how long the program ran, in milliseconds, and returns how long to
        // wait before the next start. The object carries the state from call to call, so the order
        // of these lines matters.
        RestartBackoff b;
        // Quick deaths: 1 s, doubling, capped at a minute.
        QCOMPARE(b.nextDelay(10), 1000);
        QCOMPARE(b.nextDelay(10), 2000);
        // Three seconds is still a quick death: the doubling goes on from 2 s to 4 s.
        QCOMPARE(b.nextDelay(3000), 4000);
        // Uncapped, ten more doublings of 4 s would be over an hour (4096 s). Going this far past
        // the limit shows that the delay stays at the cap however often the program dies.
        for (int i = 0; i < 10; ++i)
            b.nextDelay(0);
        QCOMPARE(b.nextDelay(0), RestartBackoff::MaxDelayMs);
        // A minute of running forgives: at once, then 1 s again.
        QCOMPARE(b.nextDelay(RestartBackoff::HealthyRunMs), 0);
        // The earlier series is forgotten, not just paused: the doubling begins from its first
        // step. The same call after reset() would give 2000 if reset() kept the count.
        QCOMPARE(b.nextDelay(5), 1000);
        b.reset();
        QCOMPARE(b.nextDelay(5), 1000);
    }

    // The rows cover an icon outside the available area, where the side it lies on is the panel's
    // edge, and an icon inside it, where the nearest side is used but not remembered. In the first
    // row the icon's centre is x = 1260; centred on it, the zone would start at 1143 and end past
    // the screen, so it is pushed back to 1280 - 10 - 235 = 1035.
    void placement_data()
    {
        QTest::addColumn<QRect>("tray");
        QTest::addColumn<QPoint>("expected");
        QTest::addColumn<int>("edge");
        // Available area 0,0 1280x776 (a 24-pixel panel at the bottom); zone 235x234.
        QTest::newRow("panel below, right corner")
            << QRect(1250, 778, 22, 22) << QPoint(1280 - 10 - 235, 776 - 234 - 10)
            << int(DropZonePlacement::EDGE_BOTTOM);
        // Centred on x = 11 the zone would start at -106, so the 10-pixel margin takes over on the
        // left as it does on the right.
        QTest::newRow("panel above, left corner")
            << QRect(4, -20, 16, 16) << QPoint(10, 10) << int(DropZonePlacement::EDGE_TOP);
        // The centre's y is 307, and half the zone's height of 234 is 117, which gives a top of
        // 190 with no clamping needed.
        QTest::newRow("panel on the left")
            << QRect(-20, 300, 16, 16) << QPoint(10, 307 - 117) << int(DropZonePlacement::EDGE_LEFT);
        // Centre exactly on the exclusive bottom edge counts as inside: nearest side.
        QTest::newRow("centre on bottom edge")
            << QRect(600, 775, 1, 3) << QPoint(600 - 117, 776 - 234 - 13) << int(DropZonePlacement::EDGE_NONE);
        // Inside, equally far from top and bottom: top wins.
        QTest::newRow("tie chooses top") << QRect(630, 378, 20, 21) << QPoint(639 - 117, 31)
                                         << int(DropZonePlacement::EDGE_NONE);
    }
    // A new placement object for each row, since an edge remembered from the row before would
    // decide the result for an icon inside the area.
    void placement()
    {
        QFETCH(QRect, tray);
        QFETCH(QPoint, expected);
        QFETCH(int, edge);
        DropZonePlacement p;
        QCOMPARE(p.place(tray, QRect(0, 0, 1280, 776), QSize(235, 234)), expected);
        QCOMPARE(p.rememberedEdge(), edge);
    }

    // Both calls go to the same object, because the edge is remembered there. In the second call
    // the icon's centre is (1260, 710), which is 20 pixels from the right side and 66 from the
    // bottom, so the nearest side alone would have picked the right one.
    void placementRemembersEdgeOfOutsideTray()
    {
        DropZonePlacement p;
        const QRect area(0, 0, 1280, 776);
        p.place(QRect(1250, 778, 22, 22), area, QSize(235, 234));
        // The panel's icon now reads as inside (say a panel that autohides):
        // the remembered bottom edge still applies, above the icon.
        const QPoint at = p.place(QRect(1250, 700, 22, 22), area, QSize(235, 234));
        // The zone's last row comes to 457 + 233 = 690, ten pixels above the icon's top at 700.
        QCOMPARE(at, QPoint(1280 - 10 - 235, 700 - 10 - 234 + 1));
    }

    // The status is a set of bits. Comparing it with 4 would miss 5 (4 + 1) and 6 (4 + 2), and
    // treating every nonzero status as offline would wrongly include 2 and 8.
    void offlineWheneverBadConnectionBitIsSet_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("offline");
        QTest::newRow("good") << 0 << false;
        QTest::newRow("invalid session") << 2 << false;
        QTest::newRow("bad connection") << 4 << true;
        QTest::newRow("bad connection and login") << 5 << true;
        QTest::newRow("bad connection and session") << 6 << true;
        QTest::newRow("shutdown") << 8 << false;
    }
    void offlineWheneverBadConnectionBitIsSet()
    {
        QFETCH(int, status);
        QFETCH(bool, offline);
        QCOMPARE(HiddenSystrayWindow::isOffline(status), offline);
    }

    // The two answers are independent: whether the desktop's name calls for asking gnome-session,
    // and what a given output means. An empty output is not GNOME 3.
    void desktopProbe_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("probe");
        QTest::addColumn<bool>("gnome3");
        QTest::newRow("kde") << "KDE" << QByteArray() << false << false;
        QTest::newRow("xfce") << "XFCE" << QByteArray() << false << false;
        // The desktop variable can be a list separated by colons, so GNOME has to be found within
        // it.
        QTest::newRow("gnome 3") << "ubuntu:GNOME" << QByteArray("gnome-session 3.36.0\n") << true << true;
        // The 3 in 43 must not be taken for major version 3.
        QTest::newRow("gnome 43") << "GNOME" << QByteArray("gnome-session 43.0\n") << true << false;
        // An empty desktop name is unknown and so worth a probe. The length of 22 is given because
        // the text has a zero byte inside: built from the bare literal, the array would end there
        // and the bytes after it would not be tested.
        QTest::newRow("unknown, upper case") << "" << QByteArray("GNOME-SESSION 3.8\0junk", 22) << true << true;
    }
    void desktopProbe()
    {
        QFETCH(QString, desktop);
        QFETCH(QByteArray, output);
        QFETCH(bool, probe);
        QFETCH(bool, gnome3);
        QCOMPARE(DesktopProbe::needsVersionProbe(desktop), probe);
        QCOMPARE(DesktopProbe::isGnome3(output), gnome3);
    }

    void desktopProbeNeverBlocksAndAnswersOnce()
    {
        DesktopProbe probe;
        QSignalSpy done(&probe, &DesktopProbe::done);
        // No probe is needed for KDE, so done() comes from within start(), before any event loop
        // runs. Whoever uses the class has to connect before calling start().
        probe.start(QStringLiteral("KDE"));
        QCOMPARE(done.count(), 1);
        QVERIFY(!probe.balloonsSuppressed());
        DesktopProbe gnome;
        QSignalSpy gnomeDone(&gnome, &DesktopProbe::done);
        gnome.start(QStringLiteral("GNOME")); // gnome-session may well be missing here
        // wait() only notices a signal that comes while it waits. If done() was already sent
        // inside start(), it runs to its timeout and returns false, and the count then decides.
        QVERIFY(gnomeDone.wait(DesktopProbe::ProbeTimeoutMs + 5000) || gnomeDone.count() == 1);
        QCOMPARE(gnomeDone.count(), 1);
    }

    // The two numbers are the minimum and maximum time on screen in milliseconds. finish() before
    // the minimum is only noted: the splash goes when the 300 ms are over. Without finish(), the
    // maximum takes it away.
    void splashStaysForMinimumAndGoesAtMaximum()
    {
        SplashTimer early(QString(), 300, 5000);
        early.show();
        early.finish();
        QVERIFY(!early.isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(early.isHidden(), 5000);

        SplashTimer never(QString(), 50, 400);
        never.show();
        // 150 ms lies between the 50 ms minimum and the 400 ms maximum: reaching the minimum alone
        // must not hide a splash that nobody finished.
        QTest::qWait(150);
        QVERIFY(!never.isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(never.isHidden(), 5000);
        // A message that arrives after the splash has gone is kept but must not bring it back on
        // screen.
        never.showMessage(QStringLiteral("late"), Qt::AlignLeft, Qt::white);
        QCOMPARE(never.splash()->message(), QStringLiteral("late"));
        QVERIFY(!never.splash()->isVisible());
    }

    // Zero is a real coordinate, at the left or top edge, so absence is told by the empty text and
    // not by the number. Both texts must be numbers; one half of a place counts as none.
    void storedPlaceIncludesZero_data()
    {
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<bool>("stored");
        QTest::newRow("dragged to the left edge") << "0"
                                                  << "300" << true;
        QTest::newRow("dragged to the corner") << "0"
                                               << "0" << true;
        QTest::newRow("ordinary") << "40"
                                  << "50" << true;
        QTest::newRow("none") << ""
                              << "" << false;
        QTest::newRow("half") << "12"
                              << "" << false;
        QTest::newRow("not a number") << "abc"
                                      << "5" << false;
    }
    void storedPlaceIncludesZero()
    {
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(bool, stored);
        corvane::registry settings;
        settings.setStoredText(corvane::registry::KEY_DROP_ZONE_X, x);
        settings.setStoredText(corvane::registry::KEY_DROP_ZONE_Y, y);
        // Made after both settings are written, so it finds this row's values.
        DragAndDropPopup zone;
        QCOMPARE(zone.moveToStoredPosition(), stored);
        if (stored)
            QCOMPARE(zone.pos(), QPoint(x.toInt(), y.toInt()));
    }

    // The rows bracket two waiting periods. After a first or changed geometry the icon still
    // ignores the pointer at 2900 ms and reacts at 3100 ms (6600 - 3500). After a click it ignores
    // it at 1300 ms (5300 - 4000) and reacts at 1500 ms (5500 - 4000).
    void pointerOnTheIcon_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPoint>("device"); // as X reports it
        QTest::addColumn<qint64>("atMs");
        QTest::addColumn<qint64>("clickAtMs"); // -1: none
        QTest::addColumn<qint64>("geometryChangeAtMs"); // -1: none
        QTest::addColumn<bool>("entered");
        // The icon covers logical (190,140)-(213,163); its first geometry is
        // seen at 0 ms.
        QTest::newRow("ratio 1, on the icon") << 1.0 << QPoint(200, 150) << 3500LL << -1LL << -1LL << true;
        QTest::newRow("ratio 2, on the icon") << 2.0 << QPoint(400, 300) << 3500LL << -1LL << -1LL << true;
        // Halved, this point is (100, 75), well off the icon. It would count as a hit only if
        // device pixels were compared with the logical geometry directly.
        QTest::newRow("ratio 2, device point that looks logical")
            << 2.0 << QPoint(200, 150) << 3500LL << -1LL << -1LL << false;
        QTest::newRow("ratio 1, beside the icon") << 1.0 << QPoint(230, 150) << 3500LL << -1LL << -1LL << false;
        QTest::newRow("held after the first geometry") << 2.0 << QPoint(400, 300) << 2900LL << -1LL << -1LL << false;
        QTest::newRow("held after a geometry change") << 2.0 << QPoint(400, 300) << 6000LL << -1LL << 3500LL << false;
        QTest::newRow("after the geometry hold") << 2.0 << QPoint(400, 300) << 6600LL << -1LL << 3500LL << true;
        QTest::newRow("held after a click") << 1.0 << QPoint(200, 150) << 5300LL << 4000LL << -1LL << false;
        QTest::newRow("after the click hold") << 2.0 << QPoint(400, 300) << 5500LL << 4000LL << -1LL << true;
    }
    void pointerOnTheIcon()
    {
        QFETCH(qreal, ratio);
        QFETCH(QPoint, device);
        QFETCH(qint64, atMs);
        QFETCH(qint64, clickAtMs);
        QFETCH(qint64, geometryChangeAtMs);
        QFETCH(bool, entered);
        PlacedIcon icon;
        icon.ratio = ratio;
        icon.geometryNow = QRect(190, 140, 24, 24);
        QSignalSpy enters(&icon, &QVSystemTrayIcon::systrayEntered);
        const QPoint away(1000, 10);
        // Lets the icon see its first geometry at 0 ms, which starts that hold. The point is off
        // the icon at either ratio, so the only check that can report an entry is the last one.
        icon.checkPosition(away.x(), away.y());
        if (geometryChangeAtMs >= 0) {
            icon.now = geometryChangeAtMs;
            // One pixel wider to the left: even so small a change starts the hold again, while the
            // tested point stays within the icon.
            icon.geometryNow = QRect(189, 140, 25, 24);
            icon.checkPosition(away.x(), away.y());
        }
        if (clickAtMs >= 0) {
            icon.now = clickAtMs;
            icon.activatedSlot(QSystemTrayIcon::Trigger);
        }
        icon.now = atMs;
        icon.checkPosition(device.x(), device.y());
        QCOMPARE(enters.count(), entered ? 1 : 0);
        QCOMPARE(icon.isInside(), entered);
        // The signal carries the logical x. Device x 400 at ratio 2 and 200 at ratio 1 both arrive
        // as 200.
        if (entered)
            QCOMPARE(enters.first().at(0).toInt(), 200);
    }

    void pointerThreadGoesWithTheIcon()
    {
        // The thread runs until the icon goes, however long that is: then it
        // is stopped and deleted with it, never left behind (a leak that a
        // sanitizer run caught only when a tray lived past the hook delay).
        QPointer<QThread> thread;
        {
            // The inner scope ends the icon's life at a known point. The QPointer outside it turns
            // null once the thread object is deleted.
            PlacedIcon icon;
            icon.startHook();
            thread = icon.pointerThread();
            QVERIFY(thread);
            // Waiting until the thread really runs makes the icon's destructor face a live thread;
            // destroying a QThread that still runs ends the program.
            QTRY_VERIFY_WITH_TIMEOUT(thread->isRunning(), 10000);
            icon.startHook(); // a second call makes no second thread
            QCOMPARE(icon.pointerThread(), thread.data());
        }
        // No event loop runs between the end of the scope and this check, so the thread has to be
        // deleted by the time the icon's destructor returns, not by a deletion left for later.
        QVERIFY(thread.isNull());
    }

    // A press and release is a click even when the hand moves a pixel, and must leave both the
    // zone and the settings alone. Only a clear movement counts as a drag and is stored.
    void onlyADragStoresThePlace_data()
    {
        QTest::addColumn<QPoint>("moveBy");
        QTest::addColumn<bool>("stored");
        QTest::newRow("click") << QPoint(0, 0) << false;
        QTest::newRow("click with a trembling hand") << QPoint(1, 1) << false;
        QTest::newRow("drag") << QPoint(60, -40) << true;
    }
    void onlyADragStoresThePlace()
    {
        QFETCH(QPoint, moveBy);
        QFETCH(bool, stored);
        DragAndDropPopup zone;
        zone.setShowSuppressed(false);
        zone.systrayEntered(0, 0, QRect(600, 790, 20, 20));
        // The place is read and the mouse used only once the window is really up, so that a late
        // move by the window system cannot upset the comparison.
        QVERIFY(QTest::qWaitForWindowExposed(&zone, 20000));
        const QPoint before = zone.pos();
        const QPoint press(10, 10);
        QTest::mousePress(&zone, Qt::LeftButton, Qt::NoModifier, press);
        if (!moveBy.isNull()) {
            const QPoint to = press + moveBy;
            // Built by hand to carry the left button as held, with no button changing, as in a
            // real drag. The global point is worked out while the zone is still at its old place,
            // so it lies exactly moveBy away from the press.
            QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(zone.mapToGlobal(to)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&zone, &move);
        }
        QTest::mouseRelease(&zone, Qt::LeftButton, Qt::NoModifier, press + moveBy);
        corvane::registry settings;
        // Both coordinates are written or neither is, as moveToStoredPosition() accepts only a
        // whole pair.
        QCOMPARE(!settings.storedText(corvane::registry::KEY_DROP_ZONE_X).isEmpty(), stored);
        QCOMPARE(!settings.storedText(corvane::registry::KEY_DROP_ZONE_Y).isEmpty(), stored);
        if (stored)
            QCOMPARE(QPoint(settings.storedText(corvane::registry::KEY_DROP_ZONE_X).toInt(),
                            settings.storedText(corvane::registry::KEY_DROP_ZONE_Y).toInt()),
                     before + moveBy);
        else
            QCOMPARE(zone.pos(), before);
    }

    void theZoneTakesADragAsACopy()
    {
        // Shift asks the file manager for Move, which could delete the
        // originals before the daemon has read them.
        DragAndDropPopup zone;
        // The drag event keeps only a pointer to this data, so the data has to outlive it.
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")) });
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::ShiftModifier);
        // Checks the premise: if Qt did not propose Move here, the last comparison would pass
        // without the zone changing anything.
        QCOMPARE(enter.proposedAction(), Qt::MoveAction);
        QApplication::sendEvent(&zone, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
    }

    // The desktop decides only the wording, and the answer decides only whether the support page
    // opens. The exit status is the same in all rows.
    void noSystemTray_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("informative");
        QTest::addColumn<bool>("pageOpened");
        const QString general = QStringLiteral(
            "Quovra Tandro requires that the system tray to be active before Tandro can launch. Please configure the "
            "theme settings so as to enable its system tray and then launch Tandro.");
        const QString generalInfo = QStringLiteral(
            "If necessary, please click OK to submit a support ticket for help enabling system tray. Quovra's "
            "customer service department will provide guidance for enabling the system tray.");
        const QString xfce = QStringLiteral(
            "Quovra Tandro requires that the xfce panel (i.e., xfce's system tray) to be active before Tandro can "
            "launch. Please configure xfce so as to enable its panel and then launch Tandro.");
        const QString xfceInfo = QStringLiteral(
            "If necessary, please click OK to submit a support ticket for help enabling xfce's system tray. Quovra's "
            "customer service department will provide guidance for enabling the system tray.");
        QTest::newRow("other desktop, OK") << "openbox" << int(QMessageBox::Ok) << general << generalInfo << true;
        QTest::newRow("other desktop, Cancel")
            << "openbox" << int(QMessageBox::Cancel) << general << generalInfo << false;
        QTest::newRow("Xfce, OK") << "XFCE" << int(QMessageBox::Ok) << xfce << xfceInfo << true;
        QTest::newRow("Xfce, Cancel") << "XFCE" << int(QMessageBox::Cancel) << xfce << xfceInfo << false;
    }
    void noSystemTray()
    {
        QFETCH(QString, desktop);
        QFETCH(int, answer);
        QFETCH(QString, text);
        QFETCH(QString, informative);
        QFETCH(bool, pageOpened);
        // Set before the startup object is made, so that the desktop's name is in place whenever
        // it is read.
        qputenv("XDG_CURRENT_DESKTOP", desktop.toLatin1());
        TrayStartup startup(nullptr);
        QString shownTitle, shownText, shownInfo;
        QMessageBox::StandardButtons buttons;
        // Takes the place of running the box, which would wait for a user. The texts are copied
        // out here because the box belongs to the caller and may be gone afterwards; the returned
        // value plays the button pressed.
        startup.setBoxRunner([&](QMessageBox& box) {
            shownTitle = box.windowTitle();
            shownText = box.text();
            shownInfo = box.informativeText();
            buttons = box.standardButtons();
            return answer;
        });
        QList<QUrl> opened;
        // Collects the addresses instead of opening a browser. With Cancel the list has to stay
        // empty.
        startup.setUrlOpener([&](const QUrl& url) { opened << url; });
        QCOMPARE(startup.noSystemTray(), 1);
        qunsetenv("XDG_CURRENT_DESKTOP");
        QCOMPARE(shownTitle, QStringLiteral("Quovra Tandro - Critical Error!"));
        QCOMPARE(shownText, text);
        QCOMPARE(shownInfo, informative);
        QCOMPARE(buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(opened.size(), pageOpened ? 1 : 0);
        if (pageOpened)
            QCOMPARE(opened.first().path(), QStringLiteral("/support/submit_ticket.php"));
        QFile log(corvane::log::logFilePath(corvane::log::DEBUG_LOG) + QLatin1Char('0'));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("No system tray."));
    }

    // The signal tells the area that the zone covers, and a null rectangle withdraws it.
    // Suppressing the zone holds back only the window, not the report.
    void hoverPlacesReportsAndShows()
    {
        DragAndDropPopup zone;
        QSignalSpy areas(&zone, &DragAndDropPopup::voidOlvexArea);
        zone.setShowSuppressed(true);
        zone.systrayEntered(0, 0, QRect(600, 790, 20, 20));
        // Suppressed: placed and reported, not shown.
        QCOMPARE(areas.count(), 1);
        QVERIFY(!areas.at(0).at(0).toRect().isNull());
        QVERIFY(zone.isHidden());

        zone.setShowSuppressed(false);
        zone.systrayEntered(0, 0, QRect(600, 790, 20, 20));
        // Visible at once, though the opacity is still rising: the two have to be checked
        // separately.
        QVERIFY(zone.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(zone.opacity(), 1.0, 3000);

        // The first run not complete: nothing at all.
        corvane::registry().setStoredText(corvane::registry::KEY_RUNONCE, QStringLiteral("0"));
        // Made after the setting is changed, so it knows the first run as unfinished. init() sets
        // the value back before the next test.
        DragAndDropPopup firstRun;
        QSignalSpy none(&firstRun, &DragAndDropPopup::voidOlvexArea);
        firstRun.systrayEntered(0, 0, QRect(600, 790, 20, 20));
        QCOMPARE(none.count(), 0);
        QVERIFY(firstRun.isHidden());
    }

    void fadesAndHiding()
    {
        DragAndDropPopup zone;
        QSignalSpy areas(&zone, &DragAndDropPopup::voidOlvexArea);
        zone.hide(); // hidden already: only withdraws the area
        QCOMPARE(areas.count(), 1);
        // Taking the signal out empties the list, so the checks at the end can only see areas
        // reported by the later calls.
        QVERIFY(areas.takeFirst().at(0).toRect().isNull());

        zone.show();
        QVERIFY(zone.isVisible());
        QVERIFY(zone.isFadingIn());
        QTRY_COMPARE_WITH_TIMEOUT(zone.opacity(), 1.0, 3000);
        // hide() on a visible zone only begins the fade. The window is really hidden when the fade
        // is over, which is why the test waits below instead of checking straight away.
        zone.hide();
        QVERIFY(zone.isFadingOut());
        // Coming back during the fade-out turns it into a fade-in.
        zone.show();
        QVERIFY(!zone.isFadingOut());
        QTRY_COMPARE_WITH_TIMEOUT(zone.opacity(), 1.0, 3000);
        zone.hide();
        QTRY_VERIFY_WITH_TIMEOUT(zone.isHidden(), 5000);
        // The zone ends fully transparent, so the next show() fades in from nothing instead of
        // flashing up.
        QCOMPARE(zone.opacity(), 0.0);
        QVERIFY(!areas.isEmpty());
        QVERIFY(areas.last().at(0).toRect().isNull());

        // Leaving the icon starts the hide timer unless the pointer is on the zone.
        zone.show();
        zone.systrayExited();
        QVERIFY(zone.hideTimerRunning());
    }

    // Once the pointer has left the icon, nothing keeps the zone up for good:
    // a show that comes late keeps the hide timer running, and only the
    // pointer back on the icon (or on the zone) stops it.
    void theZoneGoesAfterThePointerLeft()
    {
        // With the pointer on the icon the hide timer stays off. Each systrayExited() starts it,
        // and pointerBackOnIcon() stops it without a new systrayEntered().
        DragAndDropPopup zone;
        zone.systrayEntered(0, 0, QRect(600, 790, 20, 20));
        QVERIFY(zone.isVisible());
        QVERIFY(!zone.hideTimerRunning());
        zone.systrayExited();
        QVERIFY(zone.hideTimerRunning());
        zone.pointerBackOnIcon();
        QVERIFY(!zone.hideTimerRunning());
        zone.systrayExited();
        zone.hideAtOnce();

        // No systrayEntered() comes before this show(), so the zone still knows the pointer as
        // gone and has to start the timer by itself. Otherwise nothing would ever hide it.
        zone.show();
        QVERIFY(zone.isVisible());
        QVERIFY(zone.hideTimerRunning());
        // The hide delay comes first and the fade-out after it, hence the extra time on top of
        // HideDelayMs.
        QTRY_VERIFY_WITH_TIMEOUT(zone.isHidden(), DragAndDropPopup::HideDelayMs + 5000);
    }

    // A tray that takes the icon over D-Bus gives it no geometry: the place
    // where the icon was clicked stands in for it.
    void iconWithoutGeometry_data()
    {
        QTest::addColumn<QRect>("geometry"); // null: the tray keeps it to itself
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPoint>("click"); // device pixels; (-1, -1): no click
        QTest::addColumn<QPoint>("rest"); // device pixels
        QTest::addColumn<QRect>("entered"); // null: no systrayEntered
        const QRect none;
        // A square of 24 logical pixels around the click at (1000, 790): 1000 - 12 = 988 and 790 -
        // 12 = 778. It covers x from 988 to 1011 and y from 778 to 801, so (1011, 801) is its last
        // pixel and x = 1013 is beside it.
        const QRect clicked(988, 778, 24, 24);
        QTest::newRow("never clicked") << none << 1.0 << QPoint(-1, -1) << QPoint(1000, 790) << none;
        QTest::newRow("rest where clicked") << none << 1.0 << QPoint(1000, 790) << QPoint(1000, 790) << clicked;
        QTest::newRow("rest at the square's corner")
            << none << 1.0 << QPoint(1000, 790) << QPoint(1011, 801) << clicked;
        QTest::newRow("rest beside the square") << none << 1.0 << QPoint(1000, 790) << QPoint(1013, 790) << none;
        // The click halves to (1000, 790) and the resting point to (1010, 800), so the square is
        // the same as with ratio 1.
        QTest::newRow("ratio 2") << none << 2.0 << QPoint(2000, 1580) << QPoint(2020, 1600) << clicked;
        // The click at (1000, 790) is far from the reported geometry. Where a geometry exists, the
        // click must not make a second place that counts as the icon.
        QTest::newRow("a geometry is never replaced")
            << QRect(190, 140, 24, 24) << 1.0 << QPoint(1000, 790) << QPoint(1000, 790) << none;
        QTest::newRow("a geometry still counts")
            << QRect(190, 140, 24, 24) << 1.0 << QPoint(1000, 790) << QPoint(200, 150) << QRect(190, 140, 24, 24);
    }
    void iconWithoutGeometry()
    {
        QFETCH(QRect, geometry);
        QFETCH(qreal, ratio);
        QFETCH(QPoint, click);
        QFETCH(QPoint, rest);
        QFETCH(QRect, entered);
        PlacedIcon icon;
        icon.ratio = ratio;
        icon.geometryNow = geometry;
        QSignalSpy enters(&icon, &QVSystemTrayIcon::systrayEntered);
        // Shows the icon its geometry, if it has one, at 0 ms, so that the hold for a first
        // geometry is over long before the checks at 5000 and 5500 ms.
        icon.checkPosition(5, 5);
        icon.now = 4000;
        if (click.x() >= 0) {
            // Set before the click is delivered: the activation signal brings no position, so the
            // icon has to ask for the pointer at that moment.
            icon.pointer = click;
            icon.activatedSlot(QSystemTrayIcon::Trigger);
        }
        // Held back after the click as after any other.
        icon.now = 5000;
        icon.pointer = rest;
        icon.checkPosition(rest.x(), rest.y());
        QCOMPARE(enters.count(), 0);
        QVERIFY(!icon.pointerRestsOnIcon());

        // 1500 ms after the click its hold is over. The square that stands in for the geometry is
        // also just 1500 ms old, so it must not start the longer hold of a changed geometry.
        icon.now = 5500;
        icon.checkPosition(rest.x(), rest.y());
        QCOMPARE(enters.count(), entered.isNull() ? 0 : 1);
        // Unlike checkPosition(), this asks for the pointer itself. That is why moving the pointer
        // field alone, with no further check, is enough to turn the answer to false at the end.
        QCOMPARE(icon.pointerRestsOnIcon(), !entered.isNull());
        if (!entered.isNull())
            QCOMPARE(enters.first().at(2).toRect(), entered);
        // Away again: the pointer no longer rests on it.
        icon.pointer = QPoint(5, 5);
        QVERIFY(!icon.pointerRestsOnIcon());
    }
};

// The tests make widgets, which need a full QApplication; the guiless main would not provide one.
QTEST_MAIN(TestTrayUnits)
#include "tst_trayunits.moc"
