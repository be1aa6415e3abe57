// The capture's keyboard on a real window manager (Xvfb with openbox): keys are
// typed with xdotool, as a user types them, with no click first. The first
// Escape reaches the tool started from the command line, and again once the
// save, print or colour dialog is cancelled, also with the focus in the
// toolbar's file name; a dialog cancelled around a dropped selection leaves the
// toolbars to the next selection. Another program's window (this
// test started again as a plain window) has the focus before the capture
// starts, as on a user's desktop: the window manager gives the focus back to it
// whenever one of the tool's windows goes away.
#include "capturefixture.h"
#include "x11desktop.h"

#include "screenshot/capture/x11capture.h"
#include "screenshot/manager.h"
#include "screenshot/overlay/selectionwidget.h"
#include "screenshot/overlay/simpleborder.h"
#include "screenshot/toolbars/actiontoolbar.h"
#include "screenshot/toolbars/edittoolbar.h"
#include "screenshot/toolbars/toolbarplacement.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>

#include <csignal>
#include <sys/prctl.h>

using namespace X11Desktop;

namespace {

const QColor known(10, 200, 30);
const QRect otherRect(300, 200, 360, 240);
const char* const OtherProgramArg = "--other-program";

// The process that owns the window with the keyboard focus.
qint64 focusedPid()
{
    return xdotool({ QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid") }).toLongLong();
}

void key(const QString& name)
{
    xdotool({ QStringLiteral("key"), name });
}

// With QV_SHOT_DIR set, the screen is saved there for a look by eye.
void shot(const QString& name)
{
    saveScreen(QStringLiteral("keys-") + name + QStringLiteral(".png"));
}

// xdotool speaks the server's device pixels; Qt's global coordinates are
// logical (one screen at the origin here).
QPoint device(const QPoint& logical)
{
    return (QPointF(logical) * QGuiApplication::primaryScreen()->devicePixelRatio()).toPoint();
}

QStringList to(const QPoint& logical)
{
    const QPoint p = device(logical);
    return { QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()) };
}

void clickAt(const QPoint& logical, int button = 1)
{
    xdotool(to(logical) + QStringList { QStringLiteral("click"), QString::number(button) });
}

void clickOn(QWidget* w)
{
    clickAt(w->mapToGlobal(w->rect().center()));
}

// A drag with the pointer, through the middle, as the user makes a selection.
void dragWithPointer(const QRect& r)
{
    xdotool(to(r.topLeft()) + QStringList { QStringLiteral("mousedown"), QStringLiteral("1") } + to(r.center())
            + to(r.bottomRight()) + QStringList { QStringLiteral("mouseup"), QStringLiteral("1") });
}

// The dialog's own Cancel button.
QPushButton* cancelButton(QWidget* dialog)
{
    for (auto* box : dialog->findChildren<QDialogButtonBox*>()) {
        if (QPushButton* b = box->button(QDialogButtonBox::Cancel); b && b->isVisible())
            return b;
    }
    return nullptr;
}

} // namespace

class TestScreenshotKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void startedFromTheCommandLine_data();
    void startedFromTheCommandLine();
    void escapeAfterADialog_data();
    void escapeAfterADialog();
    void newSelectionAfterADialog_data();
    void newSelectionAfterADialog();

private:
    QPoint centre() const { return otherRect.center(); }
    QRect selectionRect() const { return otherRect.adjusted(40, 30, -40, -30); }
    QPoint outsideTheSelection() const { return otherRect.topLeft() + QPoint(10, 10); }
    bool screenShowsOnlyTheOtherProgram() const { return screenPixel(centre()) == known.rgb(); }

    QProcess m_other;
    std::unique_ptr<X11Capture> m_capture;
};

void TestScreenshotKeys::initTestCase()
{
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    m_capture.reset(X11Capture::create());
    QVERIFY(m_capture);
    m_other.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_other.setProcessChannelMode(QProcess::ForwardedChannels);
    m_other.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(OtherProgramArg) });
    QVERIFY(m_other.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(screenShowsOnlyTheOtherProgram(), 20000);
}

