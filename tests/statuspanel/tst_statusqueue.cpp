// The batch queue: rows from progress records, the uploading batch pinned on
// top, cancel of one batch, and reordering by dragging a row.
#include "fakedaemon.h"
#include "panelscript.h"
#include "statusqueuecontainer.h"
#include "statusqueueitem.h"
#include "statusqueuewidget.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QTest>

#include <functional>

namespace {

// Takes the total before the uploaded bytes, while progressRecord() wants them the other way
// round; swapping them here would turn every percentage around.
Draxle::BatchUploadProgress record(const QByteArray& id, qint64 total, qint64 uploaded,
                                   const QString& name = QStringLiteral("photo.jpg"))
{
    return panelscript::progressRecord(id, name, uploaded, total);
}

QList<QByteArray> order(const StatusQueueContainer& queue)
{
    QList<QByteArray> ids;
    for (StatusQueueItem* row : queue.queueWidget()->rows())
        ids.append(row->batchId());
    return ids;
}

// Presses on a row, moves so that the probe point (half a row above the
// pointer) lies on another row, runs midDrag, and releases.
void drag(StatusQueueWidget* w, int fromRow, int ontoRow, const std::function<void()>& midDrag = {})
{
    const int h = w->rows().first()->height();
    const QPoint press(20, fromRow * h + h / 2);
    // The two halves put the pointer one full row below the target's top, so that the probe point
    // lands in the target's middle. With rows 40 high and ontoRow 2 the pointer is at 120 and the
    // probe at 100, inside rows 80 to 119.
    const QPoint probeOn(20, ontoRow * h + h / 2 + h / 2);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, press);
    // A move event names no button of its own; the held left button belongs in the buttons
    // argument, which is what tells a drag from a hover. sendEvent() delivers it before returning,
    // so midDrag runs with the move already handled.
    QMouseEvent move(QEvent::MouseMove, QPointF(probeOn), QPointF(w->mapToGlobal(probeOn)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    if (midDrag)
        midDrag();
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, probeOn);
}

}

