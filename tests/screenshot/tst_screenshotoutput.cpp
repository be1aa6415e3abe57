// Saving, copying, printing and cancelling a capture, on a fixed picture.
#include "capturefixture.h"

#include "screenshot/annotations/annotationinterface.h"
#include "screenshot/annotations/text/annotationtext.h"
#include "screenshot/annotations/text/annotationtextbox.h"
#include "screenshot/output/popupwindowwidget.h"
#include "screenshot/overlay/selectionwidget.h"
#include "screenshot/toolbars/actiontoolbar.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsView>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTextCursor>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

// Drives a capture from a dragged selection to each way it can end or be output, and checks the
// result in pixels, files and messages. A test builds its own CaptureFixture, drags out a
// selection, then calls the selection widget directly or clicks a toolbar button. The outcome is
// read back from the clipboard, the written file, the fixture's messages and its exitCode, where
// -1 means the capture is still open, 0 that it ended well and 1 that it failed. Files are written
// below the home folder, which the tests of one run share.
class TestScreenshotOutput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saveDialogOpensInPictures_data();
    void saveDialogOpensInPictures();
    void saveWritesTheSelection();
    void failedSaveIsReported();
    void copyToClipboard();
    void noteBeingTypedIsNotInTheOutput();
    void printToPdf();
    void printFillsThePage_data();
    void printFillsThePage();
    void cancelAndEscape();
    void typingReplacesPrompt();
};

void TestScreenshotOutput::saveDialogOpensInPictures_data()
{
    // An empty "typed" means the suggested name is left alone. Otherwise only the last part of the
    // typed path may survive: "../../etc/x" becomes "x.png", and "..", which leaves no usable
    // name, becomes "screenshot.png".
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("preselected");
    QTest::newRow("default") << QString() << QString();
    QTest::newRow("typed") << "holiday"
                           << "holiday.png";
    QTest::newRow("slash") << "../../etc/x"
                           << "x.png";
    QTest::newRow("dot-dot") << ".."
                             << "screenshot.png";
}

void TestScreenshotOutput::saveDialogOpensInPictures()
{
    QFETCH(QString, typed);
    QFETCH(QString, preselected);
    // Needed for the path checks below too: canonicalPath() is empty for a folder that does not
    // exist, so two missing folders would compare equal.
    QDir().mkpath(QDir::homePath() + "/Pictures");
    CaptureFixture f;
    // Both corners belong to the selection, so this drag gives 200 x 100 pixels with its origin at
    // (100, 100).
    f.drag(QPoint(100, 100), QPoint(299, 199));
    ActionToolbar* bar = f.selection()->actionToolbar();
    if (!typed.isEmpty()) {
        bar->fileNameBox()->setText(typed);
        bar->setDirty(true);
        // Set once more after setDirty(), so that the box holds the name under test whatever that
        // call does to the text.
        bar->fileNameBox()->setText(typed);
    } else {
        // The suggested name is not known beforehand, so the expectation is taken from the toolbar
        // and only its prefix is fixed.
        preselected = bar->fileName();
        QVERIFY(preselected.startsWith("scrn-"));
    }
    f.selection()->saveScreenshot();
    QFileDialog* d = f.selection()->saveDialog();
    QVERIFY(d);
    QCOMPARE(QDir(d->directory()).canonicalPath(), QDir(QDir::homePath() + "/Pictures").canonicalPath());
    QCOMPARE(QFileInfo(d->selectedFiles().value(0)).fileName(), preselected);
    // The leaf alone would not show an escape from the folder: "../../etc/x" has the right leaf
    // wherever it points. The parent folder is therefore compared as well.
    QCOMPARE(QFileInfo(d->selectedFiles().value(0)).dir().canonicalPath(),
             QDir(QDir::homePath() + "/Pictures").canonicalPath());
    // Cancelling the dialog must bring the capture back: no dialog is left, and the toolbars are
    // shown again.
    d->reject();
    QVERIFY(!f.selection()->saveDialog());
    QVERIFY(f.selection()->toolbarsShown());
}

