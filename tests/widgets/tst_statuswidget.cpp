// The upload status strip driven by the daemon's alerts over real IPC: a fake
// daemon on receiver 2 sends batch, activity and session alerts to a client
// endpoint, where a daemon client feeds the widget as the hosts do.
#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/draxle/protocol.h"
#include "corvane/widgets/status.h"
#include "fakedaemon.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Draxle::Protocol;

// Checks the strip's texts, counts and bars, in one test by alerts sent through IPC and in the
// others by direct calls to the widget's slots. A Step pairs a message type with its encoded
// payload; small builder functions make them, and a table row is a list of Steps with the expected
// end state. alertSequences works through the list in order, the client turns what arrives into
// signals, and connectHost has bound those to the widget. HookedStatus opens protected members and
// records hook calls. Daemon and client are shared by all rows, while the widget is new in each,
// so no batch record carries over.
struct Step {
    corvane::message_type_t type;
    QByteArray payload;
};
// Lets a list of Steps travel through QVariant, which addColumn and QFETCH need. The macro has to
// stand at global scope, so it comes before the unnamed namespace opens.
Q_DECLARE_METATYPE(QList<Step>)

namespace {

Step incoming(const QByteArray& id)
{
    return { corvane::MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE, encode(BatchUploadInitialize { id, "a.txt", 1 }) };
}
Step started(const QByteArray& id, int files, qint64 bytes)
{
    return { corvane::MESSAGE_TYPE_BATCH_UPLOAD_START, encode(BatchUploadStart { id, "a.txt", files, bytes }) };
}
Step activity(Draxle::activity_state_t s)
{
    return { corvane::MESSAGE_TYPE_ACTIVITY_ALERT, encode(ActivityAlert { s }) };
}
Step session(int s)
{
    return { corvane::MESSAGE_TYPE_SESSION_ALERT, encode(SessionAlert { s }) };
}
Step current(const QByteArray& id)
{
    return { corvane::MESSAGE_TYPE_CURRENT_BATCH_CHANGE, encode(CurrentBatchChange { id }) };
}
// Not sent: the test waits until the widget shows that count.
Step shown(const QByteArray& count)
{
    return { corvane::MESSAGE_TYPE_NONE, count };
}
// left is the time for this batch and leftAll the time for all of them, with -1 for not known yet.
// Skipped bytes count as done together with uploaded ones, while failed bytes only fill the lower
// bar.
Step progress(const QByteArray& id, int done, qint64 up, qint64 skip, qint64 failed, int measured, qint64 last2s,
              qint64 last10s, int left, int leftAll, bool paused = false)
{
    Draxle::BatchUploadProgress p;
    p.batchId = id;
    p.filesComplete = done;
    p.bytesUploaded = up;
    p.bytesSkipped = skip;
    p.bytesFailed = failed;
    p.secondsMeasured = measured;
    p.bytesLast2s = last2s;
    p.bytesLast10s = last10s;
    p.secondsLeft = left;
    p.secondsLeftAll = leftAll;
    p.paused = paused;
    return { corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS, encode(BatchUploadProgressAlert { p }) };
}
Step complete(const QByteArray& id, int up, int failed, int canceled)
{
    BatchUploadComplete c;
    c.batchId = id;
    c.uploadViewUrl = "http://view/" + id;
    c.totalFilesUploaded = up;
    c.totalFilesFailed = failed;
    c.totalFilesCanceled = canceled;
    return { corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, encode(c) };
}

// The panel's own subclass surface: what it sees through the hooks.
class HookedStatus : public corvane::status {
public:
    using corvane::status::status;
    QStringList shortTexts;
    QStringList batchTexts;
    QList<QByteArray> uploaded;
    const std::map<QByteArray, corvane::BatchInfo>& records() const { return batches; }
    QProgressBar* upper() const { return successProgressBar; }
    // Holds success and failure together, so the failed share is the difference: 400 good and 600
    // failed of 1000 bytes give 40 in the upper bar and 100 here.
    QProgressBar* lower() const { return failProgressBar; }
    QLabel* est() const { return estLabel; }
    QLabel* count() const { return fileCountLabel; }
    QLabel* lost() const { return lostNetworkLabel; }
    QPushButton* pause() const { return pauseButton; }
    void setHibernating(bool h) { hibernating = h; }
    // Moves the widget's refresh clock back, so a test can get past the redraw limits without
    // sleeping.
    void setLastRefresh(const QDateTime& t) { lastTimeRefresh = t; }

protected:
    void batchProgressHook(const Draxle::BatchUploadProgress&, QString& shortText, QString batchText) override
    {
        shortTexts << shortText;
        batchTexts << batchText;
    }
    void batchUploadedHook(QByteArray batchId) override { uploaded << batchId; }
};

// Each connection has the widget as receiver, so Qt drops it when the widget dies. That lets one
// long-lived client serve a new stack widget in every row without calling into a dead one.
void connectHost(Draxle::Communication* client, corvane::status* w)
{
    QObject::connect(client, &Draxle::Communication::batchUploadIncoming, w, &corvane::status::batchUploadIncoming);
    QObject::connect(client, &Draxle::Communication::batchUploadInitialized, w,
                     &corvane::status::batchUploadInitialized);
    QObject::connect(client, &Draxle::Communication::batchUploadProgress, w, &corvane::status::batchUploadProgress);
    QObject::connect(client, &Draxle::Communication::batchUploadComplete, w, &corvane::status::batchUploadComplete);
    QObject::connect(client, &Draxle::Communication::alertSessionStatus, w, &corvane::status::alertSessionStatus);
    QObject::connect(client, &Draxle::Communication::alertActivityState, w, &corvane::status::setActivityState);
    QObject::connect(client, &Draxle::Communication::currentBatchChangedNotification, w,
                     &corvane::status::setCurrentBatchId);
}

} // namespace

