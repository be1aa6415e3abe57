// Files that change while their batch waits behind another one, after they
// were admitted and hashed: one is deleted, one is truncated. The deleted one
// ends with its open error, the truncated one with "size changed" (never
// stored with a stale size or content); the rest of both batches is stored
// exactly once.
#include "drillrig.h"

#include <QtTest>

namespace P = Draxle::Protocol;

class TstDrillVanishing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_rig.start(), qPrintable(m_rig.lastError())); }
    void cleanupTestCase() { m_rig.stop(); }
    void deletedAndTruncatedWhileWaiting_data();
    void deletedAndTruncatedWhileWaiting();

private:
    // Waits until every file of the batch was admitted (the batch's start alert).
    bool waitAdmitted(const QByteArray& batchId, int files, int timeoutMs);
    DrillRig m_rig;
};

bool TstDrillVanishing::waitAdmitted(const QByteArray& batchId, int files, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        DraxleClient::Message m;
        if (!m_rig.client->waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD_START, &m,
                                   int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        P::BatchUploadStart start;
        if (P::decode(m.payload, start) && start.batchId == batchId)
            return start.totalFilesInBatch == files;
    }
    return false;
}

void TstDrillVanishing::deletedAndTruncatedWhileWaiting_data()
{
    // Small files go up directly, larger ones by hash first: both paths.
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("truncatedTo");
    QTest::newRow("direct") << 1000 << 300;
    QTest::newRow("by hash") << 60000 << 5000;
}

void TstDrillVanishing::deletedAndTruncatedWhileWaiting()
{
    QFETCH(int, size);
    QFETCH(int, truncatedTo);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' '));
    const QString folder = m_rig.createFolder(QStringLiteral("vanishing-") + tag);
    QVERIFY(!folder.isEmpty());

    // Contents differ from row to row: content the service already holds
    // would go up by hash at once, and nothing would wait.
    const int seed = size;
    // The first batch holds the upload queue for a few seconds.
    const QString front = m_rig.makeFile(tag + QStringLiteral("/front.bin"), 2 * 1024 * 1024, seed + 1);
    QVERIFY(m_rig.service.knob(QStringLiteral("delay"), QStringLiteral("/api/lib/upload:3000")));
    const QByteArray frontBatch = "front" + tag.left(3).toLatin1();
    const QByteArray waitingBatch = "wait" + tag.left(4).toLatin1();
    QVERIFY(m_rig.sendBatch(frontBatch, { front }, folder.toLatin1()));

    const QString keep = m_rig.makeFile(tag + QStringLiteral("/keep.dat"), size, seed + 2);
    const QString gone = m_rig.makeFile(tag + QStringLiteral("/gone.dat"), size, seed + 3);
    const QString shortened = m_rig.makeFile(tag + QStringLiteral("/short.dat"), size, seed + 4);
    QVERIFY(m_rig.sendBatch(waitingBatch, { keep, gone, shortened }, folder.toLatin1()));
    QVERIFY2(waitAdmitted(waitingBatch, 3, 20000), qPrintable(m_rig.diagnosis()));
    // Admitted and hashed (small files: moments), waiting behind the front batch.
    m_rig.client->settle(500);

    QVERIFY(QFile::remove(gone));
    QVERIFY(QFile::resize(shortened, truncatedTo));

    P::BatchUploadComplete done;
    QVERIFY2(m_rig.waitComplete(frontBatch, &done, 60000), qPrintable(m_rig.diagnosis()));
    QCOMPARE(done.totalFilesUploaded, 1);
    QVERIFY2(m_rig.waitComplete(waitingBatch, &done, 60000), qPrintable(m_rig.diagnosis()));
    const QMap<QString, int> results = DrillRig::resultsByName(done);
    QCOMPARE(results.size(), 3);
    QCOMPARE(results.value(QStringLiteral("keep.dat"), -1), 0);
    const int goneCode = results.value(QStringLiteral("gone.dat"), -1);
    QVERIFY2(goneCode == Draxle::UPLOAD_ERROR_PERMISSIONS || goneCode == Draxle::UPLOAD_ERROR_BAD_FILE
                 || goneCode == Draxle::UPLOAD_ERROR_UNKNOWN_OPEN_PROBLEM,
             qPrintable(QString::number(goneCode) + QLatin1Char('\n') + m_rig.diagnosis()));
    const int shortCode = results.value(QStringLiteral("short.dat"), -1);
    QCOMPARE(shortCode, int(Draxle::UPLOAD_ERROR_FILESIZE_CHANGED));
    QCOMPARE(done.totalFilesUploaded, 1);
    QCOMPARE(done.totalFilesFailed, 2);

    const QMap<QString, QString> expected { { QStringLiteral("front.bin"), front },
                                            { QStringLiteral("keep.dat"), keep } };
    DRILL_ARRIVED_ONCE(m_rig, folder, expected);
    QVERIFY(m_rig.service.knob(QStringLiteral("delay"), QStringLiteral("/api/lib/upload:0")));
    QVERIFY(m_rig.daemonAnswersPing());
}

QTEST_GUILESS_MAIN(TstDrillVanishing)
#include "tst_drill_vanishing.moc"
