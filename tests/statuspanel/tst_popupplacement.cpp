// Placement of the status window and the popups on a real X display, laid
// out for a desktop panel at the bottom: columns from the free corner, void
// areas kept clear, a withdrawn area freeing its space, and dragged windows
// followed by exactly one tracker.
#include "popupguide.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

// The window has no parent, so the caller owns it; here cleanup() deletes it. Without a frame its
// frame geometry has just the fixed size, which the placement sums below count on.
QWidget* window(int w, int h)
{
    auto* win = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    win->setFixedSize(w, h);
    win->show();
    return win;
}

// Waits until the guide is idle and every managed window stands at its target.
bool settled(PopupGuide& guide)
{
    // A layout that has not begun looks just as idle as a finished one, so the guide gets 200 ms
    // to start moving before it is polled.
    QTest::qWait(200);
    return QTest::qWaitFor(
        [&]() {
            if (guide.isAnimating())
                return false;
            for (QWidget* w : guide.managedWindows()) {
                // Hidden windows are passed over, since they need not stand at a target.
                if (w->isVisible() && w->frameGeometry().topLeft() != guide.targetOf(w))
                    return false;
            }
            return true;
        },
        10000);
}

// Grows the frame by the spacing on all four sides and accepts an overlap whose narrower side is
// at most half the spacing. With a spacing of 20, an overlap 10 pixels deep passes and one of 11
// fails, the same limit that smallOverlapsDoNotPush() probes.
bool clearOf(const QRect& frame, const QRect& voidArea, int spacing)
{
    const QRect overlap = frame.adjusted(-spacing, -spacing, spacing, spacing) & voidArea;
    return overlap.isEmpty() || overlap.width() <= spacing / 2 || overlap.height() <= spacing / 2;
}

}

class TestPopupPlacement : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<PopupGuide> guide;
    // The status window is at index 0 and the popups follow in the order they were added. A
    // QPointer turns null when its window dies, so cleanup() can still run its delete after a test
    // has deleted a window itself.
    std::vector<QPointer<QWidget>> windows;

    QWidget* status() const { return windows.at(0); }

