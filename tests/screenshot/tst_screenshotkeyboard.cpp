// Who gets the keyboard while a capture runs, without an X server: which of the
// tool's windows is in front, and what the capture asks of the display as its
// windows come and go (the grey backdrop holds the whole keyboard; a dialog gets
// the focus and the hold is let go; a menu keeps its own hold).
#include "capturefixture.h"

#include "screenshot/capture/nullcapture.h"
#include "screenshot/keyboardhold.h"
#include "screenshot/manager.h"
#include "screenshot/output/capturemessagebox.h"
#include "screenshot/output/popupwindowwidget.h"
#include "screenshot/overlay/selectionwidget.h"
#include "screenshot/overlay/simpleborder.h"
#include "screenshot/toolbars/actiontoolbar.h"
#include "screenshot/toolbars/edittoolbar.h"
#include "screenshot/toolbars/toolbarplacement.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPrintDialog>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using Kind = KeyboardHold::Kind;
Q_DECLARE_METATYPE(QList<KeyboardHold::Kind>)
Q_DECLARE_METATYPE(KeyboardHold::Decision)

namespace {

// Serves a fixed picture and writes down every keyboard request; the first
// requests can be answered "not yet", as for a window not mapped yet.
class RecordingCapture : public NullCapture {
public:
    RecordingCapture()
        : NullCapture(picture())
    {
    }
    static QImage picture()
    {
        QImage img(800, 600, QImage::Format_RGB32);
        img.fill(qRgb(40, 90, 160));
        return img;
    }
    KeyboardResult giveKeyboard(WId window, bool hold) override
    {
        if (notYet > 0) {
            --notYet;
            ++refusals;
            return KeyboardResult::NotYet;
        }
        calls.append({ window, hold });
        return KeyboardResult::Given;
    }
    void releaseKeyboard() override { calls.append({ 0, false }); }

    struct Call {
        WId window; // 0 for a release
        bool hold;
    };
    QList<Call> calls;
    int notYet = 0;
    int refusals = 0;
};

} // namespace

class TestScreenshotKeyboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decide_data();
    void decide();
    void windowsComeAndGo();
    void askedAgainUntilGiven();
    void escapeBeforeTheLoopEndsTheCapture();
    void cancelledPrintGivesTheKeyboardBack();
    void newSelectionAfterADialog_data();
    void newSelectionAfterADialog();
    void escapeOnAToolbarAfterADialog_data();
    void escapeOnAToolbarAfterADialog();
    void toolbarsGoWithTheCaptureWhateverTheStacking();
};

void TestScreenshotKeyboard::decide_data()
{
    QTest::addColumn<QList<Kind>>("shown");
    QTest::addColumn<KeyboardHold::Decision>("expected");
    auto d = [](int target, bool hold, bool leaveAlone = false) {
        KeyboardHold::Decision r;
        r.target = target;
        r.hold = hold;
        r.leaveAlone = leaveAlone;
        return r;
    };
    QTest::newRow("nothing shown") << QList<Kind> {} << d(-1, false);
    QTest::newRow("the capture") << QList<Kind> { Kind::Backdrop } << d(0, true);
    QTest::newRow("save dialog over the capture") << QList<Kind> { Kind::Backdrop, Kind::Dialog } << d(1, false);
    QTest::newRow("question over the save dialog")
        << QList<Kind> { Kind::Backdrop, Kind::Dialog, Kind::Dialog } << d(2, false);
    QTest::newRow("print dialog, capture hidden") << QList<Kind> { Kind::Dialog } << d(0, false);
    QTest::newRow("capture shown after its dialog") << QList<Kind> { Kind::Dialog, Kind::Backdrop } << d(0, false);
    QTest::newRow("notice over the capture") << QList<Kind> { Kind::Backdrop, Kind::Other } << d(0, true);
    QTest::newRow("another window only") << QList<Kind> { Kind::Other } << d(-1, false);
    QTest::newRow("menu over the capture") << QList<Kind> { Kind::Backdrop, Kind::Popup } << d(-1, false, true);
    QTest::newRow("menu in a dialog") << QList<Kind> { Kind::Backdrop, Kind::Dialog, Kind::Popup }
                                      << d(-1, false, true);
}

void TestScreenshotKeyboard::decide()
{
    QFETCH(QList<Kind>, shown);
    QFETCH(KeyboardHold::Decision, expected);
    const KeyboardHold::Decision got = KeyboardHold::decide(shown);
    QCOMPARE(got.target, expected.target);
    QCOMPARE(got.hold, expected.hold);
    QCOMPARE(got.leaveAlone, expected.leaveAlone);
}