void TestScreenshotKeys::cleanupTestCase()
{
    m_other.kill();
    m_other.waitForFinished(5000);
}

void TestScreenshotKeys::init()
{
    // The last capture is gone, and the other program has the focus, as when
    // the user starts a capture from it.
    QTRY_VERIFY_WITH_TIMEOUT(screenShowsOnlyTheOtherProgram(), 10000);
    xdotool({ QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("another program"),
              QStringLiteral("windowactivate"), QStringLiteral("--sync") });
}

void TestScreenshotKeys::startedFromTheCommandLine_data()
{
    QTest::addColumn<bool>("withSelection");
    QTest::newRow("Escape ends the capture") << false;
    QTest::newRow("Escape drops the selection, then ends") << true;
}

void TestScreenshotKeys::startedFromTheCommandLine()
{
    QFETCH(bool, withSelection);
    QProcess tool;
    tool.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(qEnvironmentVariable("QV_BIN_DIR") + QStringLiteral("/qv_yortel"), {});
    QVERIFY(tool.waitForStarted(10000));
    auto stop = qScopeGuard([&] {
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished(5000);
        }
    });
    // The frozen grey picture is up: the user sees it and presses a key.
    // Under the thread checker on a busy machine the tool takes over 20 s to
    // show its picture, and seconds to end: the waits allow for it.
    QTRY_COMPARE_WITH_TIMEOUT(screenPixel(centre()), greyOf(known), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), tool.processId(), 5000);
    shot(withSelection ? "cmdline-started-2" : "cmdline-started");

    if (withSelection) {
        // xdotool speaks the server's device pixels.
        const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        const QPoint a = (QPointF(selectionRect().topLeft()) * ratio).toPoint();
        const QPoint m = (QPointF(centre()) * ratio).toPoint();
        const QPoint b = (QPointF(selectionRect().bottomRight()) * ratio).toPoint();
        xdotool({ QStringLiteral("mousemove"), QString::number(a.x()), QString::number(a.y()),
                  QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"), QString::number(m.x()),
                  QString::number(m.y()), QStringLiteral("mousemove"), QString::number(b.x()), QString::number(b.y()),
                  QStringLiteral("mouseup"), QStringLiteral("1") });
        // The selection shows its pixels in colour.
        QTRY_COMPARE_WITH_TIMEOUT(screenPixel(centre()), known.rgb(), 10000);
        shot("cmdline-selection");
        key(QStringLiteral("Escape"));
        QTRY_COMPARE_WITH_TIMEOUT(screenPixel(centre()), greyOf(known), 5000);
        QTest::qWait(300);
        QCOMPARE(tool.state(), QProcess::Running);
        shot("cmdline-selection-dropped");
    }

    key(QStringLiteral("Escape"));
    QVERIFY2(tool.waitForFinished(30000), "Escape did not reach the capture");
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
}

void TestScreenshotKeys::escapeAfterADialog_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inTheFileName");
    for (const char* name : { "save", "print", "colour" }) {
        QTest::newRow(qPrintable(QString("%1 dialog").arg(name))) << name << false;
        QTest::newRow(qPrintable(QString("%1 dialog, then a click into the file name").arg(name))) << name << true;
    }
}

