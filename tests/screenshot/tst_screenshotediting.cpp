// Choosing a selection and annotating it, on a fixed picture: what each tool puts
// into the output, text boxes, delete, colour and fill, and the blur.
#include "capturefixture.h"

#include "screenshot/annotations/annotationinterface.h"
#include "screenshot/annotations/arrow/annotationarrow.h"
#include "screenshot/annotations/frame/annotationframe.h"
#include "screenshot/annotations/text/annotationtext.h"
#include "screenshot/annotations/text/annotationtextbox.h"
#include "screenshot/overlay/selectionwidget.h"
#include "screenshot/overlay/simpleborder.h"
#include "screenshot/overlay/unselectedhighlightedwidget.h"
#include "screenshot/toolbars/actiontoolbar.h"
#include "screenshot/toolbars/edittoolbar.h"

#include "corvane/settings/registry.h"

#include <QGraphicsView>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

QColor at(const QImage& img, int x, int y)
{
    return QColor(img.pixel(x, y));
}

// Compares channel by channel, so a drawn shape may differ slightly through smoothing or rounding.
// Untouched picture pixels are compared exactly instead.
bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// Each test builds its own CaptureFixture, so selections and annotations don't carry over. The
// stored colour in the registry does, which is why init() resets it. A slot ending in _data
// supplies the rows for the test of the same name.
class TestScreenshotEditing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void chooseBySelection_data();
    void chooseBySelection();
    void escapeAndRightButton();
    void frameResizesSelection();
    void movedSelectionStaysOnScreen();
    void selectionStaysOnDesktop_data();
    void selectionStaysOnDesktop();
    void toolButtonsToggle();
    void shapesDrawIntoOutput_data();
    void shapesDrawIntoOutput();
    void tooSmallGesturesAreDropped();
    void handleResizesFrame();
    void textBoxes();
    void escapeInNoteEndsTypingOnly();
    void deleteRemovesAndFrees();
    void colourAndFill();
    void blurHidesOriginal();
    void blurReachesEdgesAndSurvivesMove();
    void clearedSelectionDropsBlur();
    void scaledDesktopKeepsFullResolution();
    void rubberBandEndsWithTheGesture_data();
    void rubberBandEndsWithTheGesture();
};

void TestScreenshotEditing::init()
{
    // colourAndFill leaves its last choice in the registry, while the shape tests expect red
    // whatever ran before them.
    corvane::registry().set_screenshot_selectedcolor(QString());
}

void TestScreenshotEditing::chooseBySelection_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QRect>("selected");
    // Dragged up and to the left, so the corners have to be put in order. Both end pixels count:
    // 100 to 300 is 201 wide, 50 to 200 is 151 high.
    QTest::newRow("drag") << QPoint(300, 200) << QPoint(100, 50) << QRect(100, 50, 201, 151);
    // Four pixels are enough for a drag. With no horizontal movement the selection is still one
    // pixel wide, not empty.
    QTest::newRow("thin drag") << QPoint(500, 300) << QPoint(500, 304) << QRect(500, 300, 1, 5);
    // A move of Manhattan length 3 is still a click: the window under the pointer.
    QTest::newRow("click on window") << QPoint(200, 150) << QPoint(202, 151) << CaptureFixture::windowRect();
    // No window lies under the pointer, so the whole 800 x 600 screen is taken, less 4 pixels on
    // each side.
    QTest::newRow("click on screen") << QPoint(600, 500) << QPoint(600, 500) << QRect(4, 4, 792, 592);
}

void TestScreenshotEditing::chooseBySelection()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QRect, selected);
    CaptureFixture f;
    // Hovering shows the window under the pointer in colour, framed.
    f.move(QPoint(250, 180));
    QVERIFY(f.manager().highlight()->isVisible());
    // The highlight lies two pixels inside the window: (102, 82), 296 x 196.
    QCOMPARE(f.manager().highlight()->geometry(), CaptureFixture::windowRect().adjusted(2, 2, -2, -2));

    f.press(from);
    f.move(to);
    f.release(to);
    QVERIFY(f.selection()->isVisible());
    QCOMPARE(f.selection()->geometry(), selected);
    QVERIFY(!f.manager().highlight()->isVisible());
    QVERIFY(f.selection()->toolbarsShown());
    // The selection shows the picture in colour; the output is exactly it.
    const QImage out = f.selection()->renderSelection();
    QCOMPARE(out.size(), selected.size());
    // Neighbouring pixels of the pattern differ, so comparing two opposite corners reveals a shift
    // of one pixel as well as a wrong size.
    QCOMPARE(out.pixel(0, 0), f.picture().pixel(selected.topLeft()));
    QCOMPARE(out.pixel(out.width() - 1, out.height() - 1), f.picture().pixel(selected.bottomRight()));
}