void TestScreenshotKeyboard::windowsComeAndGo()
{
    RecordingCapture capture;
    Manager manager(&capture);
    manager.start();
    manager.show();
    const WId backdrop = manager.backdrop()->winId();
    auto lastIs = [&](WId window, bool hold) {
        return !capture.calls.isEmpty() && capture.calls.last().window == window && capture.calls.last().hold == hold;
    };

    // At once on start: the whole keyboard for the backdrop.
    QTRY_VERIFY(lastIs(backdrop, true));
    QVERIFY(manager.keyboard()->isHeld());

    sendMouse(manager, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    sendMouse(manager, QEvent::MouseMove, QPoint(300, 250), Qt::NoButton);
    sendMouse(manager, QEvent::MouseButtonRelease, QPoint(400, 300), Qt::LeftButton);
    SelectionWidget* s = manager.selection();
    QVERIFY(s->isVisible());

    // The save dialog: the hold is let go first, then the dialog has the focus.
    capture.calls.clear();
    s->saveScreenshot();
    QFileDialog* dialog = s->saveDialog();
    QVERIFY(dialog);
    QTRY_VERIFY(lastIs(dialog->winId(), false));
    QCOMPARE(capture.calls.first().window, WId(0));
    QVERIFY(!manager.keyboard()->isHeld());

    // A question over it has the focus, and the dialog gets it back after.
    bool asked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        QTRY_VERIFY(lastIs(box->winId(), false));
        asked = true;
        box->reject();
    });
    CaptureMessageBox::question(nullptr, "Quovra Tandro", "Replace it?");
    QVERIFY(asked);
    QTRY_VERIFY(lastIs(dialog->winId(), false));

    // Cancelled: the backdrop holds the keyboard again.
    dialog->reject();
    QTRY_VERIFY(lastIs(backdrop, true));
    QVERIFY(manager.keyboard()->isHeld());

    // Another window that takes the focus late is answered by taking it back,
    // a few times over, not for ever.
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other, 20000));
    QTRY_VERIFY(lastIs(backdrop, true));
    int reasked = 0;
    for (int i = 0; i < 6; ++i) {
        manager.backdrop()->activateWindow();
        QTRY_VERIFY(manager.backdrop()->isActiveWindow());
        capture.calls.clear();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        QTest::qWait(20);
        for (const RecordingCapture::Call& c : std::as_const(capture.calls)) {
            QCOMPARE(c.window, backdrop);
            ++reasked;
        }
    }
    QVERIFY2(reasked >= 1 && reasked <= 3, qPrintable(QString::number(reasked)));
    other.hide();
    QTRY_VERIFY(lastIs(backdrop, true));

    // A menu holds the keyboard itself while it is open; its end takes that
    // hold with it, so the backdrop's is taken again.
    QMenu menu;
    menu.addAction("Copy");
    menu.popup(QPoint(200, 200));
    QVERIFY(QTest::qWaitForWindowExposed(&menu, 20000));
    capture.calls.clear();
    QTest::qWait(50);
    QVERIFY(capture.calls.isEmpty());
    menu.hide();
    QTRY_VERIFY(lastIs(backdrop, true));

    // The copy notice does not take the keyboard from the capture.
    auto* notice = new PopupWindowWidget(manager.backdrop());
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->show();
    QTest::qWait(50);
    QVERIFY(lastIs(backdrop, true));

    // While the capture is away (an upload, the print dialog), nothing is held.
    manager.backdrop()->hide();
    QTRY_VERIFY(lastIs(0, false));
    QVERIFY(!manager.keyboard()->isHeld());
    manager.backdrop()->show();
    QTRY_VERIFY(lastIs(backdrop, true));
}

void TestScreenshotKeyboard::askedAgainUntilGiven()
{
    RecordingCapture capture;
    capture.notYet = 4; // not mapped yet, then another program's hold
    Manager manager(&capture);
    manager.start();
    manager.show();
    QTRY_VERIFY(manager.keyboard()->isHeld());
    QCOMPARE(capture.refusals, 4);
    QCOMPARE(capture.calls.size(), 1);
    QCOMPARE(capture.calls.first().window, manager.backdrop()->winId());
}

