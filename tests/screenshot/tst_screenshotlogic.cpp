// The screenshot tool's decisions, without any window: file names, the colour
// setting, toolbar placement, frame edges, window choice, the grey copy, the blur
// and the temporary upload file.
#include "screenshot/colorsetting.h"
#include "screenshot/desktopmap.h"
#include "screenshot/geometry.h"
#include "screenshot/imagefilters.h"
#include "screenshot/output/savename.h"
#include "screenshot/output/tempscreenshotfile.h"
#include "screenshot/overlay/abstractborder.h"
#include "screenshot/toolbars/edittoolbar.h"
#include "screenshot/toolbars/toolbarplacement.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>

// Feeds fixed inputs to the tool's calculations and compares the answers with values worked out in
// advance. A slot ending in _data fills a table, and QtTest runs the slot of the same name once
// per row, where QFETCH and QTEST read the columns by name. The class has no fields, so slots pass
// nothing to each other in memory. The temporary file tests do share one real folder on disk, so
// they remove what they put there, or later rows and slots would meet other names or a refused
// folder.
class TestScreenshotLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultName_data();
    void defaultName();
    void fileName_data();
    void fileName();
    void safeLeafName_data();
    void safeLeafName();
    void colorSetting_data();
    void colorSetting();
    void colorButtonCssUsesNumbersOnly();
    void placement_data();
    void placement();
    void collisionWithoutScreens();
    void edgeAt_data();
    void edgeAt();
    void windowChoice();
    void rectFromPointsIsInclusive();
    void desktopMap_data();
    void desktopMap();
    void desktopMapOfMixedRatios();
    void pictureRectangles();
    void greyCopy();
    void blurRecurrence();
    void blurEdgesAndLimits();
    void tempFileIsPrivate_data();
    void tempFileIsPrivate();
    void tempFolderNotOursIsRefused_data();
    void tempFolderNotOursIsRefused();
    void longNamesAreCut();
};

// The name is the time in whole seconds, written in hexadecimal: 1000000 ms is 1000 s, which is
// 3e8. Milliseconds are dropped, so 999 gives 0 and 1797379200123 gives 1797379200, which is
// 6b21d480. That last input needs 64 bits, hence the qint64 column.
void TestScreenshotLogic::defaultName_data()
{
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<QString>("name");
    QTest::newRow("million ms") << qint64(1000000) << "scrn-3e8";
    QTest::newRow("under a second") << qint64(999) << "scrn-0";
    QTest::newRow("2026") << qint64(1797379200123) << "scrn-6b21d480";
}

void TestScreenshotLogic::defaultName()
{
    QFETCH(qint64, msecs);
    QFETCH(QString, name);
    QCOMPARE(SaveName::defaultName(msecs), name);
    // An untouched, empty box takes the default name, and the suffix is added after that choice.
    QCOMPARE(SaveName::fileName(QString(), false, SaveName::defaultName(msecs)), name + ".png");
}

// The dirty flag says whether the text counts as the user's own. The fallback name scrn-1 is used
// when the flag is false, and also when the flag is true but the box is empty.
void TestScreenshotLogic::fileName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<QString>("expected");
    QTest::newRow("typed") << "shot" << true << "shot.png";
    // Only a lower-case .png counts as the suffix, so another one is added here.
    QTest::newRow("case-sensitive suffix") << "shot.PNG" << true << "shot.PNG.png";
    QTest::newRow("already png") << "shot.png" << true << "shot.png";
    QTest::newRow("blanks simplified") << "  my   shot " << true << "my shot.png";
    // With dirty false the prompt text must not become a file name, although it is not empty.
    QTest::newRow("prompt untouched") << "<Choose filename...>" << false << "scrn-1.png";
    QTest::newRow("emptied box") << "" << true << "scrn-1.png";
}

void TestScreenshotLogic::fileName()
{
    QFETCH(QString, typed);
    QFETCH(bool, dirty);
    QFETCH(QString, expected);
    QCOMPARE(SaveName::fileName(typed, dirty, "scrn-1"), expected);
}

// Only the part after the last slash survives, and it gets .png if it lacks it. If nothing usable
// is left, the name becomes screenshot.png, so the result can be joined to a folder without
// leading out of it.
void TestScreenshotLogic::safeLeafName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("leaf");
    QTest::newRow("plain") << "shot.png"
                           << "shot.png";
    QTest::newRow("path") << "../../etc/passwd"
                          << "passwd.png";
    QTest::newRow("absolute") << "/tmp/x/evil.png"
                              << "evil.png";
    QTest::newRow("dot-dot") << ".."
                             << "screenshot.png";
    // Without its suffix this is "..", so it falls back just as the bare ".." does.
    QTest::newRow("dot-dot png") << "...png"
                                 << "screenshot.png";
    // Nothing follows the last slash, so the folder's own name is not used in its place.
    QTest::newRow("trailing slash") << "dir/"
                                    << "screenshot.png";
    QTest::newRow("only suffix") << ".png"
                                 << "screenshot.png";
}