void TestScreenshotEditing::escapeAndRightButton()
{
    CaptureFixture f;
    // The backdrop is the grey copy of the picture.
    const QImage grey = f.manager().greyImage();
    const QRgb c = f.picture().pixel(5, 5);
    // Pixel (5, 5) is (10, 35, 220), so v is 110 + 560 + 1100 = 1770 and the grey is 13 + 27 = 40.
    const int v = 11 * qRed(c) + 16 * qGreen(c) + 5 * qBlue(c);
    QCOMPARE(qRed(grey.pixel(5, 5)), (v >> 7) + (v >> 6));

    f.drag(QPoint(10, 10), QPoint(200, 200));
    QVERIFY(f.selection()->isVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape works in two stages: with a selection it drops that and the capture goes on, so the
    // exit code keeps its initial -1. Without one, as at the end of this test, it finishes with
    // code 0.
    f.manager().globalKeyPress(nullptr, &esc);
    QVERIFY(!f.selection()->isVisible());
    QCOMPARE(f.exitCode, -1);

    // A right release during a drag cancels it.
    f.press(QPoint(10, 10));
    f.move(QPoint(100, 100));
    f.release(QPoint(100, 100), Qt::RightButton);
    // The left button comes up after the cancel, as it would by hand, and must not complete the
    // drag after all.
    f.release(QPoint(100, 100));
    QVERIFY(!f.selection()->isVisible());

    f.manager().globalKeyPress(nullptr, &esc);
    QCOMPARE(f.exitCode, 0);
}

void TestScreenshotEditing::frameResizesSelection()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(300, 250));
    SimpleBorder* border = f.manager().selectionBorder();
    QVERIFY(border->isVisible());
    // The frame lies 4 pixels outside the 201 x 151 selection on each side, hence 209 x 159 from
    // (96, 96).
    QCOMPARE(border->geometry(), QRect(96, 96, 209, 159));
    // Grab the right edge of the frame and pull it 50 pixels further.
    const QPoint edge(border->width() - 2, border->height() / 2);
    // The global position is computed from where the border is at that moment. Pulling the right
    // edge leaves the border's top left in place, so equal local offsets stay equal on the screen
    // there.
    auto send = [border](QEvent::Type t, const QPoint& p, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(t, QPointF(p), border->mapToGlobal(QPointF(p)), b, held, Qt::NoModifier);
        QApplication::sendEvent(border, &e);
    };
    // The pointer moves onto the edge before the press, as a real one would.
    send(QEvent::MouseMove, edge, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(!f.selection()->toolbarsShown());
    send(QEvent::MouseMove, edge + QPoint(50, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, edge + QPoint(50, 0), Qt::LeftButton, Qt::NoButton);
    // The width grows from 201 to 251 while the top left and the height stay as they were.
    QCOMPARE(f.selection()->geometry(), QRect(100, 100, 251, 151));
    QVERIFY(f.selection()->toolbarsShown());
    // Pulling the left edge past the right one leaves one pixel.
    const QPoint left(1, border->height() / 2);
    send(QEvent::MouseMove, left, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, left, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, left + QPoint(400, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, left + QPoint(400, 0), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(f.selection()->width(), 1);
    // The edge that isn't being pulled stays put: 100 + 251 - 1 = 350.
    QCOMPARE(f.selection()->geometry().right(), 350);
}

void TestScreenshotEditing::movedSelectionStaysOnScreen()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(300, 250));
    SelectionWidget* s = f.selection();
    // The selection moves under the pointer during the drag, so the local position is worked out
    // anew from the global one for each event. A fixed local point would drift along with the
    // widget.
    auto send = [s](QEvent::Type t, const QPoint& global, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(t, QPointF(s->mapFromParent(global)), QPointF(global), b, held, Qt::NoModifier);
        QApplication::sendEvent(s, &e);
    };
    send(QEvent::MouseButtonPress, QPoint(150, 150), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(2150, -1850), Qt::NoButton, Qt::LeftButton);
    QVERIFY(!s->toolbarsShown());
    send(QEvent::MouseButtonRelease, QPoint(2150, -1850), Qt::LeftButton, Qt::NoButton);
    // The pointer travels by (2000, -2000), which would put the corner at (2100, -1900). Kept on
    // the 800 x 600 desktop at unchanged size, it ends at x = 800 - 201 = 599 and y = 0.
    QCOMPARE(s->geometry(), QRect(599, 0, 201, 151));
    QVERIFY(s->toolbarsShown());
    // The selection shows the part of the picture beneath its new place, not the part it was first
    // drawn over.
    QCOMPARE(s->renderSelection().pixel(0, 0), f.picture().pixel(599, 0));
}

void TestScreenshotEditing::selectionStaysOnDesktop_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QPoint>("click");
    QTest::addColumn<QRect>("selected");
    // Of a window from x 650 to 949 the part up to 799 is visible, 150 pixels, and of y 500 to 699
    // the part up to 599, 100 pixels.
    QTest::newRow("right and bottom") << QRect(650, 500, 300, 200) << QPoint(700, 550) << QRect(650, 500, 150, 100);
    // Cut at the desktop's origin: 300 - 100 = 200 wide and 200 - 50 = 150 high.
    QTest::newRow("left and top") << QRect(-100, -50, 300, 200) << QPoint(20, 20) << QRect(0, 0, 200, 150);
}