void TestScreenshotKeys::escapeAfterADialog()
{
    QFETCH(QString, name);
    QFETCH(bool, inTheFileName);
    Manager manager(m_capture.get());
    QSignalSpy finished(&manager, &Manager::finished);
    manager.start();
    manager.show();
    QTRY_COMPARE_WITH_TIMEOUT(screenPixel(centre()), greyOf(known), 10000);
    sendMouse(manager, QEvent::MouseButtonPress, selectionRect().topLeft(), Qt::LeftButton);
    sendMouse(manager, QEvent::MouseMove, centre(), Qt::NoButton);
    sendMouse(manager, QEvent::MouseButtonRelease, selectionRect().bottomRight(), Qt::LeftButton);
    SelectionWidget* s = manager.selection();
    QVERIFY(s->isVisible());

    // The dialog has the keyboard: the user's Escape cancels it.
    QPointer<QWidget> dialog;
    auto cancel = [&] {
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog, 20000));
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::focusWindow() == dialog->windowHandle(), 5000);
        shot(name + "-dialog");
        key(QStringLiteral("Escape"));
        QTRY_VERIFY2_WITH_TIMEOUT(!dialog || !dialog->isVisible(), "the dialog did not get the Escape", 5000);
    };
    if (name == QLatin1String("print")) {
        s->printScreenshot();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QPrintDialog*>(w))
                dialog = w;
        }
        cancel();
    } else if (name == QLatin1String("save")) {
        s->saveScreenshot();
        dialog = s->saveDialog();
        cancel();
    } else {
        // A modal dialog run from the edit toolbar's colour button.
        bool ran = false;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY((dialog = QApplication::activeModalWidget()) != nullptr);
            cancel();
            ran = true;
        });
        QMetaObject::invokeMethod(s, "showColorDialog");
        QVERIFY(ran);
    }
    if (QTest::currentTestFailed())
        return;
    // The capture is back on screen: grey around the selection, which shows its
    // pixels in colour.
    QTRY_COMPARE_WITH_TIMEOUT(screenPixel(outsideTheSelection()), greyOf(known), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::focusWindow() == manager.backdrop()->windowHandle(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(screenPixel(centre()), known.rgb(), 5000);
    // Its action toolbar slides in again beside the selection. Until it is fully
    // in, the file name is a sliver above the box's final place, and a click
    // aimed at it lands on the toolbar's margin.
    QTRY_COMPARE_WITH_TIMEOUT(s->actionToolbar()->height(), ActionToolbar::FullHeight, 5000);
    shot(name + "-cancelled");
    if (inTheFileName) {
        QLineEdit* box = s->actionToolbar()->fileNameBox();
        clickOn(box);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), box, 5000);
    }

    // Back at the capture, the first Escape drops the selection, wherever the
    // focus is in it, and the next one ends the capture.
    key(QStringLiteral("Escape"));
    QTRY_VERIFY2_WITH_TIMEOUT(!s->isVisible() || finished.count() > 0, "the Escape after the dialog was lost", 5000);
    QVERIFY2(finished.isEmpty(), "the first Escape ended the capture");
    QVERIFY(!s->isVisible());
    key(QStringLiteral("Escape"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QCOMPARE(finished.first().first().toInt(), 0);
}

void TestScreenshotKeys::newSelectionAfterADialog_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("save dialog, the selection dropped while it is open") << "save";
    QTest::newRow("print dialog, the selection dropped after") << "print";
    QTest::newRow("colour dialog, the selection dropped after") << "colour";
}