void TestScreenshotLogic::safeLeafName()
{
    QFETCH(QString, name);
    QFETCH(QString, leaf);
    QCOMPARE(SaveName::safeLeafName(name), leaf);
}

// The text is split at commas into red, green and blue. A missing part or one that is not a number
// becomes 0, a fourth part is ignored, and each number is held to 0 to 255.
void TestScreenshotLogic::colorSetting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::newRow("three") << "10,20,30" << QColor(10, 20, 30);
    QTest::newRow("two") << "10,20" << QColor(10, 20, 0);
    // There is no comma here: the single part is not a number and the other two are missing, which
    // gives black.
    QTest::newRow("garbage") << "red); } * { color: blue" << QColor(0, 0, 0);
    QTest::newRow("out of range") << "300,-5,7" << QColor(255, 0, 7);
    QTest::newRow("extra parts") << "1,2,3,4" << QColor(1, 2, 3);
    // Empty text means no colour at all, an invalid QColor, which is different from black.
    QTest::newRow("empty") << "" << QColor();
}

void TestScreenshotLogic::colorSetting()
{
    QFETCH(QString, text);
    QFETCH(QColor, color);
    const QColor parsed = ColorSetting::parse(text);
    // Validity is compared first because an invalid QColor reports the same rgba as opaque black,
    // so the numbers alone could not tell the two apart.
    QCOMPARE(parsed.isValid(), color.isValid());
    if (color.isValid()) {
        QCOMPARE(parsed.rgba(), color.rgba());
        // Formatting writes three parts whatever was read: "10,20" comes back as "10,20,0", and
        // "1,2,3,4" as "1,2,3".
        QCOMPARE(ColorSetting::format(parsed),
                 QStringLiteral("%1,%2,%3").arg(color.red()).arg(color.green()).arg(color.blue()));
    }
}

void TestScreenshotLogic::colorButtonCssUsesNumbersOnly()
{
    // A hostile setting reaches the style sheet only as its parsed numbers.
    const QString css = EditToolbar::colorButtonCss(ColorSetting::parse("12,34,56); } QWidget { background: url(x"));
    // The third part starts with 56 but goes on with other text, so the whole part counts as 0 and
    // blue is not 56.
    QVERIFY(css.contains("background-color: rgb(12,34,0);"));
    QVERIFY(!css.contains("url("));
    // The usual border is the grey 209, 209, 209, as the next check shows. A button filled with
    // that same grey gets a red border instead, so that the border still stands out from the fill.
    QVERIFY(EditToolbar::colorButtonCss(QColor(209, 209, 209)).contains("border-color: rgb(255, 11, 55)"));
    QVERIFY(EditToolbar::colorButtonCss(QColor(10, 20, 30)).contains("border-color: rgb(209, 209, 209)"));
    // An invalid colour gets the red too. The checks compare exact text, and in this case the
    // numbers have no spaces after the commas.
    QVERIFY(EditToolbar::colorButtonCss(QColor()).contains("rgb(255,11,55)"));
}