class TestStatusQueue : public QObject {
    Q_OBJECT
private:
    // One daemon and one client serve all the tests of this class, so what the daemon has recorded
    // would carry over from test to test without init().
    FakeDaemon daemon;
    Draxle::Communication* client = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(daemon.listen());
        client = new Draxle::Communication(corvane::Communication::instance(corvane::LISTENER_OLVEX), this);
    }
    // Runs before every test function and every data row. The checks for exactly one request, or
    // none, hold only because earlier requests are dropped here.
    void init() { daemon.requests.clear(); }

    void progressMakesRowsAndPinsTheUploadingBatch()
    {
        StatusQueueContainer queue;
        queue.setCommunication(client);
        // The first record of a batch only adds a waiting row at the end; it neither pins the row
        // nor starts its spinner.
        queue.updateItem(record("AAAAAAAA", 1048576, 0), QStringLiteral("5 Mins"), QString());
        queue.updateItem(record("BBBBBBBB", 1572864, 0), QStringLiteral("4 Mins"), QString());
        QCOMPARE(order(queue), (QList<QByteArray> { "AAAAAAAA", "BBBBBBBB" }));
        StatusQueueItem* a = queue.row("AAAAAAAA");
        StatusQueueItem* b = queue.row("BBBBBBBB");
        // Exactly 1048576 bytes still count as kilobytes, 1048576 / 1024 = 1024, while 1572864 /
        // 1048576 gives 1.5 in megabytes.
        QCOMPARE(a->sizeText(), QStringLiteral("1024k"));
        QCOMPARE(b->sizeText(), QStringLiteral("1.5M"));
        QVERIFY(!a->spinnerShown());
        // The footer shows the text of the latest update, not that of the top row.
        QCOMPARE(queue.footerText(), QStringLiteral("4 Mins"));
        // A row's status picture says what its batch does: "ready" while it
        // waits, something else while it is uploaded.
        const QImage ready = QPixmap(QStringLiteral(":/images/olvex-status-ready.png")).toImage();
        // Compares as QImage because that compares the pixels, which QPixmap does not offer.
        auto picture = [](StatusQueueItem* row) {
            return row->findChild<QLabel*>(QStringLiteral("statusQueueColumn4"))->pixmap().toImage();
        };
        QCOMPARE(picture(a), ready);
        QCOMPARE(picture(b), ready);

        // The second record of a batch promotes it: pinned on top, spinner on.
        queue.updateItem(record("BBBBBBBB", 1572864, 786432), QString(), QString());
        QCOMPARE(order(queue), (QList<QByteArray> { "BBBBBBBB", "AAAAAAAA" }));
        QCOMPARE(queue.queueWidget()->pinnedRow(), b);
        QCOMPARE(b->state(), int(StatusQueueItem::Uploading));
        QVERIFY(b->spinnerShown());
        QVERIFY(picture(b) != ready);
        QCOMPARE(b->statusWord(), QStringLiteral("uploading"));
        QCOMPARE(picture(a), ready);
        QCOMPARE(b->percentText(), QStringLiteral("50"));
        QCOMPARE(b->cursor().shape(), Qt::ArrowCursor);

        // Only one row is pinned at a time: a second record for the other batch takes the pin, and
        // the former top row goes back to waiting with a placeholder where its spinner was.
        queue.updateItem(record("AAAAAAAA", 1048576, 10), QString(), QString());
        QCOMPARE(order(queue), (QList<QByteArray> { "AAAAAAAA", "BBBBBBBB" }));
        QCOMPARE(b->state(), int(StatusQueueItem::NotUploading));
        QVERIFY(!b->spinnerShown());
        QVERIFY(b->placeHolderShown());
        QCOMPARE(picture(b), ready);
        QCOMPARE(b->statusWord(), QStringLiteral("ready"));
        QVERIFY(picture(a) != ready);

        // More bytes than the total never show more than 100 percent.
        queue.updateItem(record("AAAAAAAA", 1048576, 2 * 1048576), QString(), QString());
        QCOMPARE(a->percentText(), QStringLiteral("100"));

        // An unknown id leaves the rows alone.
        queue.removeItem("CCCCCCCC");
        QCOMPARE(order(queue).size(), 2);
        queue.removeItem("AAAAAAAA");
        QCOMPARE(order(queue), (QList<QByteArray> { "BBBBBBBB" }));
        // Removing the pinned row leaves no row pinned; the next one is not promoted until a
        // record of its own does so.
        QCOMPARE(queue.queueWidget()->pinnedRow(), nullptr);
    }

    void cancelSendsOneRequestForItsBatch()
    {
        StatusQueueContainer queue;
        queue.setCommunication(client);
        queue.updateItem(record("AAAAAAAA", 1000, 0), QString(), QString());
        queue.updateItem(record("BBBBBBBB", 1000, 0), QString(), QString());
        StatusQueueItem* b = queue.row("BBBBBBBB");
        b->cancelUpload();
        QVERIFY(daemon.waitFor(corvane::MESSAGE_TYPE_CANCEL_BATCH_UPLOAD, 1, 10000));
        // waitFor() returns at the first request, so a duplicate needs this extra time to show up
        // before the count is taken.
        FakeDaemon::settle(200);
        const QList<FakeDaemon::Request> sent = daemon.requestsOf(corvane::MESSAGE_TYPE_CANCEL_BATCH_UPLOAD);
        QCOMPARE(sent.size(), 1);
        // The batch id travels twice, as the id of the message and inside its payload, and both
        // must name the cancelled batch.
        QCOMPARE(sent.first().id, QByteArray("BBBBBBBB"));
        Draxle::Protocol::CancelBatchUpload cancel;
        QVERIFY(sent.first().decode(cancel));
        QCOMPARE(cancel.batchId, QByteArray("BBBBBBBB"));
        QCOMPARE(b->state(), int(StatusQueueItem::Cancelling));
        QCOMPARE(b->statusWord(), QStringLiteral("canceling"));
        QVERIFY(b->cancellingShown());
        QVERIFY(!b->cancelShown());
        // The row stays until the daemon reports the batch done.
        QVERIFY(queue.row("BBBBBBBB"));
    }

    void draggingReorders_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("onto");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QByteArray>("removedMidDrag");
        QTest::addColumn<QByteArray>("pinnedMidDrag");
        // P is pinned (uploading), then Q, R, S.
        QTest::newRow("Q below R") << 1 << 2 << QList<QByteArray> { "PPPPPPPP", "RRRRRRRR", "QQQQQQQQ", "SSSSSSSS" }
                                   << true << QByteArray() << QByteArray();
        // The dragged row lands directly below the row under the probe point. Aimed at row 0, S
        // therefore becomes row 1, and the pinned row keeps the top.
        QTest::newRow("S below P") << 3 << 0 << QList<QByteArray> { "PPPPPPPP", "SSSSSSSS", "QQQQQQQQ", "RRRRRRRR" }
                                   << true << QByteArray() << QByteArray();
        // Below Q is where R already stands, so the order is unchanged and no request may go out.
        QTest::newRow("R onto Q: no change")
            << 2 << 1 << QList<QByteArray> { "PPPPPPPP", "QQQQQQQQ", "RRRRRRRR", "SSSSSSSS" } << false << QByteArray() << QByteArray();
        QTest::newRow("pinned row does not move")
            << 0 << 3 << QList<QByteArray> { "PPPPPPPP", "QQQQQQQQ", "RRRRRRRR", "SSSSSSSS" } << false << QByteArray() << QByteArray();
        // A batch that ends or becomes current under the drag moves the rows
        // the drag aims at: the drag ends and nothing is reordered.
        QTest::newRow("another row removed mid-drag")
            << 1 << 3 << QList<QByteArray> { "PPPPPPPP", "QQQQQQQQ", "SSSSSSSS" } << false << QByteArray("RRRRRRRR")
            << QByteArray();
        // S becomes the uploading batch while Q is being dragged. It takes the top from P and the
        // other rows keep their order, without Q's move to below R.
        QTest::newRow("another row pinned mid-drag")
            << 1 << 2 << QList<QByteArray> { "SSSSSSSS", "PPPPPPPP", "QQQQQQQQ", "RRRRRRRR" } << false << QByteArray()
            << QByteArray("SSSSSSSS");
    }
    void draggingReorders()
    {
        QFETCH(int, from);
        QFETCH(int, onto);
        QFETCH(QList<QByteArray>, expected);
        QFETCH(bool, sent);
        QFETCH(QByteArray, removedMidDrag);
        QFETCH(QByteArray, pinnedMidDrag);
        StatusQueueContainer queue;
        queue.setCommunication(client);
        for (const char* id : { "PPPPPPPP", "QQQQQQQQ", "RRRRRRRR", "SSSSSSSS" })
            queue.updateItem(record(id, 1000, 0), QString(), QString());
        // The second record for P pins it. It is already the first row, so the starting order
        // stays P, Q, R, S.
        queue.updateItem(record("PPPPPPPP", 1000, 5), QString(), QString());
        queue.show();
        // drag() works from the row height, so the rows have to be laid out on screen before it is
        // called.
        QVERIFY(QTest::qWaitForWindowExposed(&queue, 20000));
        drag(queue.queueWidget(), from, onto, [&] {
            if (!removedMidDrag.isEmpty())
                queue.removeItem(removedMidDrag);
            if (!pinnedMidDrag.isEmpty())
                queue.updateItem(record(pinnedMidDrag, 1000, 5), QString(), QString());
        });
        QCOMPARE(order(queue), expected);
        QVERIFY(!queue.queueWidget()->isDragging());
        if (!sent) {
            // That nothing was sent can only be seen by giving a request time to arrive.
            FakeDaemon::settle(300);
            QVERIFY(daemon.requestsOf(corvane::MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER).isEmpty());
            return;
        }
        QVERIFY(daemon.waitFor(corvane::MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER, 1, 10000));
        Draxle::Protocol::BatchQueueReorder reorder;
        QVERIFY(daemon.requestsOf(corvane::MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER).first().decode(reorder));
        // The request carries the complete new order, the pinned batch included, and not just the
        // row that moved.
        QCOMPARE(reorder.newOrder, expected);
    }

    void aBatchEndingWhileDraggedEndsTheDrag()
    {
        StatusQueueContainer queue;
        queue.setCommunication(client);
        for (const char* id : { "PPPPPPPP", "QQQQQQQQ", "RRRRRRRR" })
            queue.updateItem(record(id, 1000, 0), QString(), QString());
        queue.show();
        QVERIFY(QTest::qWaitForWindowExposed(&queue, 20000));
        StatusQueueWidget* w = queue.queueWidget();
        const int h = w->rows().first()->height();
        // The press hits the middle of the third row, R. It starts the drag by itself, with no
        // move needed.
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 2 * h + h / 2));
        QVERIFY(w->isDragging());
        queue.removeItem("RRRRRRRR");
        QVERIFY(!w->isDragging());
        // The button is still down when the batch goes, so a release follows with no drag behind
        // it. It must neither reorder the two rows left nor send a request.
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(20, h / 2));
        FakeDaemon::settle(300);
        QVERIFY(daemon.requestsOf(corvane::MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER).isEmpty());
        QCOMPARE(order(queue), (QList<QByteArray> { "PPPPPPPP", "QQQQQQQQ" }));
    }

    void rowsFitTheQueue()
    {
        StatusQueueContainer queue;
        // The queue is made narrow and the name long on purpose, so that the columns compete for
        // the width.
        queue.resize(255, 300);
        queue.updateItem(record("AAAAAAAA", 5000000, 100, QStringLiteral("a-rather-long-batch-name.zip")), QString(),
                         QString());
        queue.show();
        QVERIFY(QTest::qWaitForWindowExposed(&queue, 20000));
        StatusQueueItem* row = queue.row("AAAAAAAA");
        QLabel* size = row->findChild<QLabel*>(QStringLiteral("statusQueueColumn5"));
        QVERIFY(size);
        // The label's position is relative to its parent, so it is mapped to the queue before the
        // two rectangles can be compared.
        const QRect inQueue(size->mapTo(&queue, QPoint(0, 0)), size->size());
        QVERIFY2(queue.rect().contains(inQueue), "the size column is cut off");
        QVERIFY(row->height() < 100);

        // A name of several words stays on one line: broken into lines it was
        // cut at the top and the bottom of the row.
        queue.updateItem(record("BBBBBBBB", 5000, 100, QStringLiteral("Grüße nach dem Neustart.bin")), QString(),
                         QString());
        QLabel* name = queue.row("BBBBBBBB")->nameLabel();
        QTRY_VERIFY_WITH_TIMEOUT(name->isVisible(), 5000);
        // A label that wraps reports its height through heightForWidth(), any other through its
        // size hint. Less than two line spacings means that the text takes a single line.
        const int needed = name->hasHeightForWidth() ? name->heightForWidth(name->width()) : name->sizeHint().height();
        QVERIFY2(needed < 2 * name->fontMetrics().lineSpacing(), qPrintable(QString::number(needed)));
        // The angle brackets show that the name is the whole text of an element in the tooltip's
        // markup.
        QVERIFY(name->toolTip().contains(QStringLiteral(">Grüße nach dem Neustart.bin<")));
    }

    // The size shows whole in its column, inside the queue, on one line:
    // a narrow column cut "1716.6M" to "716.6M".
    void theWholeSizeShows_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Kilobytes are cut to a whole number: 5000 / 1024 is 4.88 and shows as 4k. Megabytes are
        // rounded to one decimal: 5000000 / 1048576 is 4.77 and shows as 4.8M.
        QTest::newRow("kilobytes") << qint64(5000) << "4k";
        QTest::newRow("megabytes") << qint64(5000000) << "4.8M";
        QTest::newRow("1.8 GB") << qint64(1800000000) << "1716.6M";
        QTest::newRow("100 GB") << qint64(100000000000) << "95367.4M";
        // There is no unit above M, so the text keeps growing with the size; this is the widest
        // one the column is tried with.
        QTest::newRow("a terabyte") << qint64(1000000000000) << "953674.3M";
    }
    void theWholeSizeShows()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        StatusQueueContainer queue;
        queue.resize(300, 300);
        queue.updateItem(record("AAAAAAAA", bytes, 0, QStringLiteral("holiday-pictures.zip")), QString(), QString());
        queue.show();
        QVERIFY(QTest::qWaitForWindowExposed(&queue, 20000));
        QLabel* size = queue.row("AAAAAAAA")->sizeLabel();
        QTRY_VERIFY_WITH_TIMEOUT(size->isVisible(), 5000);
        QCOMPARE(size->text(), text);
        // Measured with the label's own font, so the check holds whatever font the machine uses.
        // The contents rectangle leaves out the margins, where no text is drawn.
        const int needed = size->fontMetrics().horizontalAdvance(text);
        QVERIFY2(size->contentsRect().width() >= needed,
                 qPrintable(QStringLiteral("%1 < %2").arg(size->contentsRect().width()).arg(needed)));
        QVERIFY(!size->wordWrap());
        const QRect inQueue(size->mapTo(&queue, QPoint(0, 0)), size->size());
        QVERIFY2(queue.rect().contains(inQueue), "the size column is cut off");
        // The queue's rectangle also takes in the scroll bar, so a label could lie within it and
        // still be covered. The viewport is the part in which rows can be seen.
        QWidget* viewport = queue.queueWidget()->parentWidget();
        const QRect inView(size->mapTo(viewport, QPoint(0, 0)), size->size());
        QVERIFY2(viewport->rect().contains(inView), "the size column runs under the scroll bar");
        // The name gives way, but keeps its column.
        QVERIFY(queue.row("AAAAAAAA")->nameLabel()->width() >= 40);
        // Pictures are saved only when the variable names a directory; the data tag keeps the
        // sizes apart.
        const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
        if (!dir.isEmpty())
            queue.grab().save(dir + QStringLiteral("/queue-size-") + QString::fromLatin1(QTest::currentDataTag())
                              + QStringLiteral(".png"));
    }

    // Every header text sits on one line, "% / ETA" too.
    void theHeaderTextsShowOnOneLine()
    {
        StatusQueueContainer queue;
        queue.resize(300, 300);
        queue.show();
        QVERIFY(QTest::qWaitForWindowExposed(&queue, 20000));
        for (const char* name : {"statusQueueHeaderColumn3", "statusQueueHeaderColumn4", "statusQueueHeaderColumn5"}) {
            auto* label = queue.findChild<QLabel*>(QLatin1String(name));
            QVERIFY(label);
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(label->contentsRect().width() >= needed,
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(label->text()).arg(label->contentsRect().width()).arg(needed)));
            // The width check alone would miss a label that is wide enough and still breaks its
            // text, so the height is held below two lines as well.
            QVERIFY2(label->height() < 2 * label->fontMetrics().height(), qPrintable(label->text()));
        }
        const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
        if (!dir.isEmpty())
            queue.grab().save(dir + QStringLiteral("/queue-header.png"));
    }

    void aNameWithMarkupShowsAsText()
    {
        StatusQueueContainer queue;
        const QString name = QStringLiteral("<b>bold</b><img src=x>.txt");
        queue.updateItem(record("AAAAAAAA", 1000, 0, name), QString(), QString());
        QLabel* label = queue.row("AAAAAAAA")->nameLabel();
        QCOMPARE(label->text(), name);
        // By default QLabel guesses the format and would render these tags as rich text. text()
        // returns the raw string either way, so only the format proves that they are shown
        // literally.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void theSpinnerIsCompiledIn()
    {
        StatusQueueContainer queue;
        queue.updateItem(record("AAAAAAAA", 1000, 0), QString(), QString());
        auto* spinner = queue.row("AAAAAAAA")->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(spinner);
        bool found = false;
        // Searches all descendants, as the label with the movie may sit deeper in the row. Labels
        // without one return null from movie() and are skipped.
        for (QLabel* l : queue.row("AAAAAAAA")->findChildren<QLabel*>()) {
            if (l->movie()) {
                found = true;
                // A movie is invalid when its data cannot be found or read, so this catches an
                // image left out of the resources.
                QVERIFY(l->movie()->isValid());
                QCOMPARE(l->movie()->state(), QMovie::Running);
            }
        }
        // Without this the test would also pass for a row that has no movie at all.
        QVERIFY(found);
    }
};

QTEST_MAIN(TestStatusQueue)
#include "tst_statusqueue.moc"