void TestScreenshotEditing::selectionStaysOnDesktop()
{
    // A click on a window partly off the desktop selects its visible part.
    QFETCH(QRect, window);
    QFETCH(QPoint, click);
    QFETCH(QRect, selected);
    CaptureFixture f({ { window, "half off" } });
    f.click(click);
    QCOMPARE(f.manager().highlight()->isVisible(), false);
    QCOMPARE(f.selection()->geometry(), selected);
    const QImage out = f.selection()->renderSelection();
    QCOMPARE(out.pixel(out.width() - 1, out.height() - 1), f.picture().pixel(selected.bottomRight()));

    // The frame pulled past the desktop's edge stops there, the far edge stays.
    f.selection()->setNewGeometry(selected.adjusted(-1000, 0, 1000, 0));
    QCOMPARE(f.selection()->geometry(), QRect(0, selected.top(), 800, selected.height()));
    // One edge is pulled too far: the bottom would be at 1200 and stops at the desktop's 600,
    // giving a height of 500. The top stays at 100 instead of the whole rectangle being pushed up.
    f.selection()->setNewGeometry(QRect(100, 100, 200, 100).adjusted(0, 0, 0, 1000));
    QCOMPARE(f.selection()->geometry(), QRect(100, 100, 200, 500));
}

void TestScreenshotEditing::toolButtonsToggle()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(300, 250));
    SelectionWidget* s = f.selection();
    EditToolbar* bar = s->editToolbar();
    QCOMPARE(s->tool(), int(SelectionWidget::NoTool));
    bar->arrowButton()->click();
    QCOMPARE(s->tool(), int(SelectionWidget::ArrowTool));
    QCOMPARE(s->scene()->mode(), AnnotationInterface::ArrowMode);
    // A second click on the active tool's button switches it off, in the selection and in the
    // scene alike.
    bar->arrowButton()->click();
    QCOMPARE(s->tool(), int(SelectionWidget::NoTool));
    QCOMPARE(s->scene()->mode(), AnnotationInterface::NoMode);
    bar->frameButton()->click();
    // Choosing another tool releases the previous button, so the toolbar shows one tool at a time.
    bar->highlightButton()->click();
    QCOMPARE(s->tool(), int(SelectionWidget::HighlightTool));
    QVERIFY(!bar->frameButton()->isChecked());
    QVERIFY(bar->highlightButton()->isChecked());
}

