// Leaks: the daemon's resident memory after 50 batches of 100 files stays
// within a small bound of its memory after the first 5. Both figures are
// printed. Each batch holds small files (sent directly) and larger ones (by
// hash first, then sent), all with fresh content, each batch into its own folder, and each checked
// stored once.
#include "drillrig.h"

#include <QElapsedTimer>
#include <QtTest>

namespace P = Draxle::Protocol;

class TstDrillLeaks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_rig.start(), qPrintable(m_rig.lastError())); }
    void cleanupTestCase() { m_rig.stop(); }
    void memoryFlatOverFiftyBatches();

private:
    DrillRig m_rig;
};

void TstDrillLeaks::memoryFlatOverFiftyBatches()
{
    // Growth allowed between batch 5 and batch 50: allocator slack, not
    // 45 x 100 files' worth of records.
    const qint64 boundKiB = 1024;
    qint64 afterFive = 0;
    QElapsedTimer clock;
    clock.start();
    for (int b = 0; b < 50; ++b) {
        const QString dir = QStringLiteral("b%1/").arg(b, 2, 10, QLatin1Char('0'));
        const QString folder = m_rig.createFolder(QStringLiteral("leaks ") + dir.chopped(1));
        QVERIFY(!folder.isEmpty());
        QMap<QString, QString> expected;
        QStringList paths;
        for (int i = 0; i < 100; ++i) {
            const QString name = QStringLiteral("b%1-%2.dat").arg(b).arg(i, 3, 10, QLatin1Char('0'));
            const QString path = m_rig.makeFile(dir + name, i % 10 == 0 ? 3000 + i : 100 + i, b * 1000 + i);
            QVERIFY(!path.isEmpty());
            expected.insert(name, path);
            paths << path;
        }
        const QByteArray batchId = "leak" + QByteArray::number(b).rightJustified(4, '0');
        QVERIFY(m_rig.sendBatch(batchId, paths, folder.toLatin1()));
        P::BatchUploadComplete done;
        QVERIFY2(m_rig.waitComplete(batchId, &done, 60000), qPrintable(m_rig.diagnosis()));
        QCOMPARE(done.totalFilesUploaded, 100);
        m_rig.client->clear();
        DRILL_ARRIVED_ONCE(m_rig, folder, expected);
        if (b == 4)
            afterFive = m_rig.daemonRssKiB();
        QVERIFY(QDir(m_rig.files.filePath(dir)).removeRecursively());
    }
    const qint64 afterFifty = m_rig.daemonRssKiB();
    qInfo("daemon VmRSS after 5 batches: %lld KiB, after 50 batches: %lld KiB (growth %lld KiB, bound %lld KiB); "
          "50 batches in %.1f s",
          afterFive, afterFifty, afterFifty - afterFive, boundKiB, clock.elapsed() / 1000.0);
    QVERIFY(afterFive > 0);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' own bookkeeping (freed-memory quarantine) grows the
    // figure; LeakSanitizer watches the daemon there instead.
    qInfo("memory bound not applied under a sanitizer");
#else
    QVERIFY2(afterFifty - afterFive <= boundKiB, "the daemon's memory grows with every batch");
#endif
    QCOMPARE(ServiceState(m_rig.service.state()).files.size(), 5000);
    QVERIFY(m_rig.daemonAnswersPing());
}

QTEST_GUILESS_MAIN(TstDrillLeaks)
#include "tst_drill_leaks.moc"
