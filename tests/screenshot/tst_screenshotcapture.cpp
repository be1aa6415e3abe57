// Capture on a real X server (Xvfb with openbox): the grab sees a window of known
// colour, the window list finds it, the grey backdrop covers the screen, a click
// picks the window and a drag a region. Run at ratio 1 and, with QT_SCALE_FACTOR=2,
// at ratio 2, where the picture holds twice the pixels in each direction.
#include "capturefixture.h"

#include "screenshot/annotations/annotationinterface.h"
#include "screenshot/capture/x11capture.h"
#include "screenshot/desktopmap.h"
#include "screenshot/manager.h"
#include "screenshot/overlay/selectionwidget.h"
#include "screenshot/overlay/unselectedhighlightedwidget.h"

#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <memory>

namespace {

const QColor known(10, 200, 30);
const QColor marked(20, 40, 230);
// Covers x 20 to 79 and y 20 to 59 of the 320 x 220 window, so the window's centre keeps the known
// colour and can be sampled for it.
const QRect markRect(20, 20, 60, 40); // in the window

qreal ratio()
{
    return QGuiApplication::primaryScreen()->devicePixelRatio();
}

// Turns a logical point into the first device pixel it covers: at ratio 2, (10, 20) becomes (20,
// 40). Images are read in device pixels, widget geometry is logical.
QPoint scaled(const QPoint& p)
{
    return (QPointF(p) * ratio()).toPoint();
}

// Waits for the tool's modal box, checks that it is what the screen shows at its
// place (not hidden beneath the capture) and that it has the keyboard, then
// answers it.
void answerTopBox(QMessageBox::StandardButton answer, QString* failure, bool* seen)
{
    QMessageBox* box = nullptr;
    // Looks up to 100 times at 50 ms intervals, about five seconds. The wait keeps processing
    // events, so a box that is still being built can appear meanwhile.
    for (int i = 0; i < 100 && !box; ++i) {
        box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            QTest::qWait(50);
    }
    if (!box) {
        *failure = "no box";
        // Here *seen stays false, so the caller can tell that no box came from a box that failed
        // one of the checks below.
        return;
    }
    *seen = true;
    if (!QTest::qWaitForWindowExposed(box, 20000))
        *failure = "the box was not exposed";
    const QPoint local(6, 6);
    // The box paints this pixel itself, off the screen, which gives the colour to expect even
    // while something else covers the box.
    const QRgb own = box->grab(QRect(local, QSize(1, 1))).toImage().pixel(0, 0);
    QRgb shown = 0;
    bool focused = false;
    // The position is read anew in each round because the window manager may still be moving the
    // box. Stacking and focus also settle asynchronously, so both must hold in the same round.
    for (int i = 0; i < 100; ++i) {
        const QPoint global = box->mapToGlobal(local);
        shown = QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixel(0, 0);
        focused = QGuiApplication::focusWindow() == box->windowHandle();
        if (shown == own && focused)
            break;
        QTest::qWait(50);
    }
    if (shown != own)
        *failure = QString("the screen shows %1 where the box is %2").arg(QColor(shown).name(), QColor(own).name());
    else if (!focused)
        *failure = "the box has no keyboard focus";
    // The box is answered even after a failed check. Its modal loop is what the test's own call is
    // waiting in, so an unanswered box would hang the test instead of failing it.
    box->button(answer)->click();
}

// With QV_SHOT_DIR set, the screen is saved there for a look by eye.
void shot(const QString& name)
{
    const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
    if (dir.isEmpty())
        return;
    // Lets pending repaints reach the screen before it is grabbed.
    QTest::qWait(300);
    // The ratio goes into the name so that the runs at ratio 1 and 2 don't overwrite each other:
    // "selection" becomes selection-ratio2.png at ratio 2.
    const QString suffix = QString("-ratio%1.png").arg(ratio());
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name + suffix);
}

