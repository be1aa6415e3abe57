// The small pieces of the upload engine on their own: the extension table,
// the batch record, the rate meter and the bandwidth throttle.
#include "corvane/draxle/enums.h"
#include "draxle/Server/bandwidthanalyzer.h"
#include "draxle/Server/batchdata.h"
#include "draxle/Server/filecategories.h"
#include "draxle/Server/netthrottle.h"

#include <QSignalSpy>
#include <QtTest>

using Draxle::BatchData;
using Draxle::FileRecord;

// The tests build their own BatchData, meter or throttle, so none depends on what an earlier one
// left behind. Meter and throttle read the time from a FakeClock, so long spells pass without
// waiting, and the throttle's timer slots are called by name instead of letting timers run out.
class TstEnginePieces : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void categories_data();
    void categories();
    void categoryTableShape();

    void batchStateCounters();
    void batchFindInOtherState();
    void batchCancel();
    void batchCancelEmpty();
    void batchSortAndProgress();

    void meterFirstSecond();
    void meterQuietSpellRestartsWindow();
    void meterElapsedCapped();
    void meterLastSeconds();

    void throttleFirstMeasurement();
    void throttleTwoClientsShare();
    void throttleLowRateLowersTarget();
    void throttleVeryLowRateTriesStoredTarget();
    void throttleSteadyRateKeepsTarget();
    void throttlePauseDropsBudget();
    void throttleGapReturnsToUnlimited();
};

void TstEnginePieces::categories_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("category");
    QTest::newRow("jpg") << "/x/photo.jpg" << 1;
    QTest::newRow("JPG no folding") << "/x/photo.JPG" << 0;
    QTest::newRow("mp4 first entry") << "clip.mp4" << 2;
    QTest::newRow("mp3") << "song.mp3" << 3;
    QTest::newRow("tar.gz last dot") << "archive.tar.gz" << 6;
    QTest::newRow("r07") << "part.r07" << 6;
    // r40 and r41 mark the two sides of the end of the listed range, so a change at that end fails
    // one of these rows.
    QTest::newRow("r40") << "part.r40" << 6;
    QTest::newRow("r41 not listed") << "part.r41" << 0;
    QTest::newRow("no dot") << "/x/README" << 0;
    QTest::newRow("exe") << "setup.exe" << 5;
    QTest::newRow("txt") << "notes.txt" << 4;
    // The last dot of the whole path lies in the folder name, so a plain search for it would give
    // "jpg/README" as suffix. The result must be 0, as for a name with no dot.
    QTest::newRow("dot in folder only") << "/x.jpg/README" << 0;
}

void TstEnginePieces::categories()
{
    QFETCH(QString, path);
    QFETCH(int, category);
    QCOMPARE(fileCategoryForSuffix(path), category);
}

void TstEnginePieces::categoryTableShape()
{
    // Seven slots let the category serve directly as index, 1 to 6. A category above 6 would write
    // past the array, so a new category needs a larger one here.
    int counts[7] = {};
    int n = 0;
    int last = 0;
    // The table has no stored length: an entry with a null suffix ends it, and the loop depends on
    // that entry being there.
    for (const FileCategoryEntry* e = file_category_table; e->suffix; ++e, ++n) {
        QVERIFY(e->category >= last); // grouped in category order
        last = e->category;
        ++counts[e->category];
    }
    // The six counts below add up to this total (16 + 22 + 14 + 21 + 6 + 56 = 135), which leaves
    // no entry for category 0, the answer for an unlisted suffix. A suffix added to the table
    // changes both the total and the count of its category.
    QCOMPARE(n, 135);
    QCOMPARE(counts[1], 16);
    QCOMPARE(counts[2], 22);
    QCOMPARE(counts[3], 14);
    QCOMPARE(counts[4], 21);
    QCOMPARE(counts[5], 6);
    QCOMPARE(counts[6], 56);
}

// Sets just path and size; the other fields keep what FileRecord gives them by default.
static FileRecord rec(const QString& path, qint64 size)
{
    FileRecord r;
    r.path = path;
    r.size = size;
    return r;
}