void TestScreenshotEditing::shapesDrawIntoOutput_data()
{
    // Each row names a point the shape must colour and one that must still equal the picture. The
    // arrow is sampled at (90, 80), the middle of the gesture.
    QTest::addColumn<int>("tool");
    QTest::addColumn<QPoint>("onShape");
    QTest::addColumn<QPoint>("untouched");
    QTest::addColumn<bool>("opaque");
    // Selection at (100, 100); gestures from (40, 40) to (140, 120) in its coordinates.
    QTest::newRow("arrow") << int(SelectionWidget::ArrowTool) << QPoint(90, 80) << QPoint(60, 100) << true;
    // Sampled on the left side at x = 40. The middle must still show the picture, because a frame
    // isn't filled by default.
    QTest::newRow("frame") << int(SelectionWidget::FrameTool) << QPoint(40, 80) << QPoint(90, 80) << true;
    QTest::newRow("highlight") << int(SelectionWidget::HighlightTool) << QPoint(90, 80) << QPoint(20, 20) << false;
}

void TestScreenshotEditing::shapesDrawIntoOutput()
{
    QFETCH(int, tool);
    QFETCH(QPoint, onShape);
    QFETCH(QPoint, untouched);
    QFETCH(bool, opaque);
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(399, 299));
    f.selection()->setTool(tool);
    f.sceneDrag(QPointF(40, 40), QPointF(140, 120));
    QCOMPARE(f.scene()->annotations().size(), 1);
    // The handles are put away first so that the samples see the shape alone.
    f.scene()->hideAllHandles();
    const QImage out = f.selection()->renderSelection();
    const QPoint base(100, 100);
    QCOMPARE(out.pixel(untouched), f.picture().pixel(base + untouched));
    const QColor shape = at(out, onShape.x(), onShape.y());
    if (opaque) {
        QVERIFY2(near(shape, Qt::red), qPrintable(shape.name()));
    } else {
        // A highlight lets 30 % of the picture through.
        const QColor under(f.picture().pixel(base + onShape));
        // Seven tenths red over the picture. The picture has (10, 210, 220) at (190, 180), so
        // about (181, 63, 66) is expected.
        const QColor blend(int(0.7 * 255 + 0.3 * under.red()), int(0.3 * under.green()), int(0.3 * under.blue()));
        QVERIFY2(near(shape, blend, 4), qPrintable(shape.name() + " vs " + blend.name()));
    }
}

void TestScreenshotEditing::tooSmallGesturesAreDropped()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(399, 299));
    f.selection()->setTool(SelectionWidget::ArrowTool);
    f.sceneDrag(QPointF(10, 10), QPointF(30, 10)); // exactly 20 long
    // Looks at all scene items, not just the annotations, so a dropped arrow may not leave handles
    // or other parts behind.
    QCOMPARE(f.scene()->items().size(), 0);
    f.sceneDrag(QPointF(10, 10), QPointF(30.5, 10));
    QCOMPARE(f.scene()->annotations().size(), 1);
    f.selection()->setTool(SelectionWidget::FrameTool);
    // 16 pixels in both directions is still too small for a frame; going beyond that in one
    // direction is enough to keep it, as the next gesture shows.
    f.sceneDrag(QPointF(100, 100), QPointF(116, 116));
    QCOMPARE(f.scene()->annotations().size(), 1);
    f.sceneDrag(QPointF(100, 100), QPointF(116, 180)); // taller than 16
    QCOMPARE(f.scene()->annotations().size(), 2);
}

void TestScreenshotEditing::handleResizesFrame()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(399, 299));
    f.selection()->setTool(SelectionWidget::FrameTool);
    f.sceneDrag(QPointF(100, 100), QPointF(40, 60));
    QCOMPARE(f.scene()->annotations().size(), 1);
    auto* frame = dynamic_cast<AnnotationFrame*>(f.scene()->annotations().first());
    QVERIFY(frame);
    // The gesture ran up and to the left, from (100, 100) to (40, 60), and the rectangle comes out
    // with its corners in order.
    QCOMPARE(frame->rect(), QRectF(40, 60, 60, 40));
    // Drag the bottom-right handle from (100, 100) to (150, 130).
    f.sceneDrag(QPointF(100, 100), QPointF(150, 130));
    // The top left stays at (40, 60), so the new size is 150 - 40 = 110 by 130 - 60 = 70. The
    // frame tool is still active, yet a press on the handle resizes the existing frame.
    QCOMPARE(frame->rect(), QRectF(40, 60, 110, 70));
}