// Sends one event straight to the scene, past the view. The caller passes the press position with
// each event, so nothing has to be remembered between calls.
void sceneMouse(QGraphicsScene* scene, QEvent::Type type, const QPointF& pos, const QPointF& down,
                Qt::MouseButtons buttons)
{
    QGraphicsSceneMouseEvent e(type);
    e.setScenePos(pos);
    e.setPos(pos);
    // A move has no button that caused it; the button held during a drag is told by the buttons
    // argument alone.
    e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    e.setButtons(buttons);
    e.setButtonDownScenePos(Qt::LeftButton, down);
    e.setButtonDownPos(Qt::LeftButton, down);
    e.setLastScenePos(pos);
    QApplication::sendEvent(scene, &e);
}

// With equal end points this is a click: the four moves stay on the spot.
void sceneDrag(QGraphicsScene* scene, const QPointF& from, const QPointF& to)
{
    sceneMouse(scene, QEvent::GraphicsSceneMouseMove, from, from, Qt::NoButton);
    sceneMouse(scene, QEvent::GraphicsSceneMousePress, from, from, Qt::LeftButton);
    for (int i = 1; i <= 4; ++i)
        sceneMouse(scene, QEvent::GraphicsSceneMouseMove, from + (to - from) * i / 4, from, Qt::LeftButton);
    sceneMouse(scene, QEvent::GraphicsSceneMouseRelease, to, from, Qt::NoButton);
}

} // namespace

// Qt Test runs the slots in the order declared here, with initTestCase first and cleanupTestCase
// last. The tests share one window and one capture, while each builds its own Manager on the
// stack, so its backdrop goes away with the test.
class TestScreenshotCapture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void grabSeesTheWindow();
    void backdropIsGrey();
    void clickPicksWindowDragPicksRegion();
    void messagesShowAboveTheCapture();
    void desktopShots();

private:
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<X11Capture> m_capture;
};

void TestScreenshotCapture::initTestCase()
{
    // The test owns the capture; the managers get a plain pointer to it. If create() yields null,
    // the check below fails and Qt Test runs none of the test functions.
    m_capture.reset(X11Capture::create());
    QVERIFY(m_capture);
    m_window = std::make_unique<QWidget>();
    m_window->setWindowTitle("known content");
    QPalette pal = m_window->palette();
    pal.setColor(QPalette::Window, known);
    m_window->setPalette(pal);
    m_window->setAutoFillBackground(true);
    m_window->setGeometry(300, 200, 320, 220);
    auto* mark = new QWidget(m_window.get());
    QPalette markPal = mark->palette();
    markPal.setColor(QPalette::Window, marked);
    mark->setPalette(markPal);
    // A child widget doesn't paint its palette background by itself. Without this the mark would
    // show the window's colour, and the corner checks would have nothing to find.
    mark->setAutoFillBackground(true);
    mark->setGeometry(markRect);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), 20000));
    QTest::qWait(500); // let the window manager settle its frame
}

void TestScreenshotCapture::cleanupTestCase()
{
    m_window.reset();
}

void TestScreenshotCapture::grabSeesTheWindow()
{
    const DesktopMap map(m_capture->screens());
    const QImage grab = m_capture->grabDesktop(map.device());
    // The image counts device pixels and the map's desktop logical ones, so the two sizes differ
    // by the ratio.
    QCOMPARE(grab.size(), map.desktop().size() * ratio());
    QCOMPARE(map.ratio(), ratio());
    const QPoint centre = m_window->geometry().center();
    QCOMPARE(QColor(grab.pixel(scaled(centre))).rgb(), known.rgb());

    // The window list, once in the widgets' coordinates, fits the window closely.
    bool found = false;
    for (const WindowEntry& e : m_capture->topLevelWindows()) {
        // The entry may include the window manager's frame, so it has to contain the window and
        // may be up to 39 pixels wider. The width limit keeps a screen-wide entry from passing as
        // a match.
        const QRect r = map.fromDevice(e.rect);
        found |= r.contains(m_window->geometry()) && r.width() < m_window->width() + 40;
    }
    QVERIFY(found);
}