// The tool's start lets events through before its event loop runs (its IPC
// endpoint waits for its listener): on a loaded machine the user's Escape can
// come then, and still ends the capture.
void TestScreenshotKeyboard::escapeBeforeTheLoopEndsTheCapture()
{
    RecordingCapture capture;
    Manager manager(&capture);
    // Were the end lost, the loop would run on: this ends it instead.
    QTimer lost;
    lost.setSingleShot(true);
    connect(&lost, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    lost.start(5000);
    const int status = manager.exec([&] {
        QTest::keyClick(manager.backdrop(), Qt::Key_Escape);
        QCoreApplication::processEvents();
    });
    QCOMPARE(status, 0);
    QVERIFY(lost.isActive());
}

void TestScreenshotKeyboard::cancelledPrintGivesTheKeyboardBack()
{
    RecordingCapture capture;
    auto manager = std::make_unique<Manager>(&capture);
    manager->start();
    manager->show();
    const WId backdrop = manager->backdrop()->winId();
    sendMouse(*manager, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    sendMouse(*manager, QEvent::MouseButtonRelease, QPoint(400, 300), Qt::LeftButton);
    manager->selection()->printScreenshot();
    QPrintDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* p = qobject_cast<QPrintDialog*>(w))
            dialog = p;
    }
    QVERIFY(dialog);
    QTRY_VERIFY(!capture.calls.isEmpty() && capture.calls.last().window == dialog->winId());
    QVERIFY(!manager->keyboard()->isHeld());

    dialog->reject();
    QTRY_VERIFY(capture.calls.last().window == backdrop && capture.calls.last().hold);
    QVERIFY(manager->selection()->isVisible());
    // The capture then ends as usual (its windows were once deleted twice here).
    manager.reset();
}

namespace {

// Opens one of the capture's dialogs ("save", "print" or "colour") and cancels
// it as the user does; meanwhile runs while the save
// dialog, which leaves the capture usable, is still open.
void cancelDialog(SelectionWidget* s, const QString& name, const std::function<void()>& meanwhile = {})
{
    if (name == QLatin1String("save")) {
        s->saveScreenshot();
        QVERIFY(s->saveDialog());
        if (meanwhile)
            meanwhile();
        s->saveDialog()->reject();
    } else if (name == QLatin1String("print")) {
        s->printScreenshot();
        QPrintDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* p = qobject_cast<QPrintDialog*>(w); p && p->isVisible())
                dialog = p;
        }
        QVERIFY(dialog);
        dialog->reject();
    } else {
        bool closed = false;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(QApplication::activeModalWidget());
            QApplication::activeModalWidget()->close();
            closed = true;
        });
        QMetaObject::invokeMethod(s, "showColorDialog");
        QVERIFY(closed);
    }
    QCoreApplication::processEvents();
}

// A right press on the selection with no tool chosen: the selection drops.
void rightPress(SelectionWidget* s)
{
    QTest::mousePress(s, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseRelease(s, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
}

// The toolbars are on screen exactly where their placement puts them around
// the selection as it is now, and above it.
void verifyToolbarsBeside(Manager& m)
{
    SelectionWidget* s = m.selection();
    ActionToolbar* action = s->actionToolbar();
    EditToolbar* edit = s->editToolbar();
    QVERIFY(s->isVisible());
    QVERIFY(action->isVisible());
    QVERIFY(edit->isVisible());
    ToolbarPlacement placement(m.map().screens(), s->geometry(), m.selectionBorder()->geometry(),
                               QSize(action->width(), ActionToolbar::FullHeight), edit->size());
    placement.place();
    QCOMPARE(action->pos(), placement.actionPos());
    QCOMPARE(edit->pos(), placement.editPos());
    const QObjectList& stack = m.backdrop()->children();
    QVERIFY(stack.indexOf(action) > stack.indexOf(s));
    QVERIFY(stack.indexOf(edit) > stack.indexOf(s));
}

void pressEscape(QWidget* w)
{
    QTest::keyClick(w, Qt::Key_Escape);
}

} // namespace

void TestScreenshotKeyboard::newSelectionAfterADialog_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("dropWhileOpen");
    QTest::newRow("save, selection dropped while it is open") << "save" << true;
    QTest::newRow("save, selection dropped after") << "save" << false;
    QTest::newRow("print, selection dropped after") << "print" << false;
    QTest::newRow("colour, selection dropped after") << "colour" << false;
}