void TestScreenshotOutput::saveWritesTheSelection()
{
    QDir().mkpath(QDir::homePath() + "/Pictures");
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(299, 199));
    f.selection()->setTool(SelectionWidget::FrameTool);
    // Scene coordinates count from the selection's corner, so the frame's left edge lies at x = 20
    // in the saved picture too.
    f.sceneDrag(QPointF(20, 20), QPointF(120, 80));
    f.selection()->saveScreenshot();
    QFileDialog* d = f.selection()->saveDialog();
    QVERIFY(d);
    // Given without a suffix on purpose: the checks below look for "mine.png", so saving has to
    // add it.
    const QString target = QDir::homePath() + "/Pictures/mine";
    d->selectFile(target);
    // accept() is protected in QFileDialog, so it is called through the meta-object. In the same
    // thread the call is direct, and the save is over when it returns.
    QMetaObject::invokeMethod(d, "accept");
    QVERIFY(QFile::exists(target + ".png"));
    const QImage saved(target + ".png");
    QCOMPARE(saved.size(), QSize(200, 100));
    // The selection starts at (100, 100), so saved pixel (150, 90) is picture pixel (250, 190). It
    // lies outside the frame, which ends at (120, 80), and must be unchanged.
    QCOMPARE(saved.pixel(150, 90), f.picture().pixel(250, 190));
    QCOMPARE(QColor(saved.pixel(20, 50)).red(), 255); // the frame is in it, its handles are not
    QVERIFY(f.messages.isEmpty());
    QCOMPARE(f.exitCode, -1); // the capture stays open after a save
}

void TestScreenshotOutput::failedSaveIsReported()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(299, 199));
    // Calls the writing step without a dialog. The folder does not exist, so the file cannot be
    // created; the call must return false, name the path in one message and leave the selection
    // up.
    QVERIFY(!f.selection()->saveTo(QDir::homePath() + "/no/such/folder/x.png"));
    QCOMPARE(f.messages.size(), 1);
    QVERIFY(f.messages.first().contains("/no/such/folder/x.png"));
    QVERIFY(f.selection()->isVisible());
}

void TestScreenshotOutput::copyToClipboard()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(299, 199));
    f.selection()->copyScreenshotToClipboard();
    const QImage copied = QGuiApplication::clipboard()->image();
    QCOMPARE(copied.size(), QSize(200, 100));
    QCOMPARE(copied.pixel(10, 10), f.picture().pixel(110, 110));
    // The notice is looked up by type among the backdrop's descendants, so the same search can
    // later tell when it is gone.
    auto* notice = f.manager().backdrop()->findChild<PopupWindowWidget*>();
    QVERIFY(notice);
    QCOMPARE(notice->text(), QStringLiteral("Image has been copied to the clipboard!"));
    QCOMPARE(f.exitCode, -1);
    // Waits for the notice to leave the object tree; hiding it would not be enough, since
    // findChild() finds hidden widgets too.
    QTRY_VERIFY_WITH_TIMEOUT(!f.manager().backdrop()->findChild<PopupWindowWidget*>(), 10000);
}

void TestScreenshotOutput::noteBeingTypedIsNotInTheOutput()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(499, 399));
    f.selection()->setTool(SelectionWidget::TextTool);
    // Start and end are the same point, so this is a click that places a note, not a drag that
    // sizes one.
    f.sceneDrag(QPointF(40, 40), QPointF(40, 40), 1);
    // The cast gives null both for an empty annotation list and for another kind of annotation, so
    // the next check covers both.
    auto* box = dynamic_cast<AnnotationTextBox*>(f.scene()->annotations().value(0));
    QVERIFY(box);
    // An active window, as on the desktop: only then does a note hold the focus.
    f.manager().backdrop()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.manager().backdrop()));
    f.scene()->setFocusItem(box->text());
    QTest::keyClicks(f.selection()->view(), "Hello there");
    // With the caret behind "there", two steps left select "re". The highlight and the caret are
    // what must not show up in the copied picture.
    QTest::keyClick(f.selection()->view(), Qt::Key_Left, Qt::ShiftModifier); // part of it selected
    QTest::keyClick(f.selection()->view(), Qt::Key_Left, Qt::ShiftModifier);
    QVERIFY(box->text()->hasFocus());
    QVERIFY(box->text()->textCursor().hasSelection());

    // Copy, clicked as a user does: the note is still being edited then.
    ActionToolbar* bar = f.selection()->actionToolbar();
    // The toolbar may still be growing; the click waits for its full height so that the button is
    // in its final place.
    QTRY_COMPARE(bar->height(), int(ActionToolbar::FullHeight));
    auto* copy = bar->findChild<QPushButton*>("button_cpyToClipboard");
    QVERIFY(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    const QImage copied = QGuiApplication::clipboard()->image();

    // What the note looks like with its editing over.
    QTextCursor cursor = box->text()->textCursor();
    // textCursor() returns a copy, so clearing the selection has no effect on the note until the
    // cursor is set back.
    cursor.clearSelection();
    box->text()->setTextCursor(cursor);
    f.scene()->setFocusItem(nullptr);
    f.scene()->hideAllHandles();
    // Both pictures need the same pixel format, or conversion alone could make equal colours
    // compare as different.
    const QImage finished = f.selection()->renderSelection().convertToFormat(copied.format());
    QCOMPARE(copied.size(), finished.size());
    int differing = 0;
    // Counts every differing pixel rather than stopping at the first, so a failure shows whether a
    // thin caret or a whole highlight is involved.
    for (int y = 0; y < copied.height(); ++y)
        for (int x = 0; x < copied.width(); ++x)
            differing += copied.pixel(x, y) != finished.pixel(x, y);
    QCOMPARE(differing, 0);
    QCOMPARE(box->text()->toPlainText(), QStringLiteral("Hello there"));
}