void TestScreenshotEditing::textBoxes()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(499, 399));
    f.selection()->setTool(SelectionWidget::TextTool);
    // A press and release on the same spot is enough for a text box; the minimum sizes of arrows
    // and frames don't apply. The second box goes 180 pixels lower, clear of the first.
    f.sceneDrag(QPointF(20, 20), QPointF(20, 20), 1);
    f.sceneDrag(QPointF(20, 200), QPointF(20, 200), 1);
    const auto boxes = f.scene()->annotations();
    QCOMPARE(boxes.size(), 2);
    auto* box = dynamic_cast<AnnotationTextBox*>(boxes.first());
    QVERIFY(box);
    QCOMPARE(box->text()->toPlainText(), QStringLiteral("[Start typing to enter text]"));
    QVERIFY(box->text()->font().italic());
    // The box is its text's bounds plus 5 pixels on each side.
    QCOMPARE(box->rect(), box->text()->boundingRect().adjusted(-5, -5, 5, 5));

    // The first key clears the placeholder, whatever it is.
    f.scene()->setFocusItem(box->text());
    // Shift produces no text, yet it has to clear the placeholder, so the clearing depends on the
    // key press and not on a typed character.
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QApplication::sendEvent(f.scene(), &shift);
    QCOMPARE(box->text()->toPlainText(), QString());
    for (QChar ch : QStringLiteral("Hello")) {
        QKeyEvent k(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(f.scene(), &k);
    }
    QCOMPARE(box->text()->toPlainText(), QStringLiteral("Hello"));
    QVERIFY(!box->text()->font().italic());

    f.scene()->hideAllHandles();
    f.scene()->setFocusItem(nullptr);
    const QImage out = f.selection()->renderSelection();
    // The box's fill shows between the border and the text.
    const QPoint inside = (QPointF(20, 20) + box->rect().topLeft() + QPointF(6, 6)).toPoint();
    QVERIFY2(near(at(out, inside.x(), inside.y()), AnnotationTextBox::fillColor()),
             qPrintable(at(out, inside.x(), inside.y()).name()));
}

void TestScreenshotEditing::escapeInNoteEndsTypingOnly()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(499, 399));
    f.selection()->setTool(SelectionWidget::ArrowTool);
    // The arrow is there to be counted: Escape in the note must leave both annotations in the
    // scene. Being drawn first, it also leaves the note as the last annotation.
    f.sceneDrag(QPointF(100, 150), QPointF(250, 150));
    f.selection()->setTool(SelectionWidget::TextTool);
    f.sceneDrag(QPointF(20, 20), QPointF(20, 20), 1);
    auto* box = dynamic_cast<AnnotationTextBox*>(f.scene()->annotations().last());
    QVERIFY(box);
    // An active window, as on the desktop: only then does a note hold the focus.
    f.manager().backdrop()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.manager().backdrop()));
    f.scene()->setFocusItem(box->text());
    QTest::keyClicks(f.selection()->view(), "Hi");
    QCOMPARE(box->text()->toPlainText(), QStringLiteral("Hi"));

    // The key goes the way a real one does: view, scene, and up the widgets.
    QTest::keyClick(f.selection()->view(), Qt::Key_Escape);
    QVERIFY(f.selection()->isVisible());
    QCOMPARE(f.scene()->annotations().size(), 2);
    QCOMPARE(box->text()->toPlainText(), QStringLiteral("Hi"));
    // The first Escape takes the focus from the note and is used up by that. If it also reached
    // the backdrop, the selection would be gone by now.
    QVERIFY(!f.scene()->focusItem());
    QCOMPARE(f.exitCode, -1);

    // Outside a note, Escape drops the selection as before.
    QTest::keyClick(f.selection()->view(), Qt::Key_Escape);
    QVERIFY(!f.selection()->isVisible());
    QCOMPARE(f.exitCode, -1);
}