// Everything with the pointer and the keyboard, as the user does it: a
// selection, a dialog from its toolbar, the selection dropped by a right click,
// the dialog cancelled, a new selection, two Escapes. The toolbars are never
// seen without a selection, go beside the new one, and the capture ends cleanly
// (the manager is deleted at the end of the test, as the program ends).
void TestScreenshotKeys::newSelectionAfterADialog()
{
    QFETCH(QString, name);
    Manager manager(m_capture.get());
    QSignalSpy finished(&manager, &Manager::finished);
    manager.start();
    manager.show();
    QTRY_COMPARE_WITH_TIMEOUT(screenPixel(centre()), greyOf(known), 10000);
    SelectionWidget* s = manager.selection();
    ActionToolbar* action = s->actionToolbar();
    EditToolbar* edit = s->editToolbar();
    auto toolbarsBeside = [&] {
        if (!s->isVisible() || !action->isVisible() || !edit->isVisible())
            return false;
        ToolbarPlacement placement(manager.map().screens(), s->geometry(), manager.selectionBorder()->geometry(),
                                   QSize(action->width(), ActionToolbar::FullHeight), edit->size());
        placement.place();
        const QObjectList& stack = manager.backdrop()->children();
        return action->pos() == placement.actionPos() && edit->pos() == placement.editPos()
            && stack.indexOf(action) > stack.indexOf(s) && stack.indexOf(edit) > stack.indexOf(s);
    };
    // The first selection reaches out from under the dialogs, which open in the
    // middle of the screen: the right click lands on a part still in view.
    const QRect first(QPoint(60, 120), QPoint(560, 640));
    const QPoint visiblePart(100, 600);
    const QPoint greyOutside(640, 300); // the other program's window, outside it
    auto dropTheSelection = [&] {
        clickAt(visiblePart, 3);
        QTRY_VERIFY_WITH_TIMEOUT(!s->isVisible(), 5000);
    };

    dragWithPointer(first);
    QTRY_VERIFY_WITH_TIMEOUT(toolbarsBeside(), 5000);
    // The action toolbar slides in before its buttons can be clicked.
    QTRY_COMPARE_WITH_TIMEOUT(action->height(), ActionToolbar::FullHeight, 5000);
    const QPoint oldActionPos = action->pos();

    QPointer<QWidget> dialog;
    if (name == QLatin1String("colour")) {
        // The colour dialog runs modally from its button: it is cancelled from
        // within its own event loop.
        bool cancelled = false;
        QTimer poll;
        poll.setInterval(100);
        connect(&poll, &QTimer::timeout, [&] {
            QWidget* d = QApplication::activeModalWidget();
            if (!d || !d->isVisible() || !cancelButton(d))
                return;
            poll.stop();
            shot(name + "-new-dialog");
            clickOn(cancelButton(d));
            cancelled = true;
        });
        poll.start();
        clickOn(edit->findChild<QPushButton*>(QStringLiteral("button_color_dialog")));
        QTRY_VERIFY_WITH_TIMEOUT(cancelled && !QApplication::activeModalWidget(), 10000);
    } else {
        clickOn(action->findChild<QPushButton*>(name == QLatin1String("save") ? QStringLiteral("button_save")
                                                                               : QStringLiteral("button_print")));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (name == QLatin1String("save")) {
                    dialog = s->saveDialog();
                } else {
                    for (QWidget* w : QApplication::topLevelWidgets()) {
                        if (qobject_cast<QPrintDialog*>(w) && w->isVisible())
                            dialog = w;
                    }
                }
                return dialog && dialog->isVisible() && cancelButton(dialog);
            }(),
            10000);
        QVERIFY(QTest::qWaitForWindowExposed(dialog, 20000));
        // The save dialog leaves the capture open: a right click drops the
        // selection meanwhile.
        if (name == QLatin1String("save"))
            dropTheSelection();
        shot(name + "-new-dialog");
        clickOn(cancelButton(dialog));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog || !dialog->isVisible(), 5000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(screenPixel(greyOutside), greyOf(known), 10000);
    if (name != QLatin1String("save")) {
        QTRY_VERIFY_WITH_TIMEOUT(toolbarsBeside(), 5000);
        dropTheSelection();
    }
    // No selection, no toolbars.
    QTest::qWait(300);
    QVERIFY(!s->isVisible());
    QVERIFY(!action->isVisible());
    QVERIFY(!edit->isVisible());
    shot(name + "-new-dropped");

    const QRect second(QPoint(120, 480), QPoint(420, 640));
    dragWithPointer(second);
    QTRY_VERIFY_WITH_TIMEOUT(s->isVisible(), 5000);
    QCOMPARE(s->geometry().topLeft(), second.topLeft());
    QTRY_VERIFY_WITH_TIMEOUT(toolbarsBeside(), 5000);
    QVERIFY(action->pos() != oldActionPos);
    shot(name + "-new-selection");

    key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(!s->isVisible(), 5000);
    QCOMPARE(finished.count(), 0);
    key(QStringLiteral("Escape"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QCOMPARE(finished.first().first().toInt(), 0);
}

int main(int argc, char* argv[])
{
    if (argc > 1 && qstrcmp(argv[1], OtherProgramArg) == 0)
        return runColouredWindow(argc, argv, known, otherRect);
    QApplication app(argc, argv);
    TestScreenshotKeys test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenshotkeys.moc"