// The expected points follow from a frame 4 pixels outside the selection, an edit toolbar of 46 x
// 195 and an action toolbar of 286 x 41, the sizes that placement() passes in.
void TestScreenshotLogic::placement_data()
{
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<int>("strategy");
    QTest::addColumn<QPoint>("edit");
    QTest::addColumn<QPoint>("action");
    QTest::addColumn<QList<QRect>>("screens");
    // A QRect made from two points includes both corners, so right() and bottom() are exactly x2
    // and y2. Building it from a width and height would shift the sums by one.
    const auto sel = [](int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); };
    const QList<QRect> one { QRect(0, 0, 1920, 1080) };
    // The frame's corner is at 504, 404. The edit toolbar stands right of it with its foot level,
    // 404 - 195 = 209, and the action toolbar hangs below, ending at the corner, 504 - 286 = 218.
    QTest::newRow("bottom-right corner") << sel(100, 100, 500, 400) << int(ToolbarPlacement::AtCorner)
                                         << QPoint(504, 209) << QPoint(218, 404) << one;
    // On the right the edit toolbar would reach 1904 + 46 = 1950, past the 1920 wide screen. Both
    // go to the frame's left edge at 96: the edit toolbar at 96 - 46 = 50, the action toolbar
    // starting at 96.
    QTest::newRow("bottom-left corner") << sel(100, 100, 1900, 400) << int(ToolbarPlacement::AtCorner)
                                        << QPoint(50, 209) << QPoint(96, 404) << one;
    // Whole screen: both inside the bottom-right corner, edit toolbar above.
    QTest::newRow("inside") << sel(0, 0, 1919, 1079) << int(ToolbarPlacement::InsideSelection)
                            << QPoint(1919 - 46, 1079 - 41 - 195) << QPoint(1919 - 286, 1079 - 41) << one;
    // Screens of unequal width: a toolbar that would straddle the seam is pulled
    // back to the edge of the screen holding the selection.
    const QList<QRect> two { QRect(0, 0, 1920, 1080), QRect(1920, 0, 2560, 1440) };
    // The right side fails because 1914 + 46 crosses 1920, so the left corner at 1696 is used.
    // There the action toolbar would end at 1696 + 286 = 1982, so it moves back to end at the
    // seam.
    QTest::newRow("left corner at the seam") << sel(1700, 100, 1910, 400) << int(ToolbarPlacement::AtCorner)
                                             << QPoint(1650, 209) << QPoint(1920 - 286, 404) << two;
    // The action toolbar would start at 2204 - 286 = 1918, two pixels onto the first screen, so it
    // is moved right to 1920.
    QTest::newRow("right corner on the second screen") << sel(1930, 100, 2200, 400) << int(ToolbarPlacement::AtCorner)
                                                       << QPoint(2204, 209) << QPoint(1920, 404) << two;
}

void TestScreenshotLogic::placement()
{
    QFETCH(QRect, selection);
    QFETCH(int, strategy);
    QFETCH(QPoint, edit);
    QFETCH(QPoint, action);
    QFETCH(QList<QRect>, screens);
    ToolbarPlacement p(screens, selection, selection.adjusted(-4, -4, 4, 4), QSize(286, 41), QSize(46, 195));
    // place() both returns the strategy and settles the positions, so it has to run before
    // editPos() and actionPos() are read.
    QCOMPARE(int(p.place()), strategy);
    QCOMPARE(p.editPos(), edit);
    QCOMPARE(p.actionPos(), action);
    // Wherever they go, the two toolbars never cover each other.
    QVERIFY(!QRect(p.editPos(), QSize(46, 195)).intersects(QRect(p.actionPos(), QSize(286, 41))));
}

void TestScreenshotLogic::collisionWithoutScreens()
{
    ToolbarPlacement none({}, QRect(10, 10, 50, 50), QRect(6, 6, 58, 58), QSize(286, 41), QSize(46, 195));
    // With no screens the answer is a collision, not NoEdge: a rectangle that lies on no screen
    // must not pass as a good place.
    QCOMPARE(none.checkScreenEdgeCollision(QRect(0, 0, 10, 10)), int(ToolbarPlacement::TopEdge));
    ToolbarPlacement one({ QRect(0, 0, 100, 100) }, QRect(10, 10, 50, 50), QRect(6, 6, 58, 58), QSize(286, 41),
                         QSize(46, 195));
    // This rectangle covers rows -50 to -41, wholly above the screen, and still reports the top
    // edge.
    QCOMPARE(one.checkScreenEdgeCollision(QRect(10, -50, 10, 10)), int(ToolbarPlacement::TopEdge));
    // Columns 90 to 109 run past the screen's last column, 99.
    QCOMPARE(one.checkScreenEdgeCollision(QRect(90, 10, 20, 10)), int(ToolbarPlacement::RightEdge));
    QCOMPARE(one.checkScreenEdgeCollision(QRect(10, 10, 20, 10)), int(ToolbarPlacement::NoEdge));
}

// The result is a set of flags, 0 for the inside, and a corner is two flags joined. The left grip
// takes in x = 10 but not x = 11. On the far sides the distance counts from the frame's size, as
// with y = 155 in a height of 158.
void TestScreenshotLogic::edgeAt_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("edges");
    // A 208 x 158 frame.
    QTest::newRow("left") << QPoint(10, 30) << int(AbstractBorder::Left);
    QTest::newRow("inside") << QPoint(11, 11 + 40) << 0;
    // Both coordinates are just past the grip, so even next to the corner the answer is 0.
    QTest::newRow("eleven from every edge") << QPoint(11, 11) << 0;
    QTest::newRow("top") << QPoint(100, 3) << int(AbstractBorder::Top);
    QTest::newRow("bottom") << QPoint(100, 155) << int(AbstractBorder::Bottom);
    QTest::newRow("right") << QPoint(205, 80) << int(AbstractBorder::Right);
    QTest::newRow("top-left") << QPoint(2, 3) << int(AbstractBorder::Top | AbstractBorder::Left);
    QTest::newRow("bottom-right") << QPoint(206, 156) << int(AbstractBorder::Bottom | AbstractBorder::Right);
    QTest::newRow("top-right") << QPoint(205, 2) << int(AbstractBorder::Top | AbstractBorder::Right);
}

