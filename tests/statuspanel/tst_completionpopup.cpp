// The completion popup and its file list: texts, the order and colours of
// the files, copying links, folding the list, and closing.
#include "draggable_popup.h"
#include "placeable_popup.h"
#include "servicelinks.h"
#include "tooltip.h"

#include "corvane/settings/servicehost.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using Draxle::FileUploadData;
using Draxle::FileUploadList;

namespace {

// Builds a link on the configured upload host. The popup refuses links elsewhere, so a test that
// expects a link to be copied takes it from here.
QString service(const QString& pathAndQuery)
{
    return QStringLiteral("http://") + corvane::uploadServerHost() + pathAndQuery;
}

// The link is set apart from the constructor's arguments; files that were not uploaded keep the
// empty default.
FileUploadData file(const QByteArray& key, const QString& path, Draxle::upload_error_t code, const QString& link = {})
{
    FileUploadData f(key, path, code);
    f.link = link;
    return f;
}

// Uploaded files alternate with a failed and a cancelled one, so the order the list shows differs
// from the order given. Only the uploaded ones have a key and a link.
FileUploadList mixed()
{
    return { file("k1", QStringLiteral("/ok1.txt"), Draxle::UPLOAD_ERROR_NONE, service("/?k1")),
             file("", QStringLiteral("/failed1.txt"), Draxle::UPLOAD_ERROR_API_SERVER_ERROR),
             file("k2", QStringLiteral("/ok2.txt"), Draxle::UPLOAD_ERROR_NONE, service("/?k2")),
             file("", QStringLiteral("/canceled1.txt"), Draxle::UPLOAD_ERROR_CANCELED) };
}

// The batch id is fixed, and withoutFilesShowFilesAsksForTheLog expects it back. The count passed
// is the length of the list, whatever became of each file. The caller deletes the popup, unless
// the test closes it.
draggable_popup* makePopup(const FileUploadList& files, int y = 100, const QString& title = QStringLiteral("batch"),
                           const QString& link = service("/?k1,k2"),
                           corvane::md_upload_origin_t origin = corvane::MD_UPLOAD_ORIGIN_FILE, double scale = 1.0)
{
    return new draggable_popup("batch001", title, link, 100, y, 0, int(files.size()), files, origin, nullptr, scale);
}

}