// Follows one record through its states and checks that each move lowers the old counter as well
// as raising the new one. A record counted in two states at once would fail here.
void TstEnginePieces::batchStateCounters()
{
    BatchData b("a", "batch001", "/r", 0);
    b.markHashing(rec("/r/a", 10));
    QCOMPARE(b.stateCount(Draxle::UPLOAD_STATUS_HASHED), 1);
    QCOMPARE(b.stateCount(Draxle::UPLOAD_STATUS_PENDING), 0);
    // The record is passed as the batch itself holds it. After this call it counts as VERIFYING,
    // not under a separate state for sending.
    b.markUploading(b.findRecord("/r/a"));
    QCOMPARE(b.stateCount(Draxle::UPLOAD_STATUS_HASHED), 0);
    QCOMPARE(b.stateCount(Draxle::UPLOAD_STATUS_VERIFYING), 1);
    b.markParked("/r/a");
    QCOMPARE(b.stateCount(Draxle::UPLOAD_STATUS_VERIFYING), 0);
    QCOMPARE(b.stateCount(Draxle::UPLOAD_STATUS_PARKED), 1);
    b.markParked("/r/none"); // unknown path: nothing
    QCOMPARE(b.stateCount(Draxle::UPLOAD_STATUS_PARKED), 1);
    b.markHashing(rec("/r/b", 5));
    // Added after "/r/b" but sorted before it, so the lookup below can tell path order from order
    // of insertion.
    b.markHashing(rec("/r/0", 5));
    bool found = false;
    QCOMPARE(b.findFirstInState(Draxle::UPLOAD_STATUS_HASHED, &found).path, QString("/r/0")); // path order
    QVERIFY(found);
    QCOMPARE(b.recordsInState(Draxle::UPLOAD_STATUS_HASHED).size(), 2);
    // The three are "/r/a", "/r/b" and "/r/0"; parking the unknown path must not have created a
    // fourth.
    QCOMPARE(b.recordCount(), 3);
}

void TstEnginePieces::batchFindInOtherState()
{
    BatchData b("a", "batch001", "/r", 0);
    b.markComplete(rec("/r/a", 10));
    // Starts as true so that the check below passes only if the call itself writes false.
    bool found = true;
    const FileRecord r = b.findInState("/r/a", Draxle::UPLOAD_STATUS_HASHED, &found);
    QVERIFY(!found);
    QVERIFY(r.path.isEmpty());
    // The && matters: its left side runs first, so found is read after the call has set it.
    QVERIFY(b.findInState("/r/a", Draxle::UPLOAD_STATUS_COMPLETE, &found).path == "/r/a" && found);
}

// Puts one record into each situation a cancel can meet, seven in all, then checks which ones turn
// into errors and what becomes of the byte counters.
void TstEnginePieces::batchCancel()
{
    BatchData b("a", "batch001", "/r", 0);
    b.addTotalBytes(1000);
    b.markHashing(rec("/r/hashing", 100));
    FileRecord q = rec("/r/queued", 100);
    b.markHashing(q);
    // This record is now both among the batch's records and in the direct queue. The cancel must
    // empty the queue, yet count the file once among the errors.
    b.appendDirect(b.findRecord("/r/queued"));
    b.markHashUploading(rec("/r/byhash", 100));
    b.markUploading(rec("/r/sending", 100));
    FileRecord v = rec("/r/verifying", 100);
    b.markUploading(v);
    b.markParked(v.path);
    // Parking changes the state of the record, while this call fills the separate verifying store
    // that verifyingCount() reports. The cancel has to clear both.
    b.putVerifying(v.path, v);
    b.markComplete(rec("/r/done", 100));
    b.markOnHold(rec("/r/hold", 100));
    b.addUploadedBytes(300);
    b.addHashedBytes(100);

    b.cancel();
    QVERIFY(b.isCanceled());
    QVERIFY(b.directQueue().isEmpty());
    QCOMPARE(b.verifyingCount(), 0);
    // The five are hashing, queued, byhash, sending and verifying; done and hold keep their
    // states.
    QCOMPARE(b.stateCount(Draxle::UPLOAD_STATUS_ERROR), 5);
    for (const FileRecord& r : b.recordsInState(Draxle::UPLOAD_STATUS_ERROR))
        QCOMPARE(r.error, int(Draxle::UPLOAD_ERROR_CANCELED));
    QCOMPARE(b.stateCount(Draxle::UPLOAD_STATUS_COMPLETE), 1); // completed before the cancel: kept
    QCOMPARE(b.stateCount(Draxle::UPLOAD_STATUS_ON_HOLD), 1); // on hold is not touched by the record
    // The records add up to 700 bytes while 1000 were announced, so summing the records alone
    // would not reach an unchanged total. What must hold after a cancel is that done equals total,
    // with the uploaded 300 and hashed 100 set back to zero.
    QCOMPARE(b.doneBytes(), b.totalBytes());
    QCOMPARE(b.uploadedBytes(), 0);
    QCOMPARE(b.hashedBytes(), 0);
}