void TestScreenshotLogic::edgeAt()
{
    QFETCH(QPoint, point);
    QFETCH(int, edges);
    QCOMPARE(AbstractBorder::edgeAt(QSize(208, 158), point), edges);
}

// The list runs from the topmost window down, and the first entry that holds the point wins, so
// its order matters.
void TestScreenshotLogic::windowChoice()
{
    const QRect desktop(0, 0, 1280, 800);
    const QList<WindowEntry> raw = { { QRect(100, 100, 200, 100), "top" },
                                     { QRect(0, 0, 1280, 776), "maximised" },
                                     { QRect(50, 50, 400, 300), "under" },
                                     { desktop, "desktop window" },
                                     { QRect(600, 600, 50, 50), "hidden below" } };
    // The entry as large as the desktop ends the list: it and whatever lies below it are dropped.
    // Three windows remain, and the given screen is added last as a fallback.
    const QList<WindowEntry> list = buildWindowList(raw, desktop, { desktop });
    QCOMPARE(list.size(), 4); // cut at the desktop-sized window, plus the screen
    QCOMPARE(list.last().name, QStringLiteral("screen"));
    const QRect avail(0, 0, 1280, 776);
    // The point 150, 150 lies in the first three windows at once, and the topmost is chosen.
    QCOMPARE(windowAt(list, desktop, 150, 150, avail).name, QStringLiteral("top"));
    // The maximised window equals the available area and is skipped.
    QCOMPARE(windowAt(list, desktop, 60, 60, avail).name, QStringLiteral("under"));
    // Of the windows kept, only the skipped maximised one holds this point, so the search runs on
    // to the screen entry.
    QCOMPARE(windowAt(list, desktop, 700, 700, avail).name, QStringLiteral("screen"));
    // With an empty list there is still an answer, the desktop itself, so a caller need not handle
    // a missing window.
    QCOMPARE(windowAt({}, desktop, 700, 700, avail).name, QStringLiteral("desktop"));
}

void TestScreenshotLogic::rectFromPointsIsInclusive()
{
    // The points may come in either order, and both belong to the rectangle: 300 - 100 + 1 = 201
    // wide and 200 - 50 + 1 = 151 high.
    QCOMPARE(rectFromPoints(QPoint(300, 200), QPoint(100, 50)), QRect(100, 50, 201, 151));
    // Two points in the same column still give a width of 1, not an empty rectangle.
    QCOMPARE(rectFromPoints(QPoint(10, 10), QPoint(10, 14)).size(), QSize(1, 5));
}