private Q_SLOTS:
    void init()
    {
        guide = std::make_unique<PopupGuide>(20, 20, 0, 500, 1, 1, 0);
        windows.clear();
        windows.push_back(window(300, 50));
        QVERIFY(QTest::qWaitForWindowExposed(windows.back(), 20000));
        guide->addWidget(windows.back());
        for (int i = 0; i < 3; ++i) {
            // The middle popup, windows.at(2), is narrower than the column, so the test of the
            // column can tell left alignment from right alignment.
            windows.push_back(window(i == 1 ? 260 : 300, 80));
            QVERIFY(QTest::qWaitForWindowExposed(windows.back(), 20000));
            guide->addWidget(windows.back());
        }
        QVERIFY(settled(*guide));
    }
    void cleanup()
    {
        // The guide goes first, so it never outlives the windows it manages.
        guide.reset();
        for (QPointer<QWidget>& w : windows)
            delete w.data();
    }

    void aColumnStacksUpwardFromTheCorner()
    {
        const QRect area = guide->area();
        QCOMPARE(status()->frameGeometry().bottom(), area.bottom());
        QCOMPARE(status()->frameGeometry().right(), area.right());
        int above = status()->frameGeometry().top();
        for (size_t i = 1; i < windows.size(); ++i) {
            const QRect f = windows.at(i)->frameGeometry();
            // QRect::bottom() is the last row inside the rectangle, hence the 1 before the gap of
            // 20. With the lower window's top at 1000, an 80 pixel popup ends at 979 and starts at
            // 900.
            QCOMPARE(f.bottom() + 1 + 20, above);
            // Narrower windows sit at the column's left edge.
            QCOMPARE(f.left(), status()->frameGeometry().left());
            above = f.top();
        }
    }

    void voidAreasAreKeptClearAndWithdrawnAreasFreeTheirSpace()
    {
        const QRect area = guide->area();
        const QRect before = windows.at(1)->frameGeometry();
        // The tray's drop zone over the second popup's place.
        const QRect drop(area.right() - 150, before.top() - 10, 140, 100);
        // With the popup at rows 900 to 979 the drop zone takes 890 to 989. The status window
        // starts at 1000, or 980 with its spacing, so the zone reaches only 10 rows into it, which
        // clearOf() still accepts.
        guide->setVoidArea("tarvikdnd", drop);
        QVERIFY(settled(*guide));
        for (const QPointer<QWidget>& w : windows)
            QVERIFY2(clearOf(w->frameGeometry(), drop, 20), "a window stands on the void area");
        QVERIFY(windows.at(1)->frameGeometry() != before);

        // The manager's window over the whole first column: the popups slide
        // into the next column beside it.
        const QRect manager(area.right() - 320, area.top(), 320, area.height() - 200);
        // The lowest 200 rows stay free, enough for the 50 pixel status window and its spacing.
        guide->setVoidArea("selkormain", manager);
        QVERIFY(settled(*guide));
        for (const QPointer<QWidget>& w : windows) {
            QVERIFY(clearOf(w->frameGeometry(), drop, 20));
            QVERIFY(clearOf(w->frameGeometry(), manager, 20));
            QVERIFY(area.contains(w->frameGeometry()));
        }

        // An empty rectangle under the same name withdraws the area.
        guide->setVoidArea("tarvikdnd", QRect());
        guide->setVoidArea("selkormain", QRect());
        QVERIFY(settled(*guide));
        QCOMPARE(windows.at(1)->frameGeometry(), before);
    }

    void smallOverlapsDoNotPush_data()
    {
        QTest::addColumn<int>("overlap");
        QTest::addColumn<bool>("moves");
        QTest::newRow("10 pixels") << 10 << false;
        QTest::newRow("11 pixels") << 11 << true;
    }
    void smallOverlapsDoNotPush()
    {
        QFETCH(int, overlap);
        QFETCH(bool, moves);
        const QRect f = status()->frameGeometry();
        // Overlapping the status window's frame grown by the spacing, from
        // below (in the margin), so one push clears it.
        const QRect v(f.left() - 20, f.bottom() + 20 - overlap + 1, 60, 50);
        // With the frame's bottom at 1000 the grown frame ends at 1020. An overlap of 11 puts the
        // area's top at 1010, and rows 1010 to 1020 are 11 rows; 60 pixels of width leave the
        // height to decide.
        guide->setVoidArea("probe", v);
        QVERIFY(settled(*guide));
        QCOMPARE(status()->frameGeometry() != f, moves);
        if (moves)
            QCOMPARE(status()->frameGeometry().top(), f.top() - overlap);
    }

    void aDraggedWindowIsFollowedByOneTracker()
    {
        const QRect area = guide->area();
        QWidget* dragged = windows.at(2);
        guide->releaseAndMakeVoid(dragged);
        // The repeated call must not add a second tracker.
        guide->releaseAndMakeVoid(dragged);
        QCOMPARE(guide->trackerCount(), 1);
        QVERIFY(!guide->managedWindows().contains(dragged));
        dragged->move(area.right() - 300, area.bottom() - 120);
        QVERIFY(settled(*guide));
        QCOMPARE(guide->voidAreas().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(guide->voidAreas().first(), dragged->frameGeometry(), 5000);
        for (QWidget* w : guide->managedWindows())
            QVERIFY(clearOf(w->frameGeometry(), dragged->frameGeometry(), 20));

        // Hidden it covers nothing; gone it is forgotten.
        dragged->hide();
        QTRY_VERIFY_WITH_TIMEOUT(guide->voidAreas().isEmpty(), 5000);
        dragged->show();
        QTRY_COMPARE_WITH_TIMEOUT(guide->voidAreas().size(), 1, 5000);
        delete dragged;
        QTRY_COMPARE_WITH_TIMEOUT(guide->trackerCount(), 0, 5000);
        QVERIFY(guide->voidAreas().isEmpty());
    }

    void closingLaysOutAtOnceAndHiddenWindowsTakeNoSpace()
    {
        const QPoint secondPlace = windows.at(1)->frameGeometry().topLeft();
        windows.at(1)->hide();
        QVERIFY(settled(*guide));
        // Both popups are 80 high and left-aligned, so the next one takes over exactly the same
        // top left corner despite its smaller width.
        QCOMPARE(windows.at(2)->frameGeometry().topLeft(), secondPlace);
        QVERIFY(guide->managedWindows().contains(windows.at(1)));
        windows.at(1)->show();
        QVERIFY(settled(*guide));

        const QPoint thirdPlace = windows.at(3)->frameGeometry().topLeft();
        QWidget* closing = windows.at(2);
        guide->closeButtonClicked(closing);
        QVERIFY(!guide->managedWindows().contains(closing));
        // The check runs before any event is processed by the test: closing has to start the new
        // layout within the call itself, whether the windows slide or jump.
        QVERIFY(guide->isAnimating() || windows.at(3)->frameGeometry().topLeft() != thirdPlace);
        QVERIFY(settled(*guide));
        QCOMPARE(windows.at(3)->frameGeometry().topLeft(), closing->frameGeometry().topLeft());
    }
};

QTEST_MAIN(TestPopupPlacement)
#include "tst_popupplacement.moc"