// Cancelling a batch with no records must still set the flag, and the byte counters must stay at
// zero.
void TstEnginePieces::batchCancelEmpty()
{
    BatchData b("a", "batch001", "/r", 0);
    b.cancel();
    QVERIFY(b.isCanceled());
    QCOMPARE(b.totalBytes(), 0);
    QCOMPARE(b.doneBytes(), 0);
}

void TstEnginePieces::batchSortAndProgress()
{
    BatchData b("a", "batch001", "/r", 0);
    b.appendDirect(rec("/r/c", 30));
    b.appendDirect(rec("/r/a", 10));
    b.appendDirect(rec("/r/b", 10));
    // Sorting goes by size, smallest first: 30, 10, 10 becomes 10, 10, 30. The order of the two
    // files of equal size is left open, so just their sizes are compared.
    b.sortDirectQueue();
    QCOMPARE(b.directQueue().size(), 3);
    QCOMPARE(b.directQueue().at(0).size, 10);
    QCOMPARE(b.directQueue().at(1).size, 10);
    QCOMPARE(b.directQueue().at(2).path, QString("/r/c"));

    // A path without stored progress reads as 0, the same as one that stands at 0;
    // hasFileProgress() and the result of removeFileProgress() tell the two apart.
    QCOMPARE(b.fileProgress("/r/a"), 0);
    QVERIFY(!b.removeFileProgress("/r/a"));
    b.setFileProgress("/r/a", 5);
    QVERIFY(b.hasFileProgress("/r/a"));
    QVERIFY(b.removeFileProgress("/r/a"));
}

// A clock the tests move by hand (microseconds).
struct FakeClock {
    // The clock functions copy this pointer, not the number, so moving the time here is seen at
    // once by the meter or throttle that was given one, and the number lives as long as any of
    // them. The start value equals 1000 s.
    std::shared_ptr<qint64> t = std::make_shared<qint64>(1000000000);
    BandwidthAnalyzer::Clock us() const
    {
        auto p = t;
        return [p] { return *p; };
    }
    // Reads the same counter as us(), in whole milliseconds: the division drops the rest, so 1999
    // microseconds read as 1.
    Draxle::NetThrottle::Clock ms() const
    {
        auto p = t;
        return [p] { return *p / 1000; };
    }
    void advanceMs(qint64 ms) { *t += ms * 1000; }
};

// After 0.1 s the second just begun already counts as one elapsed second. The rate still divides
// by 3, 3000 / 3 = 1000, which keeps a first burst from showing as a huge rate.
void TstEnginePieces::meterFirstSecond()
{
    FakeClock c;
    auto m = BandwidthAnalyzer::create(c.us());
    c.advanceMs(100);
    m->addBytes(3000);
    QCOMPARE(m->elapsedSeconds(), 1);
    QCOMPARE(m->rate(), quint64(1000)); // divisor at least 3
}