void TestScreenshotEditing::deleteRemovesAndFrees()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(499, 399));
    f.selection()->setTool(SelectionWidget::TextTool);
    f.sceneDrag(QPointF(20, 20), QPointF(20, 20), 1);
    f.selection()->setTool(SelectionWidget::ArrowTool);
    f.sceneDrag(QPointF(100, 150), QPointF(250, 150));
    QCOMPARE(f.scene()->annotations().size(), 2);
    auto* box = dynamic_cast<AnnotationTextBox*>(f.scene()->annotations().first());
    QVERIFY(box);
    // A QPointer becomes null when its object is destroyed, so it can tell a deleted text from one
    // that was merely removed from the scene.
    QPointer<AnnotationText> text = box->text();
    for (AnnotationItem* a : f.scene()->annotations())
        a->graphicsItem()->setSelected(true);
    f.scene()->setFocusItem(nullptr);
    f.selection()->deleteAnnotation();
    QCOMPARE(f.scene()->items().size(), 0);
    QVERIFY(text.isNull()); // freed, not only taken off the scene
    const QImage out = f.selection()->renderSelection();
    // (175, 150) is the middle of the deleted arrow. The picture shows there again, read at +100
    // in both directions for the selection's position.
    QCOMPARE(out.pixel(175, 150), f.picture().pixel(275, 250));
}

void TestScreenshotEditing::colourAndFill()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(399, 299));
    f.selection()->setTool(SelectionWidget::FrameTool);
    f.sceneDrag(QPointF(40, 40), QPointF(140, 120));
    auto* frame = dynamic_cast<AnnotationFrame*>(f.scene()->annotations().first());
    QVERIFY(frame);
    frame->setSelected(true);
    // The choice does three things at once: it recolours the selected frame, becomes the scene's
    // current colour and is stored in the registry as "0,0,255".
    f.selection()->applyColorChoice(f.scene()->selectedItems(), QColor(0, 0, 255), true, true);
    QCOMPARE(corvane::registry().get_screenshot_selectedcolor(), QStringLiteral("0,0,255"));
    QCOMPARE(f.scene()->currentColor(), QColor(0, 0, 255));
    f.scene()->hideAllHandles();
    const QImage out = f.selection()->renderSelection();
    // The middle of the frame proves the fill, and the next point, on its left side, the outline.
    QVERIFY2(near(at(out, 90, 80), QColor(0, 0, 255)), qPrintable(at(out, 90, 80).name()));
    QVERIFY2(near(at(out, 40, 80), QColor(0, 0, 255)), qPrintable(at(out, 40, 80).name()));

    // The next frame takes the stored colour as its outline; without fill it is open.
    f.selection()->applyColorChoice({}, QColor(0, 200, 0), false, false);
    f.selection()->setTool(SelectionWidget::FrameTool);
    f.sceneDrag(QPointF(160, 40), QPointF(260, 120));
    f.scene()->hideAllHandles();
    const QImage out2 = f.selection()->renderSelection();
    QVERIFY2(near(at(out2, 160, 80), QColor(0, 200, 0)), qPrintable(at(out2, 160, 80).name()));
    // The middle of the second frame still equals the picture, so the fill of the first choice has
    // not carried over.
    QCOMPARE(out2.pixel(210, 80), f.picture().pixel(310, 180));
}

void TestScreenshotEditing::blurHidesOriginal()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(399, 299));
    // The blur tool is chosen and left again without a stroke, which must not disturb the arrow
    // drawn next.
    f.selection()->setTool(SelectionWidget::BlurTool);
    f.selection()->setTool(SelectionWidget::ArrowTool);
    f.sceneDrag(QPointF(10, 150), QPointF(60, 150)); // an arrow the blur must not touch
    f.selection()->setTool(SelectionWidget::BlurTool);
    f.sceneDrag(QPointF(100, 100), QPointF(100, 100), 1);
    // The blur works on the picture and is not an annotation, so the arrow remains the one entry.
    QCOMPARE(f.scene()->annotations().size(), 1);
    f.scene()->hideAllHandles();
    const QImage out = f.selection()->renderSelection();
    // Samples 20 x 20 pixels around the blurred point. In the picture, green runs from 30 to 240
    // there, a spread of 210, against less than 60 allowed after the blur.
    int same = 0, minG = 255, maxG = 0;
    for (int y = 90; y < 110; ++y) {
        for (int x = 90; x < 110; ++x) {
            same += (out.pixel(x, y) == f.picture().pixel(x + 100, y + 100));
            minG = std::min(minG, qGreen(out.pixel(x, y)));
            maxG = std::max(maxG, qGreen(out.pixel(x, y)));
        }
    }
    QCOMPARE(same, 0);
    // The checkerboard's 10 / 240 contrast is smeared away.
    QVERIFY2(maxG - minG < 60, qPrintable(QString::number(maxG - minG)));
    // Well away from the stroke the picture is unchanged, so the blur stays local.
    QCOMPARE(out.pixel(200, 50), f.picture().pixel(300, 150));
    QVERIFY(near(at(out, 35, 150), Qt::red));
}

