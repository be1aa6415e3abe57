// Capture on two monitors side by side (two RandR monitors declared over one
// Xvfb screen of 2560 x 800, the left one holding the output), at ratio 1 and,
// with QT_SCALE_FACTOR=2, at ratio 2, where Qt's global coordinates have a gap
// between the monitors. Three windows of known colour (one on each monitor, one
// across the seam) are made by the X server directly, so their device pixels are
// known whatever the scale; the pointer is moved by the X server too (xdotool),
// so every position reaches the capture the way Qt gives it.
#include "screenshot/capture/x11capture.h"
#include "screenshot/annotations/annotationinterface.h"
#include "screenshot/annotations/frame/annotationframe.h"
#include "screenshot/manager.h"
#include "screenshot/output/popupwindowwidget.h"
#include "screenshot/overlay/abstractborder.h"
#include "screenshot/overlay/selectionwidget.h"
#include "screenshot/overlay/unselectedhighlightedwidget.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <memory>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef KeyPress // Xlib's event name hides QEvent's

namespace {

struct Known {
    const char* name;
    QRect device;
    QColor colour;
};

const Known left { "left", QRect(200, 200, 400, 300), QColor(200, 50, 50) };
const Known right { "right", QRect(1600, 300, 500, 300), QColor(50, 180, 60) };
const Known seam { "across the seam", QRect(1100, 100, 400, 200), QColor(40, 60, 210) };
const QColor rootColour(90, 90, 90);

qreal ratio()
{
    return QGuiApplication::primaryScreen()->devicePixelRatio();
}

// Device pixels in the backdrop's own coordinates (the desktop starts at 0, 0).
QRect onBackdrop(const QRect& device)
{
    const qreal r = ratio();
    return QRect(qRound(device.x() / r), qRound(device.y() / r), qRound(device.width() / r),
                 qRound(device.height() / r));
}

QPoint onBackdrop(const QPoint& device)
{
    return (QPointF(device) / ratio()).toPoint();
}

QColor grey(const QColor& c)
{
    const int v = 11 * c.red() + 16 * c.green() + 5 * c.blue();
    const int g = (v >> 7) + (v >> 6);
    return QColor(g, g, g);
}

void xdotool(const QStringList& args)
{
    QProcess::execute("xdotool", args);
    QTest::qWait(150);
}

void pointerTo(const QPoint& device)
{
    xdotool({ "mousemove", QString::number(device.x()), QString::number(device.y()) });
}

void button(const char* action)
{
    xdotool({ action, "1" });
}

QImage plain(const QImage& image)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    out.setDevicePixelRatio(1.0);
    return out;
}

} // namespace

class TestScreenshotMonitors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void backdropShowsEachMonitor();
    void hoverAndClickFindTheWindow_data();
    void hoverAndClickFindTheWindow();
    void dragSelectsThePixelsUnderIt_data();
    void dragSelectsThePixelsUnderIt();
    void dragInsideMovesTheSelection_data();
    void dragInsideMovesTheSelection();

private:
    // What the screen shows, read from the X server.
    QImage screen(const QRect& device) const;
    void shot(const QString& name) const;
    std::unique_ptr<Manager> startCapture();

    Display* m_dpy = nullptr;
    QList<Window> m_windows;
    std::unique_ptr<X11Capture> m_capture;
    QImage m_desktop; // before any capture
};