void TestScreenshotOutput::printToPdf()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(299, 199));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = QDir::homePath() + "/shot.pdf";
    printer.setOutputFileName(pdf);
    // Skips the print dialog and enters where an accepted one would, with a printer that writes to
    // a file.
    f.selection()->printDialogAccepted(&printer);
    QCOMPARE(f.exitCode, 0); // a finished print ends the capture
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-");
    // The signature alone would pass for a file cut off after its header; the size check asks for
    // some content as well.
    QVERIFY(file.size() > 1000);

    // A printer that cannot be written to is reported and ends with a failure.
    CaptureFixture g;
    // A second fixture is needed because the first capture has already ended with exitCode 0.
    g.drag(QPoint(100, 100), QPoint(299, 199));
    QPrinter broken(QPrinter::HighResolution);
    broken.setOutputFormat(QPrinter::PdfFormat);
    broken.setOutputFileName(QDir::homePath() + "/no/such/folder/x.pdf");
    g.selection()->printDialogAccepted(&broken);
    QCOMPARE(g.exitCode, 1);
    QCOMPARE(g.messages.size(), 1);
}

namespace {

// The size, in points, of every picture a PDF file draws. Qt writes a page as a
// compressed stream of operators: "q" and "Q" save and restore the transform,
// "a 0 0 d e f cm" scales it, and "/ImN Do" draws a picture into the unit square.
QList<QSizeF> drawnImages(const QString& pdf)
{
    QFile file(pdf);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    QList<QSizeF> sizes;
    // Finds each "stream" keyword by plain text search. The bytes after it must start exactly at
    // the compressed data, hence the step over the line ending.
    for (qsizetype at = all.indexOf("stream"); at >= 0; at = all.indexOf("stream", at + 1)) {
        qsizetype begin = at + 6;
        if (all.mid(begin, 2) == "\r\n")
            begin += 2;
        else if (all.mid(begin, 1) == "\n")
            begin += 1;
        else
            continue; // the end of an "endstream"
        const qsizetype end = all.indexOf("endstream", begin);
        if (end < 0)
            break;
        // The nearest "obj" before the keyword opens the object, so the bytes between the two are
        // its dictionary, which names the compression.
        const qsizetype dictionary = all.lastIndexOf("obj", at);
        if (!all.mid(dictionary, at - dictionary).contains("FlateDecode"))
            continue; // a picture's own data
        // qUncompress() expects a four-byte big-endian length ahead of the zlib data, which a PDF
        // stream lacks. The prefix claims 16 << 20 = 16777216 bytes as the expected size.
        QByteArray packed(4, '\0');
        qToBigEndian<quint32>(quint32(16 << 20), packed.data());
        packed += all.mid(begin, end - begin);
        // Bytes that do not inflate give an empty array, which the next test drops like a stream
        // that draws no picture.
        const QByteArray text = qUncompress(packed);
        if (!text.contains(" Do"))
            continue;
        QList<QSizeF> saved;
        QSizeF scale(1, 1);
        QList<double> operands;
        for (const QByteArray& token : text.simplified().split(' ')) {
            bool number = false;
            const double v = token.toDouble(&number);
            if (number) {
                operands.append(v);
                continue;
            }
            if (token == "q") {
                saved.append(scale);
            } else if (token == "Q" && !saved.isEmpty()) {
                scale = saved.takeLast();
            } else if (token == "cm" && operands.size() >= 6) {
                // Scales multiply: in "200 0 0 100 5 7 cm" the sixth number from the end is 200
                // and the third is 100, so a current scale of 0.5 x 0.5 becomes 100 x 50. The sign
                // is dropped because a flipped axis has a negative factor. Rotation is not
                // handled.
                scale = QSizeF(scale.width() * std::abs(operands.at(operands.size() - 6)),
                               scale.height() * std::abs(operands.at(operands.size() - 3)));
            } else if (token == "Do") {
                sizes.append(scale);
            }
            // Numbers belong to the operator that follows them, so they must not leak into the
            // next one.
            operands.clear();
        }
    }
    return sizes;
}

} // namespace