class TestStatusWidget : public QObject {
    Q_OBJECT
    FakeDaemon m_daemon;
    Draxle::Communication* m_client = nullptr;

private slots:
    // QtTest runs this once before the other slots and runs none of them if it fails, so the
    // daemon is known to listen before the client is made.
    void initTestCase()
    {
        QVERIFY(m_daemon.listen());
        m_client = new Draxle::Communication(corvane::Communication::instance(corvane::LISTENER_ANONYMOUS), this);
    }

    void alertSequences_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("est");
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("lower");
        QTest::addColumn<bool>("authError");

        // The daemon reports itself busy before it announces the batch.
        const QList<Step> begun { activity(Draxle::DRAXLE_UPLOADING), incoming("B1"), current("B1"),
                                  started("B1", 3, 1000) };
        QTest::newRow("batch added") << QList<Step> { activity(Draxle::DRAXLE_UPLOADING), incoming("B1") }
                                     << "Preparing to upload..."
                                     << "0/0" << 0 << 0 << false;
        // Four measured seconds are too few for an estimate. 400 uploaded and 100 skipped of 1000
        // bytes give 50, and without failures both bars agree.
        QTest::newRow("progress, still measuring")
            << (begun + QList<Step> { progress("B1", 1, 400, 100, 0, 4, 0, 0, -1, -1) }) << "Calculating..."
            << "1/3" << 50 << 50 << false;
        // One byte of 1000 is 0.1 percent, yet the bars show 2, so a transfer that has begun can
        // be told from one that has not.
        QTest::newRow("progress, first byte shows")
            << (begun + QList<Step> { progress("B1", 0, 1, 0, 0, 4, 0, 0, -1, -1) }) << "Calculating..."
            << "0/3" << 2 << 2 << false;
        // The step in the middle holds back the pause alert until the progress has reached the
        // count label; the estimate of 30 seconds then has to give way to the paused text.
        QTest::newRow("paused") << (begun
                                    + QList<Step> { progress("B1", 1, 400, 0, 0, 20, 100, 100, 30, 30, true),
                                                    shown("1/3"), activity(Draxle::DRAXLE_PAUSED) })
                                << "Paused"
                                << "1/3" << 40 << 40 << false;
        // Twelve seconds measured and nothing in the last ten counts as a lost connection, even
        // with 30 seconds still estimated.
        QTest::newRow("connection interrupted")
            << (begun + QList<Step> { progress("B1", 0, 300, 0, 0, 12, 0, 0, 30, 30) }) << "Connection interrupted..."
            << "0/3" << 30 << 30 << false;
        // Differs from the row above by 50 bytes in the last ten seconds: only the last two were
        // silent, so the connection is not held to be lost.
        QTest::newRow("rate known but silent now")
            << (begun + QList<Step> { progress("B1", 0, 300, 0, 0, 12, 0, 50, 30, 30) }) << "Calculating..."
            << "0/3" << 30 << 30 << false;
        // Zero seconds left means that the bytes are through while a file is still open, here 1000
        // of 1000 bytes but 2 of 3 files.
        QTest::newRow("verifying") << (begun + QList<Step> { progress("B1", 2, 1000, 0, 0, 12, 500, 900, 0, 0) })
                                   << "Verifying upload integrity..."
                                   << "2/3" << 100 << 100 << false;
        // Idle arrives before the completion alert, and the final text must come out all the same.
        // The 100 skipped bytes close the gap from 900 to 1000.
        QTest::newRow("completed") << (begun
                                       + QList<Step> { progress("B1", 3, 900, 100, 0, 12, 500, 900, 0, 0),
                                                       activity(Draxle::DRAXLE_IDLE), complete("B1", 3, 0, 0) })
                                   << "Upload Attempt(s) Complete!"
                                   << "3/3" << 100 << 100 << false;
        QTest::newRow("failed") << (begun
                                    + QList<Step> { progress("B1", 1, 400, 0, 600, 12, 500, 900, 0, 0),
                                                    activity(Draxle::DRAXLE_IDLE), complete("B1", 1, 2, 0) })
                                << "Upload Attempt(s) Complete!"
                                << "1/3" << 40 << 100 << false;
        // Files and bytes are summed over both batches: 1 + 1 of 3 + 1 files, and 500 + 500 of
        // 2000 bytes.
        QTest::newRow("two batches add up")
            << (begun
                + QList<Step> { incoming("B2"), started("B2", 1, 1000), progress("B1", 1, 500, 0, 0, 4, 0, 0, -1, -1),
                                progress("B2", 1, 500, 0, 0, 4, 0, 0, -1, -1) })
            << "Calculating..."
            << "2/4" << 50 << 50 << false;
        // The session alert changes neither text nor count, so these cannot tell when it is in;
        // the 400 ms wait in the test gives it time before the label is checked.
        QTest::newRow("authentication error")
            << (begun + QList<Step> { session(Draxle::DRAXLE_STATUS_BAD_LOGIN) }) << "Preparing to upload..."
            << "0/3" << 0 << 0 << true;
        QTest::newRow("bad connection shows nothing")
            << (begun + QList<Step> { session(Draxle::DRAXLE_STATUS_BAD_CONNECTION) }) << "Preparing to upload..."
            << "0/3" << 0 << 0 << false;
    }
    void alertSequences()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QString, est);
        QFETCH(QString, count);
        QFETCH(int, upper);
        QFETCH(int, lower);
        QFETCH(bool, authError);

        // With 1 as second argument the strip covers all batches; with 0, as in some tests below,
        // the current one.
        HookedStatus w(QPoint(0, 0), 1, nullptr, 1.0);
        connectHost(m_client, &w);
        for (const Step& s : steps) {
            if (s.type == corvane::MESSAGE_TYPE_NONE)
                QTRY_COMPARE_WITH_TIMEOUT(w.count()->text(), QString::fromLatin1(s.payload), 15000);
            else
                QVERIFY(m_daemon.alert(m_client->channel()->ownQueueName(), s.type, s.payload));
        }
        // The last alert is in when its effect shows; then let the refresh
        // timer run a few rounds so that a later redraw could spoil it.
        QTRY_COMPARE_WITH_TIMEOUT(w.est()->text(), est, 15000);
        // The QTRY macros run the event loop while they wait, which the alerts and the refresh
        // timer need. A match ends the wait at once.
        QTRY_COMPARE_WITH_TIMEOUT(w.count()->text(), count, 15000);
        QTest::qWait(400);
        QCOMPARE(w.est()->text(), est);
        QCOMPARE(w.count()->text(), count);
        QCOMPARE(w.upper()->value(), upper);
        QCOMPARE(w.lower()->value(), lower);
        // The strip is never shown, so isVisible() would be false in each case; isVisibleTo asks
        // whether the label would show if its parent did.
        QCOMPARE(w.lost()->isVisibleTo(&w), authError);
        if (authError)
            QCOMPARE(w.lost()->text(), QStringLiteral("Authentication Error"));
    }

    // With 0 the label follows secondsLeft: 3725 is 3600 + 2 * 60 + 5, one hour and two minutes.
    // The hook's short text comes from secondsLeftAll and its batch text from secondsLeft, both in
    // the short form although the label uses the long one.
    void hooksSeeTimeTexts()
    {
        HookedStatus w(QPoint(0, 0), 0, nullptr, 1.0);
        w.enableLongTimeText();
        w.batchUploadIncoming("B", "f", corvane::MD_UPLOAD_ORIGIN_FILE);
        w.batchUploadInitialized("B", "f", 2, 100);
        Draxle::BatchUploadProgress p;
        p.batchId = "B";
        p.secondsMeasured = 12;
        p.bytesLast2s = 10;
        p.bytesLast10s = 10;
        p.secondsLeft = 3725;
        p.secondsLeftAll = 90061;
        p.bytesUploaded = 10;
        w.batchUploadProgress(p);
        QCOMPARE(w.est()->text(), QStringLiteral("1 Hour 2 Minutes"));
        QCOMPARE(w.shortTexts.last(), QStringLiteral("1 Dy 1 Hr 1 Min"));
        QCOMPARE(w.batchTexts.last(), QStringLiteral("1 Hr 2 Mins"));
        QCOMPARE(w.records().at("B").state(), corvane::BATCH_STATE_UPLOADING);
        // Within the next second the batch text is not rebuilt.
        p.secondsLeft = 40;
        w.batchUploadProgress(p);
        QCOMPARE(w.batchTexts.last(), QStringLiteral("1 Hr 2 Mins"));
        w.batchUploadComplete("B", "f", "url", 2, 0, 0, 0, QString(), {}, corvane::MD_UPLOAD_ORIGIN_FILE);
        QCOMPARE(w.uploaded, QList<QByteArray> { "B" });
    }

    void allBatchesTextIsThrottled()
    {
        HookedStatus w(QPoint(0, 0), 1, nullptr, 1.0);
        Draxle::BatchUploadProgress p;
        p.batchId = "B";
        p.secondsMeasured = 12;
        p.bytesLast2s = 10;
        p.secondsLeft = 45;
        p.secondsLeftAll = 45;
        // Two seconds are enough below a minute, so 45 is drawn; the 44 that follows at once is
        // not.
        w.setLastRefresh(QDateTime::currentDateTime().addSecs(-2));
        w.batchUploadProgress(p);
        QCOMPARE(w.est()->text(), QStringLiteral("45 Seconds"));
        p.secondsLeftAll = 44;
        w.batchUploadProgress(p);
        QCOMPARE(w.est()->text(), QStringLiteral("45 Seconds"));
        // With more than a minute left the text waits five seconds.
        w.setLastRefresh(QDateTime::currentDateTime().addSecs(-2));
        // 61 seconds is over the minute, so two seconds no longer do and the old text stays; six
        // seconds pass the limit.
        p.secondsLeftAll = 61;
        w.batchUploadProgress(p);
        QCOMPARE(w.est()->text(), QStringLiteral("45 Seconds"));
        w.setLastRefresh(QDateTime::currentDateTime().addSecs(-6));
        w.batchUploadProgress(p);
        QCOMPARE(w.est()->text(), QStringLiteral("1 Minute 1 Second"));
    }

    // While hibernating, the measuring and the interrupted text give way to an empty label, but a
    // short silence with bytes in the last ten seconds keeps its text.
    void hibernationBlanksOnlyTheUncertainTexts_data()
    {
        QTest::addColumn<int>("measured");
        QTest::addColumn<qint64>("last10s");
        QTest::addColumn<QString>("text");
        QTest::newRow("measuring") << 4 << qint64(0) << "";
        QTest::newRow("interrupted") << 12 << qint64(0) << "";
        QTest::newRow("silent but not lost") << 12 << qint64(5) << "Calculating...";
    }
    void hibernationBlanksOnlyTheUncertainTexts()
    {
        QFETCH(int, measured);
        QFETCH(qint64, last10s);
        QFETCH(QString, text);
        HookedStatus w(QPoint(0, 0), 1, nullptr, 1.0);
        w.setHibernating(true);
        Draxle::BatchUploadProgress p;
        p.batchId = "B";
        p.secondsMeasured = measured;
        p.bytesLast10s = last10s;
        w.batchUploadProgress(p);
        QCOMPARE(w.est()->text(), text);
    }

    // Seconds are dropped once hours are shown: 3725 loses its 5 and 90061 its 1. Zero minutes
    // after an hour are kept, but two days and 5 seconds skip both empty units and show the
    // seconds.
    void timeTexts_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("longText");
        QTest::addColumn<QString>("shortText");
        QTest::newRow("unknown") << -1 << "Calculating time remaining..."
                                 << "Calculating...";
        QTest::newRow("zero") << 0 << "Verifying upload integrity..."
                              << "Verifying...";
        QTest::newRow("one second") << 1 << "1 Second"
                                    << "1 Sec";
        QTest::newRow("minute and seconds") << 125 << "2 Minutes 5 Seconds"
                                            << "2 Mins 5 Secs";
        QTest::newRow("hour, zero minutes") << 3600 << "1 Hour 0 Minutes"
                                            << "1 Hr 0 Mins";
        QTest::newRow("hour two minutes") << 3725 << "1 Hour 2 Minutes"
                                          << "1 Hr 2 Mins";
        QTest::newRow("day hour minute second") << 90061 << "1 Day 1 Hour 1 Minute"
                                                << "1 Dy 1 Hr 1 Min";
        QTest::newRow("days") << 2 * 86400 + 5 << "2 Days 5 Seconds"
                              << "2 Days 5 Secs";
    }
    void timeTexts()
    {
        QFETCH(int, seconds);
        QFETCH(QString, longText);
        QFETCH(QString, shortText);
        QCOMPARE(corvane::status::timeRemainingText(seconds, false), longText);
        QCOMPARE(corvane::status::timeRemainingText(seconds, true), shortText);
    }

    // A click on cancel needs a current batch that also has a record, otherwise no signal goes
    // out. The pause button has one slot for both directions, and the activity state picks the
    // signal: pause while uploading, resume while paused.
    void buttonsAndSignals()
    {
        HookedStatus w(QPoint(0, 0), 1, nullptr, 1.0);
        QSignalSpy cancel(&w, &corvane::status::cancelUploadAttempt);
        QSignalSpy pause(&w, &corvane::status::pauseUploadAttempt);
        QSignalSpy resume(&w, &corvane::status::resumeUploadAttempt);
        w.cancelUploadAttemptClicked(); // no current batch
        w.setCurrentBatchId("unknown");
        w.cancelUploadAttemptClicked(); // no record for it
        QCOMPARE(cancel.count(), 0);

        QVERIFY(!w.pause()->isEnabled());
        w.setActivityState(Draxle::DRAXLE_UPLOADING);
        QVERIFY(w.pause()->isEnabled());
        w.pauseUploadAttemptClicked();
        QCOMPARE(pause.count(), 1);
        w.setActivityState(Draxle::DRAXLE_PAUSED);
        w.pauseUploadAttemptClicked();
        QCOMPARE(resume.count(), 1);
        QCOMPARE(w.printDraxleStatus(), int(Draxle::DRAXLE_PAUSED));

        w.batchUploadIncoming("C", "f", corvane::MD_UPLOAD_ORIGIN_FILE);
        w.batchUploadInitialized("C", "f", 1, 10);
        w.setCurrentBatchId("C");
        w.cancelUploadAttemptClicked();
        QCOMPARE(cancel.count(), 1);
        QCOMPARE(cancel.at(0).at(0).toByteArray(), QByteArray("C"));
        QVERIFY(w.records().at("C").isDone());
        // Once idle, the cancelled batch no longer counts, so its one file is gone from the totals
        // and both bars stand at 0.
        w.setActivityState(Draxle::DRAXLE_IDLE);
        w.UpdateStatus(true);
        QCOMPARE(w.est()->text(), QStringLiteral("Uploads Cancelled"));
        QCOMPARE(w.count()->text(), QStringLiteral("0/0"));
        QCOMPARE(w.upper()->value(), 0);
        QCOMPARE(w.lower()->value(), 0);
    }

    // The current id has no record, so a forced update must leave the labels alone and not fall
    // back to batch A. The count label was never filled; a null QString compares equal to its
    // empty text.
    void currentBatchOnlyWithoutRecordLeavesAll()
    {
        HookedStatus w(QPoint(0, 0), 0, nullptr, 1.0);
        w.setActivityState(Draxle::DRAXLE_UPLOADING);
        w.batchUploadIncoming("A", "f", corvane::MD_UPLOAD_ORIGIN_FILE);
        w.batchUploadInitialized("A", "f", 1, 100);
        w.setCurrentBatchId("other");
        const QString est = w.est()->text();
        w.UpdateStatus(true);
        QCOMPARE(w.est()->text(), est);
        QCOMPARE(w.count()->text(), QString());
    }

    void barsStackAndCap_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("success");
        QTest::addColumn<qint64>("failed");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("lower");
        QTest::newRow("one byte of 1000") << qint64(1000) << qint64(1) << qint64(0) << 2 << 2;
        QTest::newRow("nothing") << qint64(1000) << qint64(0) << qint64(0) << 0 << 0;
        QTest::newRow("capped") << qint64(100) << qint64(70) << qint64(50) << 70 << 100;
        // 2^50 bytes of 1 would give a percentage far beyond an int, so the cap has to come before
        // the value is narrowed.
        QTest::newRow("far over the total") << qint64(1) << qint64(1LL << 50) << qint64(0) << 100 << 100;
    }
    void barsStackAndCap()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, success);
        QFETCH(qint64, failed);
        QFETCH(int, upper);
        QFETCH(int, lower);
        HookedStatus w(QPoint(0, 0), 1, nullptr, 1.0);
        w.setProgress(total, success, failed);
        QCOMPARE(w.upper()->value(), upper);
        QCOMPARE(w.lower()->value(), lower);
        w.setProgress(total, -1, 0); // a negative sum leaves the bars
        QCOMPARE(w.upper()->value(), upper);
    }
};

QTEST_MAIN(TestStatusWidget)
#include "tst_statuswidget.moc"