// The inner widgets popup and tooltip are tested alone, the whole draggable_popup through
// makePopup. Each test builds its own, but the clipboard is common to them: a text left by one
// test is still there in the next.
class TestCompletionPopup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countAndTitleTexts_data()
    {
        QTest::addColumn<int>("uploaded");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("countText");
        QTest::addColumn<QString>("header");
        // Sixteen characters are the longest title tried that stays whole. The next row has
        // seventeen and is cut to its first ten, three dots and its last four.
        QTest::newRow("one file") << 1 << QStringLiteral("abcdefghijklmnop") << QStringLiteral("1 file uploaded")
                                  << QStringLiteral("abcdefghijklmnop");
        QTest::newRow("no file") << 0 << QStringLiteral("abcdefghijklmnopq") << QStringLiteral("0 files uploaded")
                                 << QStringLiteral("abcdefghij...nopq");
        // The tags must come through unchanged, and the label must be plain text, or Qt would show
        // a bold x in place of the title.
        QTest::newRow("markup title") << 3 << QStringLiteral("<b>x</b>") << QStringLiteral("3 files uploaded")
                                      << QStringLiteral("<b>x</b>");
    }
    void countAndTitleTexts()
    {
        QFETCH(int, uploaded);
        QFETCH(QString, title);
        QFETCH(QString, countText);
        QFETCH(QString, header);
        popup content(title, service("/?k"), 0, uploaded, corvane::MD_UPLOAD_ORIGIN_FILE, nullptr, 1.0);
        QCOMPARE(content.filesUploadedLabel->text(), countText);
        QCOMPARE(content.headerLabel->text(), header);
        QCOMPARE(content.headerLabel->textFormat(), Qt::PlainText);
        // A batch of ordinary files has no note about the clipboard; the temp-file origin brings
        // it, as aScreenshotsLinkGoesToTheClipboardAtOnce checks.
        QVERIFY(!content.copiedURLLabel);
        // The popup styles itself, never the whole application.
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    void fileListOrderColoursAndClicks()
    {
        // The width follows the scale: 255 is what 300 pixels come to at 0.85.
        tooltip list(mixed(), 130, nullptr, 0.85);
        QCOMPARE(list.list()->width(), 255);
        QStringList lines;
        for (int i = 0; i < list.list()->count(); ++i)
            lines << list.list()->item(i)->text();
        // The failed file comes first, then the cancelled one, then the uploaded ones in the order
        // they were given. Only the name is shown, without the leading slash of the path.
        QCOMPARE(lines, (QStringList { "failed1.txt", "canceled1.txt", "ok1.txt", "ok2.txt" }));
        QCOMPARE(list.list()->item(0)->foreground().color(), QColor(Qt::red));
        QCOMPARE(list.list()->item(1)->background().color(), QColor(220, 220, 220));
        QCOMPARE(list.list()->item(2)->foreground().color(), QColor(Qt::black));

        QSignalSpy errors(&list, &tooltip::errorFileClicked);
        // Calling itemClicked directly moves no selection, so the row is made current first, as a
        // real click would do.
        list.list()->setCurrentRow(0);
        list.itemClicked(list.list()->item(0));
        QCOMPARE(errors.size(), 1);
        // The signal carries the whole path, slash included, although the row shows only the name.
        QCOMPARE(errors.first().first().toByteArray(), QByteArray("/failed1.txt"));

        // A click on an uploaded file copies that file's own link and reports no error, so the
        // count of signals stays at one.
        list.list()->setCurrentRow(3);
        list.itemClicked(list.list()->item(3));
        QCOMPARE(QGuiApplication::clipboard()->text(), service("/?k2"));
        QCOMPARE(errors.size(), 1);
    }

    void fileNamesAreShownAsText()
    {
        // Qt shows a tool tip that looks like markup as rich text, so a file name with a tag in it
        // has to be escaped before it gets there.
        const QString path = QStringLiteral("/<img src=x onerror=y>.png");
        tooltip list({ file("k", path, Draxle::UPLOAD_ERROR_NONE) }, 50, nullptr, 1.0);
        const QString tip = list.list()->item(0)->toolTip();
        QVERIFY(!tip.contains(QStringLiteral("<img")));
        QVERIFY(tip.contains(QStringLiteral("&lt;img src=x onerror=y&gt;.png")));
    }

    void linksOutsideTheServiceAreNeitherOpenedNorCopied()
    {
        // A link that is refused is dropped altogether: both buttons are disabled and link() gives
        // an empty string.
        popup content(QStringLiteral("t"), QStringLiteral("file:///etc/passwd"), 0, 1, corvane::MD_UPLOAD_ORIGIN_FILE,
                      nullptr, 1.0);
        QVERIFY(!content.copyButton->isEnabled());
        QVERIFY(!content.browseButton->isEnabled());
        QCOMPARE(content.link(), QString());

        // The click is expected to empty the clipboard, not to leave it alone. The text put there
        // first tells the two apart.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        tooltip list(
            { file("k", QStringLiteral("/a"), Draxle::UPLOAD_ERROR_NONE, QStringLiteral("http://evil.example/")) }, 50,
            nullptr, 1.0);
        list.list()->setCurrentRow(0);
        list.itemClicked(list.list()->item(0));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    void copyingTheLink()
    {
        QPointer<draggable_popup> p = makePopup(mixed(), 100, QStringLiteral("t"), service("/view/?k1,k2"));
        // Emptied first, so that a link left by an earlier test cannot pass for the one copied
        // here.
        QGuiApplication::clipboard()->setText(QString());
        QTest::mouseClick(p->content()->copyButton, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), service("/view/?k1,k2"));
        // Shift alone copies the link without its "view/" part; with Ctrl held as well, the link
        // comes out as it was given.
        QTest::mouseClick(p->content()->copyButton, Qt::LeftButton, Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), service("/?k1,k2"));
        QTest::mouseClick(p->content()->copyButton, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), service("/view/?k1,k2"));
        delete p;
    }

    void aScreenshotsLinkGoesToTheClipboardAtOnce()
    {
        // The clipboard is emptied before the popup is built, because the link is expected there
        // as soon as the constructor returns, with no click.
        QGuiApplication::clipboard()->setText(QString());
        draggable_popup* p = makePopup(mixed(), 100, QStringLiteral("shot.png"), service("/i/?k1"),
                                       corvane::MD_UPLOAD_ORIGIN_TEMP_FILE);
        QCOMPARE(QGuiApplication::clipboard()->text(), service("/i/?k1"));
        QVERIFY(p->content()->copiedURLLabel);
        QCOMPARE(p->content()->copiedURLLabel->text(), QStringLiteral("URL on clipboard"));
        delete p;
    }

    void foldingTheFileList_data()
    {
        QTest::addColumn<bool>("upperHalf");
        QTest::newRow("upper half grows down") << true;
        QTest::newRow("lower half grows up") << false;
    }
    void foldingTheFileList()
    {
        QFETCH(bool, upperHalf);
        FileUploadList eight;
        // Eight files give a list of 130 pixels, the number the heights and positions below are
        // reckoned from.
        for (int i = 0; i < 8; ++i)
            eight.append(file("k" + QByteArray::number(i), QStringLiteral("/f%1").arg(i), Draxle::UPLOAD_ERROR_NONE));
        const int half = QGuiApplication::primaryScreen()->availableGeometry().height() / 2;
        // Which way the list unfolds depends on where the popup stands, so one row starts near the
        // top and the other 50 pixels below the middle.
        const int y = upperHalf ? 10 : half + 50;
        QPointer<draggable_popup> p = makePopup(eight, y);
        QCOMPARE(p->listHeight(), 130);
        QCOMPARE(p->height(), 80);
        p->showFileClicked();
        // The popup's 80 pixels and the list's 130 make 210. The value is polled, as the size need
        // not be final when showFileClicked() returns.
        QTRY_COMPARE_WITH_TIMEOUT(p->height(), 210, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(p->content()->showToolTipButton->text(), QStringLiteral("Hide Files"), 5000);
        if (upperHalf) {
            QVERIFY(p->lowerList()->isVisible());
            QCOMPARE(p->y(), y);
        } else {
            // Growing upwards keeps the bottom edge in place: the top goes up by 130 while the
            // height goes from 80 to 210, so the bottom stays at y + 80.
            QTRY_VERIFY_WITH_TIMEOUT(p->upperList()->isVisible(), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(p->y(), y - 130, 5000);
        }
        // The second call folds the list again. The popup must come back to its first position
        // too, which in the lower half means moving down by the 130 pixels it went up.
        p->showFileClicked();
        QTRY_COMPARE_WITH_TIMEOUT(p->height(), 80, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(p->y(), y, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(p->content()->showToolTipButton->text(), QStringLiteral("Show Files"), 5000);
        delete p;
    }

    void theFilesButtonFitsBesideTheFlame()
    {
        draggable_popup* p = makePopup({});
        QPushButton* button = p->content()->showToolTipButton;
        // A style sheet's font reaches a widget only when it is polished; measured earlier, the
        // text could be taken in another font.
        button->ensurePolished();
        QVERIFY(!button->geometry().intersects(p->content()->iconLabel->geometry()));
        // The button switches between two texts, so both are measured, not just the one it shows
        // now.
        const QFontMetrics metrics(button->font());
        for (const char* text : { "Show Files", "Hide Files" })
            QVERIFY2(metrics.horizontalAdvance(QString::fromLatin1(text)) < button->width(), text);
        delete p;
    }

    // At every scale the panel uses (the popup shrinks with the screen, its
    // words keep their size or nearly so), each word shows whole, in the popup
    // and clear of the words beside it.
    void nothingIsCut_data()
    {
        QTest::addColumn<double>("scale");
        for (double scale : { 0.8, 0.85, 0.9, 0.95, 1.0 })
            QTest::addRow("scale %.2f", scale) << scale;
    }
    void nothingIsCut()
    {
        QFETCH(double, scale);
        QPointer<draggable_popup> p = makePopup(mixed(), 100, QStringLiteral("holiday-photos-2026.zip"),
                                                service("/?k1,k2"), corvane::MD_UPLOAD_ORIGIN_TEMP_FILE, scale);
        placeable_popup* c = p->content();
        // With this call and the temp-file origin, the interrupted note and the clipboard note are
        // both present, so the words are checked at their most crowded.
        c->showInterrupted();
        const QList<QLabel*> words { c->filesUploadedLabel, c->copiedURLLabel, c->interruptedLabel,
                                     c->viewCaption,        c->copyCaption,    c->closeCaption };
        for (QLabel* label : words) {
            // Has to come first: a label that was not made is a null pointer, and the lines after
            // this one use it.
            QVERIFY(label);
            label->ensurePolished();
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(needed <= label->contentsRect().width(), qPrintable(label->text()));
            QVERIFY2(c->rect().contains(label->geometry()), qPrintable(label->text()));
        }
        // Neighbouring words stay apart by two blanks at least, or they read
        // as one ("copy link close").
        const QList<QLabel*> captions { c->viewCaption, c->copyCaption, c->closeCaption };
        // Far enough to the left for the first caption, which has no neighbour before it, to pass
        // the gap check.
        int lastEnd = -1000;
        for (QLabel* label : captions) {
            const QFontMetrics metrics = label->fontMetrics();
            const int word = metrics.horizontalAdvance(label->text());
            // The gap is measured between the words, not the labels, taking each word as centred
            // in its label. A word of 40 in a label 60 wide at x 10 starts at 20 and ends at 60.
            const int start = label->x() + (label->width() - word) / 2;
            QVERIFY2(start - lastEnd >= metrics.horizontalAdvance(QStringLiteral("  ")), qPrintable(label->text()));
            QVERIFY2(label->font().pixelSize() >= 9, qPrintable(label->text()));
            lastEnd = start + word;
        }
        QPushButton* files = c->showToolTipButton;
        // Four pixels must be left over beside the longer text as well, so that it does not touch
        // the button's edges.
        for (const char* text : { "Show Files", "Hide Files" })
            QVERIFY2(files->fontMetrics().horizontalAdvance(QString::fromLatin1(text)) + 4 <= files->width(), text);
        QVERIFY(!files->geometry().intersects(c->iconLabel->geometry()));
        // The (shortened) title ends before the button.
        c->headerLabel->ensurePolished();
        QVERIFY(c->headerLabel->contentsRect().x()
                    + c->headerLabel->fontMetrics().horizontalAdvance(c->headerLabel->text())
                < files->x());
        // Each caption stays under its button.
        QVERIFY(qAbs(c->viewCaption->geometry().center().x() - c->browseButton->geometry().center().x()) <= 1);
        // QRect::center() gives whole pixels, so a caption and a button of odd and even width can
        // differ by one and still be aligned.
        QVERIFY(qAbs(c->closeCaption->geometry().center().x() - c->cancelButton->geometry().center().x()) <= 1);
        delete p;
    }

    // What became of the files not uploaded shows whole under the count, clear
    // of the buttons and their captions, at every scale; where the reason no
    // longer fits, the count of failed files stays and the reason moves to
    // the tool tip.
    void theOutcomeShowsWhole_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("reasonShown");
        QTest::addRow("scale 0.80") << 0.8 << true;
        QTest::addRow("scale 1.00") << 1.0 << true;
        QTest::addRow("scale 2.00") << 2.0 << true;
    }
    void theOutcomeShowsWhole()
    {
        QFETCH(double, scale);
        QFETCH(bool, reasonShown);
        // Nothing was uploaded, so the files have no keys and the popup gets an empty link below.
        const FileUploadList files { file("", QStringLiteral("/gone.txt"), Draxle::UPLOAD_ERROR_DESTINATION_GONE),
                                     file("", QStringLiteral("/gone2.txt"), Draxle::UPLOAD_ERROR_DESTINATION_GONE) };
        QPointer<draggable_popup> p = makePopup(files, 100, QStringLiteral("gone.txt"), QString(),
                                                corvane::MD_UPLOAD_ORIGIN_TEMP_FILE, scale);
        placeable_popup* c = p->content();
        const QString full = QStringLiteral("2 files failed: Destination folder no longer exists");
        // The label gets both wordings and shows the full one where it fits. The tool tip holds
        // the full one in either case, so the reason can be read even when the short text is
        // shown.
        c->showOutcome(full, QStringLiteral("2 files failed"));
        QLabel* label = c->outcomeLabel;
        QVERIFY(label);
        QCOMPARE(label->text(), reasonShown ? full : QStringLiteral("2 files failed"));
        QCOMPARE(label->toolTip(), full);
        label->ensurePolished();
        // The text is wrapped at the label's own width in a rectangle far taller than it needs, so
        // the height that comes back is the wrapped text's and can be held against the label's.
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->contentsRect().width(), 1000),
                                                               Qt::TextWordWrap, label->text());
        QVERIFY2(needed.height() <= label->contentsRect().height(), qPrintable(label->text()));
        QVERIFY(label->font().pixelSize() >= 9);
        QVERIFY(c->rect().contains(label->geometry()));
        for (QWidget* other : QList<QWidget*> { c->filesUploadedLabel, c->browseButton, c->viewCaption })
            QVERIFY2(!label->geometry().intersects(other->geometry()), qPrintable(other->objectName()));
        // A failed screenshot put no link on the clipboard and says none.
        QVERIFY(!c->copiedURLLabel);
        delete p;
    }

    void withoutFilesShowFilesAsksForTheLog()
    {
        // With no files there is nothing to unfold, so the button asks for the event log of the
        // batch instead. The height checked at the end shows that no list was opened.
        draggable_popup* p = makePopup({});
        QSignalSpy log(p, &draggable_popup::showEventLog);
        QTest::mouseClick(p->content()->showToolTipButton, Qt::LeftButton);
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().at(0).toByteArray(), QByteArray("batch001"));
        QCOMPARE(log.first().at(1).toByteArray(), QByteArray());
        QCOMPARE(p->height(), 80);
        delete p;
    }

    void closingDeletesThePopup()
    {
        // The popup deletes itself here, so the test must not. QPointer turns null when that
        // happens, and the polling below runs the event loop, which a deferred deletion needs.
        QPointer<draggable_popup> p = makePopup(mixed());
        QSignalSpy cancel(p.data(), &draggable_popup::cancel_clicked);
        QTest::mouseClick(p->content()->cancelButton, Qt::LeftButton);
        QCOMPARE(cancel.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(p.isNull(), 5000);
    }
};

// Makes the QApplication that the widgets and the clipboard need before the first test runs.
QTEST_MAIN(TestCompletionPopup)
#include "tst_completionpopup.moc"
