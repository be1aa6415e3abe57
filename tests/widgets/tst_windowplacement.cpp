// Where the suite puts the windows it places: the whole frame inside the work
// area, the title bar above all.
#include "corvane/widgets/windowplacement.h"

#include <QDialog>
#include <QTest>

using namespace corvane::WindowPlacement;

class TestWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void keptInside_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QPoint>("topLeft");
        // A panel of 24 at the top, 1280x800.
        const QRect top(0, 24, 1280, 776);
        QTest::newRow("inside stays") << top << QRect(100, 100, 500, 400) << QPoint(100, 100);
        QTest::newRow("title bar under a top panel") << top << QRect(100, 0, 500, 400) << QPoint(100, 24);
        QTest::newRow("above the screen") << top << QRect(100, -50, 500, 400) << QPoint(100, 24);
        QTest::newRow("past the bottom") << top << QRect(100, 600, 500, 400) << QPoint(100, 400);
        QTest::newRow("past the right") << top << QRect(1000, 100, 500, 400) << QPoint(780, 100);
        QTest::newRow("past the left") << top << QRect(-20, 100, 500, 400) << QPoint(0, 100);
        QTest::newRow("exactly fills") << top << QRect(0, 0, 1280, 776) << QPoint(0, 24);
        // Taller or wider than the area: the top-left corner stays in sight.
        QTest::newRow("taller than the area") << top << QRect(100, 300, 500, 900) << QPoint(100, 24);
        QTest::newRow("wider than the area") << top << QRect(500, 100, 1500, 400) << QPoint(0, 100);
        // Ratio 2 in logical pixels: 640x400 less a panel of 12.
        QTest::newRow("ratio 2, a dialog larger than the screen")
            << QRect(0, 12, 640, 388) << QRect(-47, -75, 737, 575) << QPoint(0, 12);
        // A panel on the left, a second screen beside the first.
        QTest::newRow("left panel") << QRect(40, 0, 1240, 800) << QRect(10, 10, 300, 200) << QPoint(40, 10);
        QTest::newRow("second screen")
            << QRect(1280, 0, 1024, 744) << QRect(2200, 700, 300, 200) << QPoint(2004, 544);
        QTest::newRow("no screen known") << QRect() << QRect(-5, -5, 10, 10) << QPoint(-5, -5);
    }
    void keptInside()
    {
        QFETCH(QRect, area);
        QFETCH(QRect, frame);
        QFETCH(QPoint, topLeft);
        QCOMPARE(corvane::WindowPlacement::keptInside(area, frame), topLeft);
    }

    void centred_data()
    {
        QTest::addColumn<QRect>("over");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("topLeft");
        const QRect area(0, 24, 1280, 776);
        QTest::newRow("on the area") << area << area << QSize(480, 376) << QPoint(400, 224);
        QTest::newRow("offset area") << QRect(100, 50, 1027, 739) << QRect(100, 50, 1027, 739) << QSize(427, 139)
                                     << QPoint(400, 350);
        QTest::newRow("area smaller than the window")
            << QRect(0, 12, 640, 388) << QRect(0, 12, 640, 388) << QSize(737, 575) << QPoint(0, 12);
        QTest::newRow("over a window") << QRect(300, 200, 600, 400) << area << QSize(400, 200) << QPoint(400, 300);
        // The owner sits at the top: its dialog, larger, would rise above it.
        QTest::newRow("over a window at the top")
            << QRect(300, 24, 600, 200) << area << QSize(500, 500) << QPoint(350, 24);
        QTest::newRow("over a hidden window off the screen")
            << QRect(-400, -300, 400, 300) << area << QSize(500, 400) << QPoint(0, 24);
    }
    void centred()
    {
        QFETCH(QRect, over);
        QFETCH(QRect, area);
        QFETCH(QSize, size);
        QFETCH(QPoint, topLeft);
        QCOMPARE(centredOver(over, area, size), topLeft);
        if (over == area)
            QCOMPARE(centredIn(area, size), topLeft);
    }

    // Offscreen there is no window manager and so no frame: a frameless
    // window is its own frame, a framed one is given a guessed title bar.
    void frameOfAWindowNotYetShown()
    {
        QDialog framed;
        framed.resize(300, 200);
        const QMargins m = frameMargins(&framed);
        QVERIFY(m.top() > 0);
        QCOMPARE(frameAt(&framed, QPoint(5, 6)), QRect(5, 6, 300 + m.left() + m.right(), 200 + m.top() + m.bottom()));
        QWidget frameless(nullptr, Qt::FramelessWindowHint);
        frameless.resize(300, 200);
        QCOMPARE(frameMargins(&frameless), QMargins());
    }
};

QTEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