void TstEnginePieces::meterQuietSpellRestartsWindow()
{
    FakeClock c;
    auto m = BandwidthAnalyzer::create(c.us());
    m->addBytes(1000);
    c.advanceMs(5000);
    m->addBytes(1000);
    // Five seconds have passed since the first bytes, and the second now running counts too, hence
    // 6.
    QCOMPARE(m->elapsedSeconds(), 6);
    // 31 s is longer than the 30 s the ring covers, so both earlier amounts have dropped out.
    c.advanceMs(31000);
    QCOMPARE(m->rate(), quint64(0)); // the ring has emptied
    m->addBytes(500);
    QCOMPARE(m->elapsedSeconds(), 1); // the window starts with the new bytes
}

void TstEnginePieces::meterElapsedCapped()
{
    FakeClock c;
    auto m = BandwidthAnalyzer::create(c.us());
    for (int i = 0; i < 60; ++i) {
        m->addBytes(1000);
        c.advanceMs(1000);
    }
    QCOMPARE(m->elapsedSeconds(), 30);
    // The ring holds the last 30 s: about 1000 bytes a second.
    QVERIFY(m->rate() >= 950 && m->rate() <= 1000);
}

// Forty steps of 250 ms cover 10 s at 400 bytes a second, 4000 bytes in all. Two seconds therefore
// give 800, and 30 seconds give everything; asking for 100 is cut to the 30 s the ring holds.
void TstEnginePieces::meterLastSeconds()
{
    FakeClock c;
    auto m = BandwidthAnalyzer::create(c.us());
    for (int i = 0; i < 40; ++i) {
        m->addBytes(100);
        c.advanceMs(250);
    }
    m->addBytes(7); // the current slot is never counted
    QCOMPARE(m->bytesInLastSeconds(2), quint64(800));
    QCOMPARE(m->bytesInLastSeconds(30), quint64(4000));
    QCOMPARE(m->bytesInLastSeconds(100), m->bytesInLastSeconds(30));
}

// Calls a slot by name through the meta-object, which works for slots that are not public. The
// direct connection runs it before returning, so the caller can check the result on the next line.
// A failing QVERIFY leaves this helper alone: the test is marked as failed, but its function goes
// on.
static void invoke(QObject* o, const char* slot)
{
    QVERIFY(QMetaObject::invokeMethod(o, slot, Qt::DirectConnection));
}

// Feeds `rate` bytes per second for `seconds` seconds in 100 ms steps.
static void feed(Draxle::NetThrottle& t, FakeClock& c, qint64 rate, int seconds)
{
    // The clock moves after the bytes are added, so a feed that starts on a full second also ends
    // on one, with nothing yet in the new second. The division is whole: 100000 a second gives
    // 10000 per step.
    for (int i = 0; i < seconds * 10; ++i) {
        t.addBandwidth(rate / 10);
        c.advanceMs(100);
    }
}

void TstEnginePieces::throttleFirstMeasurement()
{
    FakeClock c;
    Draxle::NetThrottle t(c.ms(), nullptr);
    QSignalSpy spy(&t, &Draxle::NetThrottle::setBandwidth);
    QCOMPARE(t.state(), 3);
    t.registerClient();
    feed(t, c, 100000, 3);
    invoke(&t, "maxTimeout");
    QCOMPARE(t.state(), 0);
    // Only finished seconds are measured: the second just begun would pull
    // the target below the real rate.
    QCOMPARE(t.target(), 100000.0);
    QVERIFY(!spy.isEmpty());
    // The announced budget is 90 % of the target, here 90000 for a target of 100000.
    QCOMPARE(spy.last().at(0).toLongLong(), qint64(0.9 * t.target()));
}

void TstEnginePieces::throttleTwoClientsShare()
{
    FakeClock c;
    Draxle::NetThrottle t(c.ms(), nullptr);
    QSignalSpy spy(&t, &Draxle::NetThrottle::setBandwidth);
    t.registerClient();
    feed(t, c, 200000, 3);
    invoke(&t, "maxTimeout");
    // Registering must announce the new share by itself, as no timeout follows. With a target of
    // 200000, each of the two clients gets 0.9 * 200000 / 2 = 90000.
    t.registerClient();
    const double target = t.target();
    QCOMPARE(spy.last().at(0).toLongLong(), qint64(0.9 * target / 2));
}