void TestScreenshotMonitors::initTestCase()
{
    if (QGuiApplication::screens().size() != 2)
        QFAIL(qPrintable(QString("Qt shows %1 screens; run with QV_X_MONITORS declaring two")
                             .arg(QGuiApplication::screens().size())));
    m_capture.reset(X11Capture::create());
    QVERIFY(m_capture);
    m_dpy = XOpenDisplay(nullptr);
    QVERIFY(m_dpy);
    const Window root = XDefaultRootWindow(m_dpy);
    XSetWindowBackground(m_dpy, root, rootColour.rgb() & 0xffffff);
    XClearWindow(m_dpy, root);
    for (const Known& k : { left, right, seam }) {
        XSetWindowAttributes attr;
        attr.override_redirect = True; // placed exactly, and no frame
        attr.background_pixel = k.colour.rgb() & 0xffffff;
        const Window w = XCreateWindow(m_dpy, root, k.device.x(), k.device.y(), unsigned(k.device.width()),
                                       unsigned(k.device.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &attr);
        XStoreName(m_dpy, w, k.name);
        XMapRaised(m_dpy, w);
        m_windows.append(w);
    }
    XSync(m_dpy, False);
    QTest::qWait(500);
    m_desktop = screen(QRect(0, 0, 2560, 800));
    QCOMPARE(m_desktop.pixelColor(right.device.center()), right.colour);
    QCOMPARE(m_desktop.pixelColor(seam.device.center()), seam.colour);
}

void TestScreenshotMonitors::cleanupTestCase()
{
    if (!m_dpy)
        return;
    for (Window w : m_windows)
        XDestroyWindow(m_dpy, w);
    XCloseDisplay(m_dpy);
}

// A check that failed half-way through a drag leaves the button held for the
// next case.
void TestScreenshotMonitors::cleanup()
{
    if (QTest::currentTestFailed())
        button("mouseup");
}

QImage TestScreenshotMonitors::screen(const QRect& device) const
{
    XSync(m_dpy, False);
    XImage* x = XGetImage(m_dpy, XDefaultRootWindow(m_dpy), device.x(), device.y(), unsigned(device.width()),
                          unsigned(device.height()), AllPlanes, ZPixmap);
    if (!x)
        return QImage();
    QImage out(device.size(), QImage::Format_RGB32);
    for (int y = 0; y < device.height(); ++y)
        for (int i = 0; i < device.width(); ++i)
            out.setPixel(i, y, 0xff000000u | quint32(XGetPixel(x, i, y)));
    XDestroyImage(x);
    return out;
}

// With QV_SHOT_DIR set, the whole desktop is saved there for a look by eye.
void TestScreenshotMonitors::shot(const QString& name) const
{
    const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(300);
    screen(QRect(0, 0, 2560, 800)).save(dir + QString("/monitors-%1-ratio%2.png").arg(name).arg(ratio()));
}

std::unique_ptr<Manager> TestScreenshotMonitors::startCapture()
{
    auto manager = std::make_unique<Manager>(m_capture.get());
    manager->start();
    manager->show();
    if (!QTest::qWaitForWindowExposed(manager->backdrop(), 20000))
        return nullptr;
    QTest::qWait(300);
    return manager;
}

void TestScreenshotMonitors::backdropShowsEachMonitor()
{
    auto manager = startCapture();
    QVERIFY(manager);
    QCOMPARE(manager->backdrop()->size(), onBackdrop(QRect(0, 0, 2560, 800)).size());
    // Each monitor shows its own windows in grey, where they are: the backdrop
    // covers both monitors, pixel for pixel.
    const QList<QPair<QPoint, QColor>> expected {
        { left.device.center(), left.colour },
        { right.device.center(), right.colour },
        { seam.device.topLeft() + QPoint(10, 10), seam.colour },
        { seam.device.bottomRight() - QPoint(10, 10), seam.colour },
        { QPoint(4, 4), rootColour },
        { QPoint(2555, 4), rootColour },
    };
    for (const auto& [at, colour] : expected) {
        QTRY_COMPARE_WITH_TIMEOUT(screen(QRect(at, QSize(1, 1))).pixelColor(0, 0), grey(colour), 5000);
    }
    shot("backdrop");
}

void TestScreenshotMonitors::hoverAndClickFindTheWindow_data()
{
    QTest::addColumn<QRect>("device");
    for (const Known& k : { left, right, seam })
        QTest::newRow(k.name) << k.device;
}

void TestScreenshotMonitors::hoverAndClickFindTheWindow()
{
    QFETCH(QRect, device);
    auto manager = startCapture();
    QVERIFY(manager);
    const QPoint at = device.center() + QPoint(device == seam.device ? 150 : 0, 0);
    pointerTo(at - QPoint(20, 20));
    pointerTo(at);
    // The outline is the window under the pointer, 2 pixels inside it.
    UnselectedHighlightedWidget* outline = manager->highlight();
    QTRY_VERIFY_WITH_TIMEOUT(outline->isVisible(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(outline->geometry(), onBackdrop(device).adjusted(2, 2, -2, -2), 5000);
    // ... and the screen shows it there, in colour.
    QTRY_COMPARE_WITH_TIMEOUT(screen(QRect(at + QPoint(8, 8), QSize(1, 1))).pixelColor(0, 0),
                              m_desktop.pixelColor(at + QPoint(8, 8)), 5000);
    shot(QString("hover-%1").arg(QTest::currentDataTag()).replace(' ', '-'));

    button("click");
    SelectionWidget* s = manager->selection();
    QTRY_VERIFY_WITH_TIMEOUT(s->isVisible(), 5000);
    QCOMPARE(s->geometry(), onBackdrop(device));
    QCOMPARE(plain(s->renderSelection()), m_desktop.copy(device));
}

void TestScreenshotMonitors::dragSelectsThePixelsUnderIt_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::newRow("left") << QPoint(300, 250) << QPoint(700, 450);
    QTest::newRow("right") << QPoint(1500, 150) << QPoint(2200, 500);
    QTest::newRow("across the seam") << QPoint(900, 300) << QPoint(1700, 500);
}

void TestScreenshotMonitors::dragSelectsThePixelsUnderIt()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    auto manager = startCapture();
    QVERIFY(manager);
    pointerTo(from);
    button("mousedown");
    pointerTo((from + to) / 2);
    pointerTo(to);
    // The rubber band follows the pointer on either monitor.
    const QRect dragged = QRect(onBackdrop(from), onBackdrop(to));
    QTRY_VERIFY_WITH_TIMEOUT(manager->highlight()->isVisible(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(manager->highlight()->geometry(), dragged, 5000);
    const QPoint inside = (from + to) / 2 + QPoint(8, 8);
    QTRY_COMPARE_WITH_TIMEOUT(screen(QRect(inside, QSize(1, 1))).pixelColor(0, 0), m_desktop.pixelColor(inside), 5000);
    shot(QString("drag-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    button("mouseup");
    SelectionWidget* s = manager->selection();
    QTRY_VERIFY_WITH_TIMEOUT(s->isVisible(), 5000);
    QCOMPARE(s->geometry(), dragged);
    shot(QString("selection-%1").arg(QTest::currentDataTag()).replace(' ', '-'));

    // What is saved is the device pixels under the selection.
    const QRect device(from, QSize(dragged.width() * ratio(), dragged.height() * ratio()));
    const QString saved = QDir::homePath() + "/drag.png";
    QVERIFY(s->saveTo(saved));
    const QImage file(saved);
    QCOMPARE(file.size(), device.size());
    QCOMPARE(plain(file), m_desktop.copy(device));
    const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
    if (!dir.isEmpty())
        file.save(dir
                  + QString("/monitors-saved-%1-ratio%2.png")
                        .arg(QString(QTest::currentDataTag()).replace(' ', '-'))
                        .arg(ratio()));

    // The copy notice, a window of its own, meets the frame's bottom-right corner
    // on the screen too (unless the frame is narrower than the notice, which then
    // stops at the monitor's edge).
    s->copyScreenshotToClipboard();
    // It closes itself after a second.
    QPointer<PopupWindowWidget> notice = manager->backdrop()->findChild<PopupWindowWidget*>();
    QVERIFY(notice);
    QVERIFY(QTest::qWaitForWindowExposed(notice, 20000));
    QTest::qWait(200);
    const QRect frame = s->border()->geometry();
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(m_dpy, Window(notice->winId()), XDefaultRootWindow(m_dpy), 0, 0, &x, &y, &child);
    const QRect shown(QPoint(x, y), notice->size() * ratio());
    const QPoint frameEnd = (QPointF(frame.bottomRight() + QPoint(1, 1)) * ratio()).toPoint();
    QCOMPARE(shown.bottom() + 1, frameEnd.y());
    if (frame.width() >= notice->width())
        QCOMPARE(shown.right() + 1, frameEnd.x());
    shot(QString("copied-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    if (notice)
        notice->close();

    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    manager->globalKeyPress(nullptr, &esc);
    QVERIFY(!s->isVisible());
}

void TestScreenshotMonitors::dragInsideMovesTheSelection_data()
{
    QTest::addColumn<QRect>("selected");
    QTest::addColumn<QPoint>("by");
    QTest::newRow("on one monitor") << QRect(300, 250, 400, 200) << QPoint(200, 100);
    QTest::newRow("onto the other monitor") << QRect(800, 200, 300, 200) << QPoint(600, -80);
}

// The pointer's press inside the selection lands on the annotation view that
// covers it; with no tool chosen a drag there still moves the selection, and
// with a drawing tool it draws.
void TestScreenshotMonitors::dragInsideMovesTheSelection()
{
    QFETCH(QRect, selected);
    QFETCH(QPoint, by);
    const QString tag = QString(QTest::currentDataTag()).replace(' ', '-');
    auto manager = startCapture();
    QVERIFY(manager);
    pointerTo(selected.topLeft());
    button("mousedown");
    pointerTo(selected.center());
    pointerTo(selected.bottomRight() + QPoint(1, 1));
    button("mouseup");
    SelectionWidget* s = manager->selection();
    QTRY_VERIFY_WITH_TIMEOUT(s->isVisible(), 5000);
    // The rubber band takes both corners, as the drag above does.
    const QRect chosen(onBackdrop(selected.topLeft()), onBackdrop(selected.bottomRight() + QPoint(1, 1)));
    QCOMPARE(s->geometry(), chosen);
    selected.setSize(chosen.size() * ratio());
    QCOMPARE(s->tool(), int(SelectionWidget::NoTool));
    QTRY_VERIFY_WITH_TIMEOUT(s->toolbarsShown(), 5000);
    shot(QString("move-before-%1").arg(tag));

    // A drag from the middle, in steps as a hand makes it.
    const QPoint grab = selected.center();
    pointerTo(grab);
    button("mousedown");
    for (int i = 1; i <= 4; ++i)
        pointerTo(grab + by * i / 4);
    QTRY_COMPARE_WITH_TIMEOUT(s->geometry(), chosen.translated(onBackdrop(by)), 5000);
    QVERIFY(!s->toolbarsShown());
    shot(QString("move-dragging-%1").arg(tag));
    button("mouseup");
    QTRY_VERIFY_WITH_TIMEOUT(s->toolbarsShown(), 5000);
    const QRect moved = selected.translated(by);
    QCOMPARE(s->geometry(), onBackdrop(moved));
    // The screen shows the new place in colour, the old one in grey again.
    const QPoint newOnly = moved.bottomRight() - QPoint(6, 6);
    const QPoint oldOnly = selected.topLeft() + QPoint(6, 6);
    QVERIFY(!moved.contains(oldOnly) && !selected.contains(newOnly));
    QTRY_COMPARE_WITH_TIMEOUT(screen(QRect(newOnly, QSize(1, 1))).pixelColor(0, 0), m_desktop.pixelColor(newOnly),
                              5000);
    QTRY_COMPARE_WITH_TIMEOUT(screen(QRect(oldOnly, QSize(1, 1))).pixelColor(0, 0),
                              grey(m_desktop.pixelColor(oldOnly)), 5000);
    shot(QString("move-after-%1").arg(tag));

    // What is saved and copied is the region the selection was moved to.
    const QString saved = QDir::homePath() + "/moved.png";
    QVERIFY(s->saveTo(saved));
    QCOMPARE(plain(QImage(saved)), m_desktop.copy(moved));
    s->copyScreenshotToClipboard();
    QCOMPARE(plain(QGuiApplication::clipboard()->image()), m_desktop.copy(moved));
    if (auto* notice = manager->backdrop()->findChild<PopupWindowWidget*>())
        notice->close();

    // With the frame tool a drag inside draws a frame and leaves the selection
    // where it is ...
    s->setTool(SelectionWidget::FrameTool);
    const QPoint from = moved.topLeft() + QPoint(40, 40);
    const QPoint to = moved.topLeft() + QPoint(160, 140);
    pointerTo(from);
    button("mousedown");
    pointerTo((from + to) / 2);
    pointerTo(to);
    button("mouseup");
    QCOMPARE(s->geometry(), onBackdrop(moved));
    AnnotationFrame* frame = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (QGraphicsItem* item : s->scene()->items())
                if ((frame = dynamic_cast<AnnotationFrame*>(item)))
                    return true;
            return false;
        }(),
        5000);
    shot(QString("move-drawn-%1").arg(tag));
    const QRectF drawn = frame->sceneBoundingRect();

    // ... and without a tool a drag from an empty part moves the selection
    // again, the frame with it.
    s->setTool(SelectionWidget::NoTool);
    const QPoint grab2 = moved.bottomRight() - QPoint(30, 30);
    const QPoint back(-by.x() / 2, -by.y() / 2);
    pointerTo(grab2);
    button("mousedown");
    pointerTo(grab2 + back / 2);
    pointerTo(grab2 + back);
    button("mouseup");
    QTRY_COMPARE_WITH_TIMEOUT(s->geometry(), onBackdrop(moved.translated(back)), 5000);
    QCOMPARE(frame->sceneBoundingRect(), drawn);
    // The screen shows the frame's left side where it was drawn in the
    // selection, now moved.
    const QPoint side = from + back + QPoint(0, 50);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QColor c = screen(QRect(side, QSize(1, 1))).pixelColor(0, 0);
            return c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }(),
        5000);
    shot(QString("move-annotated-%1").arg(tag));

    // A drag that starts on the frame itself moves the frame, not the selection.
    const QRect before = s->geometry();
    pointerTo(side);
    button("mousedown");
    pointerTo(side + QPoint(20, 10));
    pointerTo(side + QPoint(40, 20));
    button("mouseup");
    QTRY_COMPARE_WITH_TIMEOUT(frame->sceneBoundingRect(), drawn.translated(QPointF(QPoint(40, 20)) / ratio()), 5000);
    QCOMPARE(s->geometry(), before);
    QVERIFY(s->toolbarsShown());

    // A right press on an empty part puts the selection away.
    pointerTo(grab2 + back);
    xdotool({ "click", "3" });
    QTRY_VERIFY_WITH_TIMEOUT(!s->isVisible(), 5000);
    QVERIFY(!s->toolbarsShown());
}

QTEST_MAIN(TestScreenshotMonitors)
#include "tst_screenshotmonitors.moc"
