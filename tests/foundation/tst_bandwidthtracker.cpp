/*
 * Checks how reported byte counts are gathered into one-second buckets, how the estimate and peak
 * follow from them, and how the peak survives between runs. Most cases use a subclass whose clock
 * moves only when the test advances it, so bucket edges can be hit to the millisecond. A tracker
 * takes its starting peak from the settings, which is why the settings file is removed before each
 * test.
 */
#include "corvane/client/bandwidthtracker.h"
#include "corvane/settings/registry.h"

#include <QFile>
#include <QtTest>

namespace {

// A tracker on a clock the test moves.
class ClockedTracker : public corvane::BandwidthTracker {
public:
    qint64 now = 5000000;
    void advance(qint64 ms) { now += ms; }

protected:
    qint64 nowMs() const override { return now; }
};

} // namespace

class TestBandwidthTracker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(corvane::registry::settingsFilePath()); }

    void negativeIgnored()
    {
        ClockedTracker t;
        t.addBandwidth(-500);
        QVERIFY(t.buckets().isEmpty());
        QVERIFY(!t.hasBucketStart());
        QCOMPARE(t.estimate(), qint64(0));
    }

    void bucketsPerSecond()
    {
        ClockedTracker t;
        t.addBandwidth(1000);
        t.advance(200);
        t.addBandwidth(1000);
        t.advance(400);
        t.addBandwidth(1000);
        QCOMPARE(t.buckets(), QList<qint64>({ 3000 }));
        t.advance(800); // 1.4 s after the first report
        t.addBandwidth(1000);
        QCOMPARE(t.buckets(), QList<qint64>({ 3000, 1000 }));
        t.advance(999); // still within a second of the second bucket's start
        t.addBandwidth(5);
        // The reports came at 0, 200, 600, 1400 and 2399 ms. On a fixed grid the last would open a
        // third bucket, but a bucket starts at the report that opens it, so the second runs from
        // 1400 to 2399.
        QCOMPARE(t.buckets(), QList<qint64>({ 3000, 1005 }));
    }

    // The 9000 and 120 later reports make 121 buckets, one more than is kept. The oldest drops out
    // of the list and its total becomes the peak.
    void oldestBucketBecomesPeak()
    {
        ClockedTracker t;
        t.addBandwidth(9000);
        for (int i = 0; i < 120; ++i) {
            t.advance(1100);
            t.addBandwidth(10);
        }
        QCOMPARE(t.buckets().size(), 120);
        QCOMPARE(t.peak(), qint64(9000));
        t.advance(1100);
        t.addBandwidth(10);
        QCOMPARE(t.peak(), qint64(9000)); // 10 is not larger
    }

    // A gap of 120000 ms discards the old buckets, while 119999 ms keeps them. The shorter gap
    // adds no empty buckets in between.
    void longPauseStartsAgain()
    {
        ClockedTracker t;
        t.addBandwidth(100);
        t.advance(1000);
        t.addBandwidth(200);
        t.advance(120000);
        t.addBandwidth(300);
        QCOMPARE(t.buckets(), QList<qint64>({ 300 }));
        t.advance(119999);
        t.addBandwidth(1);
        QCOMPARE(t.buckets(), QList<qint64>({ 300, 1 }));
    }

    void estimate()
    {
        corvane::registry().set_bandwidth_est(500);
        ClockedTracker t;
        QCOMPARE(t.peak(), qint64(500));
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                t.advance(1000);
            t.addBandwidth(3000);
        }
        // Four buckets of 3000 give the 12000, and the expected result is 36000 / 120 = 300.
        QCOMPARE(t.estimate(), qint64((12000 + 24000) / 120));
        t.reset();
        QVERIFY(t.buckets().isEmpty());
        QVERIFY(t.hasBucketStart());
    }

    // One tracker's lifetime turns a stored 1000 into 950, a loss of 5 percent. Text that is not a
    // number counts as 0. The inner scopes end the tracker before the setting is read back.
    void peakFadesPerRun()
    {
        corvane::registry().set_bandwidth_est(1000);
        {
            ClockedTracker t;
        }
        QCOMPARE(corvane::registry().get_bandwidth_est(), qint64(950));
        corvane::registry().setStoredText(corvane::registry::KEY_BANDWIDTH_EST, QStringLiteral("junk"));
        {
            ClockedTracker t;
            QCOMPARE(t.peak(), qint64(0));
        }
        QCOMPARE(corvane::registry().get_bandwidth_est(), qint64(0));
    }

    // The real clock is monotonic: a tracker works without any clock of day.
    void realClock()
    {
        corvane::BandwidthTracker t;
        t.addBandwidth(1200);
        t.addBandwidth(1200);
        QCOMPARE(t.buckets(), QList<qint64>({ 2400 }));
        QCOMPARE(t.estimate(), qint64(2400 / 120));
    }
};

QTEST_GUILESS_MAIN(TestBandwidthTracker)
#include "tst_bandwidthtracker.moc"