void TestScreenshotKeyboard::newSelectionAfterADialog()
{
    QFETCH(QString, dialog);
    QFETCH(bool, dropWhileOpen);
    RecordingCapture capture;
    auto manager = std::make_unique<Manager>(&capture);
    int exitCode = -1;
    connect(manager.get(), &Manager::finished, [&](int code) { exitCode = code; });
    manager->start();
    manager->show();
    SelectionWidget* s = manager->selection();
    sendMouse(*manager, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    sendMouse(*manager, QEvent::MouseButtonRelease, QPoint(300, 250), Qt::LeftButton);
    QVERIFY(s->isVisible());

    cancelDialog(s, dialog, [&] {
        if (dropWhileOpen)
            rightPress(s);
    });
    if (QTest::currentTestFailed())
        return;
    if (!dropWhileOpen) {
        verifyToolbarsBeside(*manager);
        rightPress(s);
    }
    // No selection, no toolbars.
    QVERIFY(!s->isVisible());
    QVERIFY(!s->actionToolbar()->isVisible());
    QVERIFY(!s->editToolbar()->isVisible());

    sendMouse(*manager, QEvent::MouseButtonPress, QPoint(420, 300), Qt::LeftButton);
    sendMouse(*manager, QEvent::MouseMove, QPoint(500, 380), Qt::NoButton);
    sendMouse(*manager, QEvent::MouseButtonRelease, QPoint(600, 420), Qt::LeftButton);
    QCOMPARE(s->geometry(), QRect(420, 300, 181, 121));
    verifyToolbarsBeside(*manager);
    if (QTest::currentTestFailed())
        return;

    pressEscape(s->actionToolbar()->fileNameBox());
    QVERIFY(!s->isVisible());
    pressEscape(manager->backdrop());
    QCOMPARE(exitCode, 0);
    // The capture's windows go as the program ends, whatever their stacking.
    manager.reset();
}

void TestScreenshotKeyboard::escapeOnAToolbarAfterADialog_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("toolbar");
    for (const char* dialog : { "save", "print", "colour" }) {
        for (const char* toolbar : { "file name", "edit" })
            QTest::newRow(qPrintable(QString("%1 dialog, %2 toolbar").arg(dialog, toolbar))) << dialog << toolbar;
    }
}

void TestScreenshotKeyboard::escapeOnAToolbarAfterADialog()
{
    QFETCH(QString, dialog);
    QFETCH(QString, toolbar);
    RecordingCapture capture;
    Manager manager(&capture);
    int exitCode = -1;
    connect(&manager, &Manager::finished, [&](int code) { exitCode = code; });
    manager.start();
    manager.show();
    SelectionWidget* s = manager.selection();
    sendMouse(manager, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    sendMouse(manager, QEvent::MouseButtonRelease, QPoint(300, 250), Qt::LeftButton);
    cancelDialog(s, dialog);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(s->isVisible());

    // The key reaches a toolbar: the user clicked into the file name, or the
    // edit toolbar is where it lands.
    QWidget* target = s->editToolbar();
    if (toolbar == QLatin1String("file name")) {
        target = s->actionToolbar()->fileNameBox();
        target->setFocus(Qt::MouseFocusReason);
    }
    pressEscape(target);
    QVERIFY2(exitCode == -1, "the first Escape ended the capture");
    QVERIFY(!s->isVisible());
    QVERIFY(!s->actionToolbar()->isVisible());
    pressEscape(QApplication::focusWidget() ? QApplication::focusWidget() : manager.backdrop());
    QCOMPARE(exitCode, 0);
}

void TestScreenshotKeyboard::toolbarsGoWithTheCaptureWhateverTheStacking()
{
    RecordingCapture capture;
    auto manager = std::make_unique<Manager>(&capture);
    manager->start();
    manager->show();
    SelectionWidget* s = manager->selection();
    sendMouse(*manager, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    sendMouse(*manager, QEvent::MouseButtonRelease, QPoint(300, 250), Qt::LeftButton);
    QPointer<ActionToolbar> action = s->actionToolbar();
    QPointer<EditToolbar> edit = s->editToolbar();
    // The backdrop deletes its children in stacking order: here the toolbars
    // before the selection.
    s->raise();
    const QObjectList& stack = manager->backdrop()->children();
    QVERIFY(stack.indexOf(action) < stack.indexOf(s));
    manager.reset();
    QVERIFY(!action);
    QVERIFY(!edit);
}

QTEST_MAIN(TestScreenshotKeyboard)
#include "tst_screenshotkeyboard.moc"