void TestScreenshotLogic::desktopMap_data()
{
    // Screens as Qt reports them: each keeps its top-left corner in device pixels
    // and divides its size by its ratio.
    QTest::addColumn<QList<QRect>>("logical");
    QTest::addColumn<qreal>("ratio");
    // The desktop column is the gapless area in logical pixels, starting at 0, 0. The window
    // column is the geometry that Qt needs for a window covering it, and the two differ only in
    // the last row.
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QPointF>("global"); // a mouse event's global position
    QTest::addColumn<QPoint>("desktopPoint"); // the same point on the backdrop
    QTest::addColumn<QRect>("xWindow"); // an X window, device pixels
    QTest::addColumn<QRect>("xWindowDesktop");

    QTest::newRow("one screen, ratio 1") << QList<QRect> { QRect(0, 0, 1280, 800) } << 1.0 << QRect(0, 0, 1280, 800)
                                         << QRect(0, 0, 1280, 800) << QList<QRect> { QRect(0, 0, 1280, 800) }
                                         << QPointF(700, 300) << QPoint(700, 300) << QRect(300, 200, 320, 220)
                                         << QRect(300, 200, 320, 220);
    // The mouse position is rounded down, 300.5 to 300. The X window covers 601 up to 604 in
    // device pixels, so 300.5 to 302 in logical ones, which widens to 300 to 302.
    QTest::newRow("one screen, ratio 2") << QList<QRect> { QRect(0, 0, 640, 400) } << 2.0 << QRect(0, 0, 640, 400)
                                         << QRect(0, 0, 640, 400) << QList<QRect> { QRect(0, 0, 640, 400) }
                                         << QPointF(300.5, 200) << QPoint(300, 200) << QRect(601, 401, 3, 3)
                                         << QRect(300, 200, 2, 2); // odd device rectangles round outward
    QTest::newRow("side by side, ratio 1")
        << QList<QRect> { QRect(0, 0, 1280, 800), QRect(1280, 0, 1280, 800) } << 1.0 << QRect(0, 0, 2560, 800)
        << QRect(0, 0, 2560, 800) << QList<QRect> { QRect(0, 0, 1280, 800), QRect(1280, 0, 1280, 800) }
        << QPointF(1300, 10) << QPoint(1300, 10) << QRect(1180, 100, 200, 100) << QRect(1180, 100, 200, 100);
    // Qt's global coordinates have a gap from 640 to 1279; the desktop has none.
    QTest::newRow("side by side, ratio 2")
        << QList<QRect> { QRect(0, 0, 640, 400), QRect(1280, 0, 640, 400) } << 2.0 << QRect(0, 0, 1280, 400)
        << QRect(0, 0, 1280, 400) << QList<QRect> { QRect(0, 0, 640, 400), QRect(640, 0, 640, 400) } << QPointF(1290, 5)
        << QPoint(650, 5) << QRect(1180, 100, 200, 100) << QRect(590, 50, 100, 50);
    // The last half pixel of the left screen must stay on it: rounding 639.5 to the nearest number
    // would give 640, the first column of the right screen.
    QTest::newRow("side by side, ratio 2, left screen")
        << QList<QRect> { QRect(0, 0, 640, 400), QRect(1280, 0, 640, 400) } << 2.0 << QRect(0, 0, 1280, 400)
        << QRect(0, 0, 1280, 400) << QList<QRect> { QRect(0, 0, 640, 400), QRect(640, 0, 640, 400) }
        << QPointF(639.5, 399.5) << QPoint(639, 399) << QRect(1278, 798, 2, 2) << QRect(639, 399, 1, 1);
    // Here the gap is vertical. Global y 810 is 10 below the second screen's corner at 800, and
    // that screen starts at 400 on the desktop, so the result is 410. The X window spans the seam
    // and stays in one piece.
    QTest::newRow("stacked, ratio 2") << QList<QRect> { QRect(0, 0, 640, 400), QRect(0, 800, 640, 400) } << 2.0
                                      << QRect(0, 0, 640, 800) << QRect(0, 0, 640, 800)
                                      << QList<QRect> { QRect(0, 0, 640, 400), QRect(0, 400, 640, 400) }
                                      << QPointF(10, 810) << QPoint(10, 410) << QRect(100, 700, 200, 200)
                                      << QRect(50, 350, 100, 100);
    // The larger right screen holds the desktop's centre: Qt maps the full-desktop
    // window by that screen, so its geometry starts left of that screen's corner.
    QTest::newRow("larger right screen, ratio 2")
        << QList<QRect> { QRect(0, 0, 640, 400), QRect(1280, 0, 1280, 800) } << 2.0 << QRect(0, 0, 1920, 800)
        << QRect(640, 0, 1920, 800) << QList<QRect> { QRect(0, 0, 640, 400), QRect(640, 0, 1280, 800) }
        << QPointF(1290, 5) << QPoint(650, 5) << QRect(1180, 100, 200, 100) << QRect(590, 50, 100, 50);
}

// QTEST compares a value with the named column of the current row. The available area of each
// screen is made 12 pixels shorter at the bottom, so that it can be told apart from the whole
// screen.
void TestScreenshotLogic::desktopMap()
{
    QFETCH(QList<QRect>, logical);
    QFETCH(qreal, ratio);
    QList<ScreenScale> scales;
    for (const QRect& r : logical)
        scales.append({ r, ratio, r.adjusted(0, 0, 0, -12) });
    const DesktopMap map(scales);
    QCOMPARE(map.ratio(), ratio);
    QTEST(map.desktop(), "desktop");
    // For the larger right screen, device column 0 is mapped from that screen's corner: 1280 + (0
    // - 1280) / 2 = 640.
    QTEST(map.windowGeometry(), "window");
    QTEST(map.screens(), "screens");
    QFETCH(QPointF, global);
    QTEST(map.fromGlobal(global), "desktopPoint");
    QFETCH(QRect, xWindow);
    QTEST(map.fromDevice(xWindow), "xWindowDesktop");

    // Every screen's middle survives the way out to Qt's global coordinates and
    // back (where a notice window is placed), and its available area is found.
    QFETCH(QList<QRect>, screens);
    // Both lists keep the same order, so index i is one screen seen in desktop and in Qt
    // coordinates. The middle going out must land on that same screen, not in a gap or on its
    // neighbour.
    for (int i = 0; i < screens.size(); ++i) {
        const QPoint middle = screens.at(i).center();
        QCOMPARE(map.fromGlobal(QPointF(map.toGlobal(middle))), middle);
        QVERIFY(logical.at(i).contains(map.toGlobal(middle)));
        // The available area went in with Qt's coordinates and comes out in the desktop's.
        QCOMPARE(map.availableAt(middle), screens.at(i).adjusted(0, 0, 0, -12));
    }
    // A point on no screen gets the whole desktop rather than an empty area.
    QCOMPARE(map.availableAt(QPoint(-5, -5)), map.desktop());
}