void TestScreenshotOutput::printFillsThePage_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("ratio 1") << 1.0;
    QTest::newRow("ratio 2") << 2.0;
}

void TestScreenshotOutput::printFillsThePage()
{
    // A selection twice as wide as high: on a portrait page it takes the page's
    // whole width, whatever the desktop's scale.
    QFETCH(qreal, ratio);
    CaptureFixture f({ { CaptureFixture::windowRect(), "test window" } }, ratio);
    f.drag(QPoint(100, 100), QPoint(299, 199));

    QImage page(1000, 1400, QImage::Format_RGB32);
    // A new QImage has undefined content; a white start makes each pixel of another colour count
    // as drawn.
    page.fill(Qt::white);
    QVERIFY(f.selection()->printOn(&page));
    // Starts as a null rectangle and grows to the bounding box of what was drawn.
    QRect drawn;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (page.pixel(x, y) != qRgb(255, 255, 255))
                drawn |= QRect(x, y, 1, 1);
    // The 200 x 100 selection could grow by 1000 / 200 = 5 in width and 1400 / 100 = 14 in height.
    // The smaller factor wins and gives 1000 x 500, placed at the top left.
    QCOMPARE(drawn, QRect(0, 0, 1000, 500));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = QDir::homePath() + QString("/print-%1.pdf").arg(ratio);
    printer.setOutputFileName(pdf);
    // Taken in points, the unit drawnImages() returns, so the two widths can be compared directly.
    const QSizeF paper = printer.pageLayout().paintRect(QPageLayout::Point).size();
    f.selection()->printDialogAccepted(&printer);
    QCOMPARE(f.exitCode, 0);
    const QList<QSizeF> images = drawnImages(pdf);
    // One picture is expected, so its size alone tells how much of the page is filled.
    QCOMPARE(images.size(), 1);
    QVERIFY2(qAbs(images.first().width() - paper.width()) < 1.0,
             qPrintable(QString("%1 x %2 pt drawn on a page %3 pt wide")
                            .arg(images.first().width())
                            .arg(images.first().height())
                            .arg(paper.width())));
    QVERIFY(qAbs(images.first().height() - paper.width() / 2) < 1.0);
}

void TestScreenshotOutput::cancelAndEscape()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(299, 199));
    // Escape in a toolbar is Escape in the capture: it drops the selection first.
    QTest::keyClick(f.selection()->actionToolbar(), Qt::Key_Escape);
    QCOMPARE(f.exitCode, -1);
    QVERIFY(!f.selection()->isVisible());
    // The same capture is used again: after the first Escape a new selection can be dragged, and
    // only then does the button end it.
    f.drag(QPoint(100, 100), QPoint(299, 199));
    auto* cancel = f.selection()->actionToolbar()->findChild<QPushButton*>("button_close");
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(f.exitCode, 0);
}

void TestScreenshotOutput::typingReplacesPrompt()
{
    CaptureFixture f;
    f.drag(QPoint(100, 100), QPoint(299, 199));
    QLineEdit* box = f.selection()->actionToolbar()->fileNameBox();
    QCOMPARE(box->objectName(), QStringLiteral("fileNameBoxPristine"));
    box->setFocus();
    // At the end of the text an ordinary key press would append. The prompt has to give way
    // instead, leaving just "q".
    box->setCursorPosition(box->text().size());
    QTest::keyClick(box, Qt::Key_Q);
    QCOMPARE(box->text(), QStringLiteral("q"));
    QCOMPARE(box->objectName(), QStringLiteral("fileNameBox"));
    QTest::keyClicks(box, "uarter");
    QCOMPARE(f.selection()->actionToolbar()->fileName(), QStringLiteral("quarter.png"));
    box->clear();
    // An emptied box still has to yield a file name: the "q" that replaced the prompt, without the
    // letters typed after it.
    QCOMPARE(f.selection()->actionToolbar()->fileName(), QStringLiteral("q.png"));
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestScreenshotOutput)
#include "tst_screenshotoutput.moc"