void TestScreenshotEditing::blurReachesEdgesAndSurvivesMove()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(399, 299)); // 300 x 200
    f.selection()->setTool(SelectionWidget::BlurTool);
    // Seven steps over seven pixels, ending on the last pixel of the 300 x 200 selection. A brush
    // that stopped short of the border would leave the pixels sampled below readable.
    f.sceneDrag(QPointF(292, 192), QPointF(299, 199), 7);
    QImage out = f.selection()->renderSelection();
    QVERIFY(out.pixel(299, 199) != f.picture().pixel(399, 299));
    QVERIFY(out.pixel(295, 199) != f.picture().pixel(395, 299));
    QVERIFY(out.pixel(299, 195) != f.picture().pixel(399, 295));

    // After a move the blurred pixels of the picture stay blurred.
    const QRgb blurred = out.pixel(295, 195);
    f.selection()->move(150, 150);
    out = f.selection()->renderSelection();
    // The blur belongs to the picture and not to the place in the selection. Pixel (395, 295) was
    // at (295, 195) and, with the selection now at (150, 150), is found at (245, 145).
    QCOMPARE(out.pixel(245, 145), blurred);
    QVERIFY(out.pixel(245, 145) != f.picture().pixel(395, 295));
    // And after a resize through the frame.
    f.selection()->setNewGeometry(QRect(120, 120, 330, 230));
    out = f.selection()->renderSelection();
    // The same picture pixel once more: 395 - 120 = 275 and 295 - 120 = 175.
    QCOMPARE(out.pixel(275, 175), blurred);
}

void TestScreenshotEditing::clearedSelectionDropsBlur()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(399, 299));
    f.selection()->setTool(SelectionWidget::BlurTool);
    f.sceneDrag(QPointF(50, 50), QPointF(150, 50), 10);
    // First proves that the stroke took effect; otherwise the comparisons below would pass without
    // testing anything.
    QVERIFY(f.selection()->renderSelection().pixel(100, 50) != f.picture().pixel(200, 150));

    // Escape, then the same region again: nothing of the old strokes.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    f.manager().globalKeyPress(nullptr, &esc);
    f.drag(QPoint(100, 100), QPoint(399, 299));
    // The whole image is compared, so a trace of blur anywhere shows. Images of different formats
    // compare unequal, hence the conversion.
    QCOMPARE(f.selection()->renderSelection(),
             f.picture().copy(100, 100, 300, 200).convertToFormat(QImage::Format_RGB32));

    // A new selection made by dragging elsewhere on the backdrop, too.
    f.selection()->setTool(SelectionWidget::BlurTool);
    f.sceneDrag(QPointF(50, 50), QPointF(150, 50), 10);
    f.drag(QPoint(120, 120), QPoint(419, 319));
    const QImage out = f.selection()->renderSelection();
    // Picture pixel (200, 150) lay in the middle of the old stroke. The selection now starts at
    // (120, 120), so it is found at (80, 30).
    QCOMPARE(out.pixel(80, 30), f.picture().pixel(200, 150));
    QCOMPARE(out, f.picture().copy(120, 120, 300, 200).convertToFormat(QImage::Format_RGB32));
}