void TestScreenshotLogic::desktopMapOfMixedRatios()
{
    // A monitor at ratio 2 beside one at ratio 1: the full-desktop window is drawn
    // at the ratio of the screen holding its centre, on every device pixel.
    const DesktopMap map({ { QRect(0, 0, 640, 400), 2.0, {} }, { QRect(1280, 0, 1280, 800), 1.0, {} } });
    // The desktop is 2560 device pixels wide and its centre column is 1279, the last one of the
    // left screen, so that screen's ratio of 2 is used throughout.
    QCOMPARE(map.ratio(), 2.0);
    QCOMPARE(map.device(), QRect(0, 0, 2560, 800));
    QCOMPARE(map.desktop(), QRect(0, 0, 1280, 400));
    QCOMPARE(map.windowGeometry(), QRect(0, 0, 1280, 400));
    // The right screen has 1280 x 800 device pixels at its own ratio of 1, but takes up 640 x 400
    // on a desktop drawn at 2.
    QCOMPARE(map.screens(), (QList<QRect> { QRect(0, 0, 640, 400), QRect(640, 0, 640, 400) }));
    // Two ratios take part: 20 pixels into the right screen at ratio 1 is device column 1280 + 20
    // = 1300, and divided by the window's ratio of 2 that is 650.
    QCOMPARE(map.fromGlobal(QPointF(1300, 10)), QPoint(650, 5));
    QCOMPARE(map.toGlobal(QPoint(650, 5)), QPoint(1300, 10));
    // On the left screen the two ratios are the same and cancel out, so the position is unchanged.
    QCOMPARE(map.fromGlobal(QPointF(100, 10)), QPoint(100, 10));
    QCOMPARE(map.fromDevice(QRect(1180, 100, 200, 100)), QRect(590, 50, 100, 50));
}

void TestScreenshotLogic::pictureRectangles()
{
    QCOMPARE(toDevice(QRect(300, 200, 320, 220), 2.0), QRect(600, 400, 640, 440));
    // The near edge, 1.5, rounds to 2 and the far edge is 4 * 1.5 = 6, which leaves a width of 4.
    // Rounding the width 4.5 up by itself would give 5 and reach one pixel too far.
    QCOMPARE(toDevice(QRect(1, 1, 3, 3), 1.5), QRect(2, 2, 4, 4));
    QCOMPARE(toDevice(QRect(1, 1, 3, 3), 1.0), QRect(1, 1, 3, 3));
}

void TestScreenshotLogic::greyCopy()
{
    // This format keeps colour and alpha apart, so the half transparent red pixel still holds a
    // full 255 to compute from.
    QImage img(3, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(255, 255, 255, 255));
    img.setPixel(1, 0, qRgba(0, 0, 0, 255));
    img.setPixel(2, 0, qRgba(255, 0, 0, 128));
    // The leading :: is needed: inside this slot the plain name would find the slot itself and not
    // the function under test.
    const QImage g = ::greyCopy(img);
    QCOMPARE(g.format(), img.format());
    // White comes out as 190, about three quarters of 255. With weights adding up to 32 the sum is
    // 8160, and its two shifts give 63 + 127.
    QCOMPARE(g.pixel(0, 0), qRgba(190, 190, 190, 255));
    QCOMPARE(g.pixel(1, 0), qRgba(0, 0, 0, 255));
    const int y = 11 * 255, v = (y >> 7) + (y >> 6);
    // For red alone the sum is 2805, so v is 21 + 43 = 64. The grey is not scaled by the alpha,
    // which is carried over as it was.
    QCOMPARE(g.pixel(2, 0), qRgba(v, v, v, 128));
}