void TestScreenshotCapture::backdropIsGrey()
{
    Manager manager(m_capture.get());
    manager.start();
    manager.show();
    QVERIFY(QTest::qWaitForWindowExposed(manager.backdrop(), 20000));
    QTest::qWait(300);
    const QPoint centre = m_window->geometry().center();
    // The expected grey, worked out by hand: for (10, 200, 30), v is 110 + 3200 + 150 = 3460, and
    // g is 27 + 54 = 81. That is about three quarters of the plain weighted grey of 108, so the
    // backdrop is darkened too.
    const int v = 11 * known.red() + 16 * known.green() + 5 * known.blue();
    const int g = (v >> 7) + (v >> 6);
    QCOMPARE(QColor(manager.greyImage().pixel(scaled(centre))).rgb(), QColor(g, g, g).rgb());
    // What the screen shows now is the grey picture, not the window.
    QScreen* screen = QGuiApplication::primaryScreen();
    // Exposure doesn't mean that the pixels are already on the screen, so the comparison is
    // repeated for up to ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(QColor(screen->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage().pixel(0, 0)).rgb(),
                              QColor(g, g, g).rgb(), 10000);
}

void TestScreenshotCapture::clickPicksWindowDragPicksRegion()
{
    // The previous capture's backdrop must be gone from the screen before grabbing.
    const QPoint c = m_window->geometry().center();
    // A grab made too early would hold the old grey backdrop, and the colour checks below would
    // then compare against that.
    QTRY_COMPARE_WITH_TIMEOUT(
        QColor(QGuiApplication::primaryScreen()->grabWindow(0, c.x(), c.y(), 1, 1).toImage().pixel(0, 0)).rgb(),
        known.rgb(), 10000);
    Manager manager(m_capture.get());
    manager.start();
    manager.show();
    QVERIFY(QTest::qWaitForWindowExposed(manager.backdrop(), 20000));
    const QPoint centre = m_window->geometry().center();
    sendMouse(manager, QEvent::MouseMove, centre, Qt::NoButton);
    QVERIFY(manager.highlight()->isVisible());
    // The highlight may sit two pixels inside the window's edge, hence the shrunken rectangle. The
    // next check bounds it from above, as a highlight over the whole screen would contain the
    // window as well.
    QVERIFY(manager.highlight()->geometry().contains(m_window->geometry().adjusted(2, 2, -2, -2)));
    QVERIFY(manager.highlight()->width() < m_window->width() + 40);
    sendMouse(manager, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    // The pointer slips by one pixel each way between press and release, which must still count as
    // a click and not as a tiny drag.
    sendMouse(manager, QEvent::MouseButtonRelease, centre + QPoint(1, 1), Qt::LeftButton);
    SelectionWidget* s = manager.selection();
    QVERIFY(s->isVisible());
    // The window with its frame from the window manager, not the whole screen.
    QVERIFY(s->geometry().contains(m_window->geometry()));
    QVERIFY(s->width() < m_window->width() + 40);
    // Every device pixel of the window: the mark's corners sit where they are on
    // the screen, at full resolution.
    const QImage out = s->renderSelection();
    QCOMPARE(out.size(), s->size() * ratio());
    // The output starts at the selection's top left, so desktop points have to be made relative to
    // it before they are scaled.
    const QPoint inside = centre - s->geometry().topLeft();
    QCOMPARE(QColor(out.pixel(scaled(inside))).rgb(), known.rgb());
    const QPoint markAt = m_window->mapToGlobal(markRect.topLeft()) - s->geometry().topLeft();
    QCOMPARE(QColor(out.pixel(scaled(markAt))).rgb(), marked.rgb());
    // One device pixel up and left of the mark is still the window's colour. At ratio 2 this
    // catches an output that is off by half a logical pixel or was scaled up from a smaller
    // picture.
    QCOMPARE(QColor(out.pixel(scaled(markAt) - QPoint(1, 1))).rgb(), known.rgb());
    // The mark's last device pixel: the point just past its far corner is scaled first and then
    // stepped back by one. Scaling the last logical pixel instead would give the first of its
    // device pixels, one short at ratio 2.
    const QPoint markEnd = scaled(markAt + QPoint(markRect.width(), markRect.height())) - QPoint(1, 1);
    QCOMPARE(QColor(out.pixel(markEnd)).rgb(), marked.rgb());
    QCOMPARE(QColor(out.pixel(markEnd + QPoint(1, 1))).rgb(), known.rgb());

    // Escape, then a drag selects the rectangle between the two points.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    manager.globalKeyPress(nullptr, &esc);
    QVERIFY(!s->isVisible());
    sendMouse(manager, QEvent::MouseButtonPress, QPoint(250, 150), Qt::LeftButton);
    sendMouse(manager, QEvent::MouseMove, QPoint(400, 300), Qt::NoButton);
    // The release lies beyond the last move, so the selection has to take its corner from the
    // release.
    sendMouse(manager, QEvent::MouseButtonRelease, QPoint(450, 350), Qt::LeftButton);
    QCOMPARE(s->geometry(), QRect(QPoint(250, 150), QPoint(450, 350)));
    const QImage region = s->renderSelection();
    // Both corner pixels belong to the selection: 250 to 450 makes 201 pixels, or 402 device
    // pixels at ratio 2.
    QCOMPARE(region.size(), QSize(201, 201) * ratio());
    QCOMPARE(QColor(region.pixel(scaled(QPoint(150, 150)))).rgb(), known.rgb()); // (400, 300) on screen
}

void TestScreenshotCapture::messagesShowAboveTheCapture()
{
    Manager manager(m_capture.get());
    manager.start();
    manager.show();
    QVERIFY(QTest::qWaitForWindowExposed(manager.backdrop(), 20000));
    sendMouse(manager, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    sendMouse(manager, QEvent::MouseMove, QPoint(300, 250), Qt::NoButton);
    sendMouse(manager, QEvent::MouseButtonRelease, QPoint(400, 300), Qt::LeftButton);
    SelectionWidget* s = manager.selection();
    QVERIFY(s->isVisible());

    // A save that fails tells the user in a box over the capture.
    QString failure;
    bool seen = false;
    // Queued before the save because the message box blocks inside saveTo. The timer then fires in
    // the box's own event loop, and the captured locals are still alive there.
    QTimer::singleShot(0, [&] { answerTopBox(QMessageBox::Ok, &failure, &seen); });
    QVERIFY(!s->saveTo(QDir::homePath() + "/no/such/folder/x.png"));
    QVERIFY(seen);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // The save dialog asks before replacing a file, over the capture too, and
    // keeps answering afterwards.
    const QString pictures = QDir::homePath() + "/Pictures";
    QDir().mkpath(pictures);
    // The old file is 10 x 10, so its size alone tells later whether it was replaced.
    QImage old(10, 10, QImage::Format_RGB32);
    old.fill(Qt::white);
    QVERIFY(old.save(pictures + "/taken.png"));
    s->saveScreenshot();
    QFileDialog* d = s->saveDialog();
    QVERIFY(d);
    QVERIFY(QTest::qWaitForWindowExposed(d, 20000));
    // Typed without its suffix: the file written, and so the one asked about, is
    // taken.png.
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name);
    name->setText("taken");
    // Cleared before each question, so that the box of an earlier step can't satisfy the check.
    seen = false;
    QTimer::singleShot(0, [&] { answerTopBox(QMessageBox::No, &failure, &seen); });
    // accept() is protected in QFileDialog, so it is reached through the meta-object. Within one
    // thread the call is direct and returns after the question has been answered.
    QMetaObject::invokeMethod(d, "accept");
    QVERIFY(seen);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // After No the dialog stays open and the old file is untouched, so the user can still choose
    // another name.
    QVERIFY(d->isVisible());
    QCOMPARE(QImage(pictures + "/taken.png").size(), QSize(10, 10));
    seen = false;
    QTimer::singleShot(0, [&] { answerTopBox(QMessageBox::Yes, &failure, &seen); });
    QMetaObject::invokeMethod(d, "accept");
    QVERIFY(seen);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(QImage(pictures + "/taken.png").size(), s->renderOutput().size());
}

void TestScreenshotCapture::desktopShots()
{
    // Makes pictures for a look by eye and checks little itself, so it is skipped unless a folder
    // is given.
    if (qEnvironmentVariableIsEmpty("QV_SHOT_DIR"))
        QSKIP("QV_SHOT_DIR is not set");
    QTest::qWait(1000); // the earlier tests' dialogs repainted away before the grab
    Manager manager(m_capture.get());
    manager.start();
    manager.show();
    QVERIFY(QTest::qWaitForWindowExposed(manager.backdrop(), 20000));
    sendMouse(manager, QEvent::MouseMove, QPoint(200, 150), Qt::NoButton);
    sendMouse(manager, QEvent::MouseButtonPress, QPoint(200, 150), Qt::LeftButton);
    sendMouse(manager, QEvent::MouseMove, QPoint(500, 350), Qt::NoButton);
    // The selection runs from (200, 150) to (700, 500), 501 x 351 pixels, which leaves room for
    // the gestures below in its own coordinates.
    sendMouse(manager, QEvent::MouseButtonRelease, QPoint(700, 500), Qt::LeftButton);
    SelectionWidget* s = manager.selection();
    shot("selection");

    s->setTool(SelectionWidget::ArrowTool);
    sceneDrag(s->scene(), QPointF(30, 300), QPointF(180, 180));
    s->setTool(SelectionWidget::FrameTool);
    sceneDrag(s->scene(), QPointF(90, 40), QPointF(300, 120));
    s->setTool(SelectionWidget::BlurTool);
    sceneDrag(s->scene(), QPointF(320, 250), QPointF(420, 260));
    s->setTool(SelectionWidget::TextTool);
    sceneDrag(s->scene(), QPointF(250, 200), QPointF(250, 200));
    QGraphicsItem* focus = nullptr;
    // The new note is found by being focusable. With several such items the last one in the list
    // would be taken.
    for (QGraphicsItem* item : s->scene()->items())
        if (item->flags() & QGraphicsItem::ItemIsFocusable)
            focus = item;
    QVERIFY(focus);
    // A scene passes keys to its focus item while its window is active, so the backdrop has to be
    // activated before the typing.
    manager.backdrop()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(manager.backdrop()));
    s->scene()->setFocusItem(focus);
    QTest::keyClicks(s->view(), "A note being typed");
    shot("note-typed");
    s->scene()->setFocusItem(nullptr);
    s->scene()->hideAllHandles();
    shot("annotations");

    const QString pictures = QDir::homePath() + "/Pictures";
    QDir().mkpath(pictures);
    QImage old(10, 10, QImage::Format_RGB32);
    old.fill(Qt::white);
    QVERIFY(old.save(pictures + "/taken.png"));
    s->saveScreenshot();
    QFileDialog* d = s->saveDialog();
    QVERIFY(d && QTest::qWaitForWindowExposed(d, 20000));
    shot("save-dialog");
    d->findChild<QLineEdit*>("fileNameEdit")->setText("taken");
    // accept() blocks in the replace question, so the picture of it is taken from a timer that
    // runs in the question's loop. Answering No keeps the dialog open, and reject() closes it
    // afterwards.
    QTimer::singleShot(500, [] {
        shot("save-question");
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::No)->click();
    });
    QMetaObject::invokeMethod(d, "accept");
    d->reject();
}

QTEST_MAIN(TestScreenshotCapture)
#include "tst_screenshotcapture.moc"