// With a first target of 100000, a rate of 50000 is low. One reading leaves the target alone; a
// second one 4 s later moves it to somewhere from 30000 up to just under 75000, and the old target
// is stored for a later try.
void TstEnginePieces::throttleLowRateLowersTarget()
{
    FakeClock c;
    Draxle::NetThrottle t(c.ms(), nullptr);
    t.registerClient();
    feed(t, c, 100000, 3);
    invoke(&t, "maxTimeout");
    const double first = t.target();
    // Half the target: the first low reading starts the clock...
    feed(t, c, 50000, 3);
    invoke(&t, "recalculate");
    QCOMPARE(t.target(), first);
    // ... and more than 3 s later the target follows the rate.
    feed(t, c, 50000, 4);
    invoke(&t, "recalculate");
    QVERIFY(t.target() < 0.75 * first && t.target() >= 0.3 * first);
    QCOMPARE(t.storedTargets().size(), 1);
    QCOMPARE(t.state(), 0);
    // The interval timeout brings the earlier target back for a try.
    invoke(&t, "intervalTimeout");
    QCOMPARE(t.target(), first);
    QCOMPARE(t.state(), 2);
}

void TstEnginePieces::throttleSteadyRateKeepsTarget()
{
    FakeClock c;
    Draxle::NetThrottle t(c.ms(), nullptr);
    t.registerClient();
    feed(t, c, 100000, 3);
    invoke(&t, "maxTimeout");
    const double first = t.target();
    // The transfer keeps to its budget, 90 % of the target, for a while:
    // the target must not creep down.
    for (int i = 0; i < 4; ++i) {
        // Four rounds of 3 s give 12 s at 90000, far longer than the 3 s after which a low rate
        // lowers the target. Using up the budget must therefore not count as a low rate.
        feed(t, c, 90000, 3);
        invoke(&t, "recalculate");
    }
    QCOMPARE(t.target(), first);
    QVERIFY(t.storedTargets().isEmpty());
}

void TstEnginePieces::throttleVeryLowRateTriesStoredTarget()
{
    FakeClock c;
    Draxle::NetThrottle t(c.ms(), nullptr);
    t.registerClient();
    feed(t, c, 100000, 3);
    invoke(&t, "maxTimeout");
    // A tenth of the target: a single reading is enough to change the state, where half the target
    // needs a second, later one.
    feed(t, c, 10000, 3);
    invoke(&t, "recalculate");
    QCOMPARE(t.state(), 1);
    // No stored target: the second interval timeout returns to unlimited.
    invoke(&t, "intervalTimeout");
    QCOMPARE(t.state(), 3);
}

void TstEnginePieces::throttlePauseDropsBudget()
{
    FakeClock c;
    Draxle::NetThrottle t(c.ms(), nullptr);
    t.registerClient();
    feed(t, c, 100000, 3);
    invoke(&t, "maxTimeout");
    // Created after the first timeout, so the budget announced there is not in the count and the
    // pause must account for the one signal.
    QSignalSpy spy(&t, &Draxle::NetThrottle::setBandwidth);
    t.setPauseState(true);
    QCOMPARE(t.state(), 3);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.last().at(0).toLongLong(), qint64(-1));
    // Paused again while the max timer runs: no second announcement.
    t.setPauseState(false);
    QCOMPARE(spy.size(), 1);
}

void TstEnginePieces::throttleGapReturnsToUnlimited()
{
    FakeClock c;
    Draxle::NetThrottle t(c.ms(), nullptr);
    t.registerClient();
    feed(t, c, 100000, 3);
    invoke(&t, "maxTimeout");
    QCOMPARE(t.state(), 0);
    // The last step of feed() already moved the clock by 100 ms, so 3600 ms lie between the two
    // amounts. The return to state 3 comes from the next addBandwidth() call, with no timer slot
    // involved.
    c.advanceMs(3500);
    t.addBandwidth(10);
    QCOMPARE(t.state(), 3);
    QVERIFY(t.storedTargets().isEmpty());
}

// Starts a QCoreApplication, which gives timers an event loop and needs no display.
QTEST_GUILESS_MAIN(TstEnginePieces)
#include "tst_enginepieces.moc"