void TestScreenshotLogic::blurRecurrence()
{
    // One row 0, 160, 160 (blue channel) with radius 4 (alpha 6): 0, 60, 97 after
    // the pass to the right; the pass back to the left then runs from the end.
    QImage img(3, 1, QImage::Format_ARGB32_Premultiplied);
    // The running value is kept in sixteenths. Going right it is 0, then 2560 * 6 / 16 = 960,
    // which is 60, then 960 + (2560 - 960) * 6 / 16 = 1560, which is cut to 97.
    img.setPixel(0, 0, qRgba(0, 0, 0, 255));
    img.setPixel(1, 0, qRgba(0, 0, 160, 255));
    img.setPixel(2, 0, qRgba(0, 0, 160, 255));
    const QImage out = blurImage(img, img.rect(), 4);
    // Right: 0, 60, 97. Left from 97: A=1552; at 60: 1552+trunc((960-1552)*6/16)=1330 -> 83;
    // at 0: 1330+trunc((0-1330)*6/16)=832 -> 52.
    QCOMPARE(qBlue(out.pixel(0, 0)), 52);
    QCOMPARE(qBlue(out.pixel(1, 0)), 83);
    // The pass to the left starts from this pixel's stored 97, so it stays as it is. The fraction
    // lost when 1560 was stored as 97 is not carried over: the pass begins at 97 * 16 = 1552.
    QCOMPARE(qBlue(out.pixel(2, 0)), 97);
    QCOMPARE(qAlpha(out.pixel(1, 0)), 255);
}

void TestScreenshotLogic::blurEdgesAndLimits()
{
    // Neighbouring columns are black and white, so a blurred pixel is bound to differ from its
    // source, which the count of changed pixels below relies on.
    QImage stripes(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.setPixel(x, y, (x % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage same = blurImage(stripes, stripes.rect(), 0);
    // Radius 0 leaves the picture alone but still converts its format, so the comparisons with the
    // source convert it back first.
    QCOMPARE(same.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(same.convertToFormat(QImage::Format_RGB32), stripes);
    // The right edge is one less than the left, so this rectangle has a width of 0 and nothing is
    // blurred.
    QCOMPARE(blurImage(stripes, QRect(QPoint(5, 5), QPoint(4, 9)), 4).convertToFormat(QImage::Format_RGB32), stripes);

    // A square running over the right and bottom edges is cut there, not skipped.
    const QImage out = blurImage(stripes, QRect(30, 20, 15, 15), 4);
    // The square asks for columns 30 to 44 and rows 20 to 34, but the picture ends at 39 and 29.
    // The count skips the first column and row of what remains, which leaves 9 x 9 pixels.
    int changed = 0;
    for (int y = 21; y < 30; ++y)
        for (int x = 31; x < 40; ++x)
            changed += (out.pixel(x, y) != stripes.pixel(x, y));
    QCOMPARE(changed, 9 * 9);
    // Pixels outside the square keep their exact colour.
    QCOMPARE(out.pixel(10, 10), stripes.pixel(10, 10));
    for (int y = 20; y < 30; ++y)
        QCOMPARE(qAlpha(out.pixel(35, y)), 255);
    QCOMPARE(blurImage(stripes, QRect(0, 0, 40, 30), 18).size(), stripes.size());
}

void TestScreenshotLogic::tempFileIsPrivate_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("leaf");
    QTest::newRow("name") << "shot.png"
                          << "shot.png";
    // The leading dot is kept, so this file is hidden, and the folder listings in the test ask for
    // hidden entries too.
    QTest::newRow("escape") << "../../../home/victim/.bashrc"
                            << ".bashrc.png";
    QTest::newRow("dot-dot") << ".."
                             << "screenshot.png";
}

void TestScreenshotLogic::tempFileIsPrivate()
{
    QFETCH(QString, typed);
    QFETCH(QString, leaf);
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::green);
    // The temporary folder may itself be reached through a link, so its real path is taken here
    // and compared with real paths below.
    const QString tmp = QDir(QDir::tempPath()).canonicalPath();
    QStringList before = QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The tool's own folder may or may not exist from an earlier row, so it is left out of both
    // listings.
    before.removeAll(QFileInfo(TempScreenshotFile::folderPath()).fileName());
    const TempScreenshotFile a(img, typed);
    const TempScreenshotFile b(img, typed);
    QVERIFY2(a.ok(), qPrintable(a.error()));
    QVERIFY(b.ok());
    // The same name while the daemon still holds the first: a second file, never
    // the first one overwritten.
    QVERIFY(a.path() != b.path());
    // Cutting 4 characters takes off .png, so the number goes before the suffix: shot.png becomes
    // shot-2.png.
    QCOMPARE(QFileInfo(b.path()).fileName(), QString(leaf.chopped(4) + "-2.png"));
    const QFileInfo info(a.path());
    QCOMPARE(info.fileName(), leaf);
    QCOMPARE(QFileInfo(info.canonicalPath()).dir().canonicalPath(), tmp);
    // Both in the user's one folder; once the daemon has deleted the files, the
    // temporary folder holds nothing more than that folder.
    QCOMPARE(info.absolutePath(), QFileInfo(b.path()).absolutePath());
    // Both files are deleted by hand here, in the daemon's place, while the objects that wrote
    // them still exist.
    QVERIFY(QFile::remove(a.path()));
    QVERIFY(QFile::remove(b.path()));
    QStringList after = QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    after.removeAll(info.dir().dirName());
    QCOMPARE(after, before);
    const TempScreenshotFile c(img, typed);
    // The plain name is free again and is reused: the number depends on the files present and does
    // not count up.
    QCOMPARE(c.path(), a.path());
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(a.path()).constData(), &st), 0);
    // The mask leaves only the permission bits: the owner may read and write the file, and nobody
    // else has access. The folder below also needs the owner's execute bit to be entered.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(::stat(QFile::encodeName(info.absolutePath()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    // The path is the first file's, but the picture read back is the one written by c.
    QImage back(a.path());
    QCOMPARE(back.pixel(3, 3), img.pixel(3, 3));
    // If this file stayed, a later run with the same name would get the -2 name for its first
    // file.
    QFile::remove(a.path());
}

