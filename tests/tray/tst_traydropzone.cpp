// The drop zone on the X test desktop (Xvfb, openbox, trayer), with the tray
// window and its icon in this process and the pointer moved by xdotool: a
// brief rest on the icon leaves no zone behind, nor does a brief pass back
// over it, a long one shows it, and the zone never takes the keyboard from
// the program the user types in.
#include "draganddroppopup.h"
#include "hiddensystraywindow.h"
#include "processmaintainer.h"
#include "qvsystemtrayicon.h"

#include "x11desktop.h"

#include "corvane/ipc/communication.h"
#include "corvane/settings/registry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

using X11Desktop::xdotool;

namespace {

const QRect typingRect(80, 80, 500, 300);
// Away from the icon, the zone and the typing window.
const QPoint away(900, 150);

}

class TestTrayDropZone : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<ProcessMaintainer> m_processes;
    std::unique_ptr<HiddenSystrayWindow> m_window;
    QElapsedTimer m_clock;
    qint64 m_lastShownMs = -1; // when the zone last came up

    DragAndDropPopup* zone() const { return m_window->dropZone(); }
    QVSystemTrayIcon* icon() const { return m_window->trayIcon(); }

    // xdotool points in X's device pixels.
    static void pointAt(const QPoint& logical)
    {
        const QPoint device = logical * QGuiApplication::primaryScreen()->devicePixelRatio();
        xdotool({ QStringLiteral("mousemove"), QString::number(device.x()), QString::number(device.y()) });
    }

    // Puts the pointer on the icon and waits until the icon has seen it there.
    bool restOnIcon()
    {
        pointAt(icon()->geometry().center());
        QElapsedTimer waited;
        waited.start();
        while (!icon()->isInside() && waited.elapsed() < 10000)
            QTest::qWait(10);
        return icon()->isInside();
    }

    void waitUntil(qint64 atMs) { QTest::qWait(int(qMax<qint64>(0, atMs - m_clock.elapsed()))); }

    void setDelay(bool longDelay)
    {
        corvane::registry().setStoredText(corvane::registry::KEY_DROPZONE_DELAY,
                                          longDelay ? QStringLiteral("1") : QStringLiteral("0"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
        corvane::registry().set_runonce();
        m_processes = std::make_unique<ProcessMaintainer>(nullptr, m_dir.path());
        m_window = std::make_unique<HiddenSystrayWindow>(m_processes.get(),
                                                         corvane::Communication::instance(corvane::LISTENER_TARVIK));
        m_window->connectSignals();
        m_window->setIcon();
        m_clock.start();
        // The zone reports its place as it comes up.
        connect(zone(), &DragAndDropPopup::voidOlvexArea, this, [this](QRect area) {
            if (!area.isNull())
                m_lastShownMs = m_clock.elapsed();
        });
        pointAt(away);
        QTRY_VERIFY_WITH_TIMEOUT(!icon()->geometry().isEmpty(), 20000);
        // The pointer thread starts after its delay and the icon's first
        // geometry holds hovering back for a while.
        QTest::qWait(QVSystemTrayIcon::HookDelayMs + QVSystemTrayIcon::GeometryHoldMs + 1000);
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_processes.reset();
        corvane::Communication::closeAll();
    }

    void cleanup()
    {
        pointAt(away);
        QElapsedTimer waited;
        waited.start();
        while (!zone()->isHidden() && waited.elapsed() < 10000)
            QTest::qWait(50);
        // A zone left behind by a failed case would hide the next one's.
        zone()->hideAtOnce();
    }

    void aLongRestShowsTheZone_data()
    {
        QTest::addColumn<bool>("longDelay");
        QTest::newRow("delay 1") << true;
        QTest::newRow("delay 0") << false;
    }
    void aLongRestShowsTheZone()
    {
        QFETCH(bool, longDelay);
        setDelay(longDelay);
        QVERIFY(restOnIcon());
        QTRY_VERIFY_WITH_TIMEOUT(zone()->isVisible() && zone()->opacity() == 1.0, 10000);
        X11Desktop::saveScreen(QStringLiteral("dropzone-shown.png"));
        // Off the icon for a moment (not onto the zone), then back: the zone
        // stays while the pointer rests there, past the hide delay.
        pointAt(away);
        QTRY_VERIFY_WITH_TIMEOUT(!icon()->isInside(), 5000);
        QTest::qWait(500);
        QVERIFY(restOnIcon());
        QSignalSpy areas(zone(), &DragAndDropPopup::voidOlvexArea);
        QTest::qWait(DragAndDropPopup::HideDelayMs + 1500);
        QVERIFY(zone()->isVisible());
        QVERIFY(!zone()->isFadingOut());
        for (const QList<QVariant>& area : areas)
            QVERIFY2(!area.at(0).toRect().isNull(), "the zone went while the pointer rested on the icon");
        // Gone once the pointer has left for good.
        pointAt(away);
        QTest::qWait(4000);
        QTRY_VERIFY_WITH_TIMEOUT(zone()->isHidden(), 2000);
    }

    void aBriefRestLeavesNoZone_data()
    {
        QTest::addColumn<bool>("longDelay");
        QTest::addColumn<int>("restMs");
        for (bool longDelay : { true, false }) {
            for (int rest : { 400, 700, 1000 }) {
                QTest::addRow("delay %d, rest %d ms", longDelay ? 1 : 0, rest) << longDelay << rest;
            }
        }
    }
    void aBriefRestLeavesNoZone()
    {
        QFETCH(bool, longDelay);
        QFETCH(int, restMs);
        setDelay(longDelay);
        m_lastShownMs = -1;
        QVERIFY(restOnIcon());
        QTest::qWait(restMs);
        pointAt(away);
        const qint64 leftAt = m_clock.elapsed();
        QTest::qWait(4000);
        // A zone rightly shown goes after the hide delay and its fade; one
        // shown after the pointer had left is a fault however soon it goes.
        QTRY_VERIFY2_WITH_TIMEOUT(zone()->isHidden(), "the zone stays after the pointer left", 2000);
        QVERIFY2(m_lastShownMs < leftAt, "the zone came up after the pointer had left the icon");
    }

    // Back onto the icon for a moment about when the first rest's delay ends,
    // unseen by the icon's poll or seen only at its start: the rest counts from
    // that last arrival, so a brief pass brings nothing up, and whatever came
    // up goes once the pointer has left.
    void aReturnPassLeavesNoZone_data()
    {
        QTest::addColumn<bool>("longDelay");
        QTest::addColumn<int>("returnAtMs"); // after the poll that saw the first rest
        QTest::addColumn<int>("passMs");
        QTest::addColumn<bool>("zoneShows");
        // Polls come every 300 ms from the one that saw the first rest; with
        // delay 1 its show delay ends 1050 ms after that poll.
        QTest::newRow("delay 1, back at 950 ms for 200 ms") << true << 950 << 200 << false;
        QTest::newRow("delay 1, back at 1000 ms for 100 ms") << true << 1000 << 100 << false;
        QTest::newRow("delay 1, back at 1000 ms for 150 ms") << true << 1000 << 150 << false;
        QTest::newRow("delay 1, back at 880 ms for 200 ms") << true << 880 << 200 << false;
        QTest::newRow("delay 1, back at 1000 ms for a long rest") << true << 1000 << 2500 << true;
        QTest::newRow("delay 0, back at 1000 ms for 150 ms") << false << 1000 << 150 << true;
    }
    void aReturnPassLeavesNoZone()
    {
        QFETCH(bool, longDelay);
        QFETCH(int, returnAtMs);
        QFETCH(int, passMs);
        QFETCH(bool, zoneShows);
        setDelay(longDelay);
        m_lastShownMs = -1;
        qint64 enteredAt = -1;
        const QMetaObject::Connection seen = connect(icon(), &QVSystemTrayIcon::systrayEntered, this, [&] {
            if (enteredAt < 0)
                enteredAt = m_clock.elapsed();
        });
        QVERIFY(restOnIcon());
        disconnect(seen);
        QVERIFY(enteredAt >= 0);
        waitUntil(enteredAt + 500);
        pointAt(away);
        waitUntil(enteredAt + returnAtMs);
        pointAt(icon()->geometry().center());
        QTest::qWait(passMs);
        QString shot = QString::fromLatin1(QTest::currentDataTag());
        shot = QStringLiteral("dropzone-return-")
            + shot.replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("-"));
        if (zoneShows)
            X11Desktop::saveScreen(shot + QStringLiteral("-shown.png"));
        pointAt(away);
        const qint64 leftAt = m_clock.elapsed();
        QTest::qWait(4000);
        X11Desktop::saveScreen(shot + QStringLiteral("-left.png"));
        QTRY_VERIFY2_WITH_TIMEOUT(zone()->isHidden(), "the zone stays after the pointer left", 2000);
        QVERIFY2(m_lastShownMs < leftAt, "the zone came up after the pointer had left the icon");
        if (zoneShows)
            QVERIFY2(m_lastShownMs >= 0, "a rest longer than the delay showed no zone");
        else
            QVERIFY2(m_lastShownMs < 0, "the zone came up though no rest on the icon lasted the delay");
    }

    // The user types in another program while the zone comes and goes: every
    // letter reaches that program, which keeps the keyboard throughout.
    void typingGoesOnWhileTheZoneShows()
    {
        setDelay(false);
        X11Desktop::TypingWindow typing;
        QVERIFY(typing.start());
        QVERIFY(restOnIcon());
        QTRY_VERIFY_WITH_TIMEOUT(zone()->isVisible() && zone()->opacity() == 1.0, 10000);
        X11Desktop::type(QStringLiteral("while"));
        X11Desktop::saveScreen(QStringLiteral("dropzone-typing.png"));
        // On to the zone's button: its tool tip shows though the zone is not
        // the active window, and the zone stays while the pointer is on it.
        auto* button = zone()->findChild<QPushButton*>(QStringLiteral("ssButton"));
        QVERIFY(button);
        pointAt(button->mapToGlobal(button->rect().center()));
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
        QCOMPARE(QToolTip::text(), QStringLiteral("Capture Screenshot"));
        X11Desktop::saveScreen(QStringLiteral("dropzone-tooltip.png"));
        X11Desktop::type(QStringLiteral("over"));
        QTest::qWait(DragAndDropPopup::HideDelayMs + 1000);
        QVERIFY(zone()->isVisible());
        pointAt(away);
        QTRY_VERIFY_WITH_TIMEOUT(zone()->isHidden(), 10000);
        X11Desktop::type(QStringLiteral("after"));
        QTRY_COMPARE_WITH_TIMEOUT(typing.typed(), QStringLiteral("whileoverafter"), 5000);
        QVERIFY(typing.isActive());
    }
};

X11DESKTOP_MAIN_WITH_TYPING_WINDOW(TestTrayDropZone, typingRect)

#include "tst_traydropzone.moc"