void TestScreenshotEditing::scaledDesktopKeepsFullResolution()
{
    // Two device pixels per logical one: widgets are placed logically, the
    // output holds every device pixel of the selected region.
    CaptureFixture f({ { CaptureFixture::windowRect(), "test window" } }, 2.0);
    const QImage& pic = f.picture();
    QCOMPARE(pic.size(), QSize(1600, 1200));

    // The hover patch shows the window's own pixels at its place.
    f.move(QPoint(150, 150));
    UnselectedHighlightedWidget* hover = f.manager().highlight();
    QCOMPARE(hover->geometry(), CaptureFixture::windowRect().adjusted(2, 2, -2, -2));
    QImage patch(hover->size() * 2, QImage::Format_RGB32);
    patch.setDevicePixelRatio(2);
    // Without the flag for drawing children, the highlight paints its background alone, so nothing
    // lying on top of it gets into the patch.
    hover->render(&patch, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // The highlight starts at logical (102, 82), which is device pixel (204, 164). The odd offset
    // in the next check would reveal a picture that was merely doubled.
    QCOMPARE(patch.pixel(0, 0), pic.pixel(204, 164));
    QCOMPARE(patch.pixel(11, 7), pic.pixel(215, 171));

    f.press(QPoint(150, 150));
    f.release(QPoint(150, 150));
    QCOMPARE(f.selection()->geometry(), CaptureFixture::windowRect());
    QImage out = f.selection()->renderSelection();
    QCOMPARE(out.size(), QSize(600, 400));
    // The window's corner (100, 80) is device pixel (200, 160). The points with odd coordinates
    // are the second device pixel of a pair, which an output scaled up from logical pixels would
    // get wrong.
    for (const QPoint& p : { QPoint(0, 0), QPoint(301, 201), QPoint(599, 399), QPoint(1, 0) })
        QCOMPARE(out.pixel(p), pic.pixel(p + QPoint(200, 160)));

    // A frame drawn at logical (20, 20)-(120, 80) lands at twice that.
    f.selection()->setTool(SelectionWidget::FrameTool);
    f.sceneDrag(QPointF(20, 20), QPointF(120, 80));
    f.scene()->hideAllHandles();
    out = f.selection()->renderSelection();
    // Device pixel (40, 100) is logical (20, 50), on the frame's left side. The next point,
    // logical (50, 50), lies in its open middle.
    QVERIFY2(near(at(out, 40, 100), Qt::red), qPrintable(at(out, 40, 100).name()));
    QCOMPARE(out.pixel(100, 100), pic.pixel(300, 260));

    // The blur covers the same logical area around the pointer, and only that.
    f.selection()->setTool(SelectionWidget::BlurTool);
    f.sceneDrag(QPointF(200, 150), QPointF(200, 150), 1);
    out = f.selection()->renderSelection();
    int same = 0;
    // The click at logical (200, 150) is device (400, 300), and the block reaches 10 device pixels
    // around it.
    for (int y = 290; y < 310; ++y)
        for (int x = 390; x < 410; ++x)
            same += out.pixel(x, y) == pic.pixel(x + 200, y + 160);
    QCOMPARE(same, 0);
    // These two points are 50 logical pixels to the right and 25 above the click, so a brush
    // scaled twice by mistake could reach them.
    QCOMPARE(out.pixel(500, 300), pic.pixel(700, 460));
    QCOMPARE(out.pixel(400, 250), pic.pixel(600, 410));
}

void TestScreenshotEditing::rubberBandEndsWithTheGesture_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("left release") << int(Qt::LeftButton);
    QTest::newRow("right release") << int(Qt::RightButton);
}

void TestScreenshotEditing::rubberBandEndsWithTheGesture()
{
    // A quick drag ends before the rubber band's timer has run: the band it had
    // pending must not show up afterwards.
    QFETCH(int, button);
    CaptureFixture f;
    f.press(QPoint(500, 400));
    f.move(QPoint(600, 450));
    f.move(QPoint(650, 500));
    // Both buttons end the gesture: the left one leaves a selection, the right one cancels. The
    // pending band has to be dropped either way.
    f.release(QPoint(650, 500), Qt::MouseButton(button));
    // Gives a timer that is still running the time to fire. Checking straight after the release
    // would pass even if the band came up a moment later.
    QTest::qWait(200);
    QVERIFY(!f.manager().highlight()->isVisible());
    if (button == Qt::LeftButton) {
        // Moving the new selection away leaves no coloured patch behind.
        f.selection()->move(10, 10);
        QTest::qWait(200);
        QVERIFY(!f.manager().highlight()->isVisible());
    }
}

QTEST_MAIN(TestScreenshotEditing)
#include "tst_screenshotediting.moc"