// Each row puts something in the folder's place that must be refused: a folder others can write
// to, a link to another folder, or a file that is no folder at all.
void TestScreenshotLogic::tempFolderNotOursIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("open to others") << "mode";
    QTest::newRow("link elsewhere") << "symlink";
    QTest::newRow("plain file") << "file";
}

void TestScreenshotLogic::tempFolderNotOursIsRefused()
{
    QFETCH(QString, kind);
    const QString folder = TempScreenshotFile::folderPath();
    // The first call clears away a folder and the second a plain file or a link, so each row
    // starts with the path free.
    QDir(folder).removeRecursively();
    QFile::remove(folder);
    const QString elsewhere = QDir::homePath() + "/elsewhere";
    QDir().mkpath(elsewhere);
    // The link's target is private to the owner, so wrong permissions on it cannot be the reason
    // for the refusal: only the link itself can.
    QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (kind == "mode") {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther));
    } else if (kind == "symlink") {
        QVERIFY(QFile::link(elsewhere, folder));
    } else {
        QFile planted(folder);
        QVERIFY(planted.open(QIODevice::WriteOnly));
    }
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::green);
    const TempScreenshotFile t(img, "shot");
    // A refusal has to come with an error text, and the object reports it through ok() instead of
    // writing somewhere else.
    QVERIFY(!t.ok());
    QVERIFY(!t.error().isEmpty());
    // In the link row, a file written through the link would turn up here.
    QVERIFY(QDir(elsewhere).isEmpty());
    // Whatever was planted must go, since longNamesAreCut() writes to the same folder afterwards
    // and would be refused.
    QDir(folder).removeRecursively();
    QFile::remove(folder);
}

void TestScreenshotLogic::longNamesAreCut()
{
    // A name longer than the file system takes is cut before ".png", by whole
    // characters, and then writes.
    const QString typed = QString(260, QLatin1Char('a'));
    const QString leaf = SaveName::safeLeafName(typed);
    // The limit counts bytes in the file system's encoding, not characters: 251 letters and the 4
    // bytes of .png make exactly 255.
    QCOMPARE(QFile::encodeName(leaf).size(), 255);
    QVERIFY(leaf.endsWith(QString(10, QLatin1Char('a')) + ".png"));
    const QString wide = QString(200, QChar(0x00e9)); // two bytes each in UTF-8
    const QString cut = SaveName::safeLeafName(wide);
    // The room for the name is 251 bytes, and at two bytes a character only 125 fit. The result is
    // 254 bytes, so the check cannot ask for exactly 255.
    QVERIFY(QFile::encodeName(cut).size() <= 255);
    // A cut through the middle of a character would leave a broken one before the suffix.
    QVERIFY(cut.endsWith(QChar(0x00e9) + QStringLiteral(".png")));
    QCOMPARE(SaveName::safeLeafName("short"), QStringLiteral("short.png"));

    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::green);
    const TempScreenshotFile a(img, typed);
    QVERIFY2(a.ok(), qPrintable(a.error()));
    const TempScreenshotFile b(img, typed);
    QVERIFY2(b.ok(), qPrintable(b.error()));
    QVERIFY(QFileInfo(b.path()).fileName().endsWith("-2.png"));
    // The number must fit within the limit as well: -2.png takes 6 bytes, so the name is cut
    // further, to 249. Adding it to the name already cut would give 257 bytes.
    QCOMPARE(QFile::encodeName(QFileInfo(b.path()).fileName()).size(), 255);
    QFile::remove(a.path());
    QFile::remove(b.path());
}

// The macro supplies main() and runs the slots. The moc output is included after it because a
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestScreenshotLogic)
#include "tst_screenshotlogic.moc"
