// A 4 GiB sparse file uploads whole: the daemon streams it (its memory stays
// small while it sends) and the service stores it once with the right size
// and content.
#include "drillrig.h"

#include <QElapsedTimer>
#include <QtTest>

namespace P = Draxle::Protocol;

class TstDrillSparse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        DrillRig::Options o;
        o.maxUpload = qint64(8) << 30;
        QVERIFY2(m_rig.start(o), qPrintable(m_rig.lastError()));
    }
    void cleanupTestCase() { m_rig.stop(); }
    void fourGibSparseFile();

private:
    DrillRig m_rig;
};

void TstDrillSparse::fourGibSparseFile()
{
    const qint64 size = qint64(4) << 30;
    const QString path = m_rig.files.filePath(QStringLiteral("sparse.img"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("head of a sparse file") > 0); // not only zeros
        QVERIFY(f.resize(size));
    }
    const QString folder = m_rig.createFolder(QStringLiteral("sparse"));
    QVERIFY(!folder.isEmpty());

    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_rig.sendBatch("sparse01", { path }, folder.toLatin1()));
    P::BatchUploadComplete done;
    qint64 peakKiB = 0;
    bool complete = false;
    QDeadlineTimer deadline(400000);
    while (!complete && !deadline.hasExpired()) {
        peakKiB = qMax(peakKiB, m_rig.daemonRssKiB());
        DraxleClient::Message m;
        if (m_rig.client->waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, &m, 500))
            complete = P::decode(m.payload, done) && done.batchId == "sparse01";
    }
    QVERIFY2(complete, qPrintable(m_rig.diagnosis()));
    qInfo("4 GiB uploaded in %.1f s; daemon VmRSS peak %lld KiB", clock.elapsed() / 1000.0, peakKiB);
    QCOMPARE(done.totalFilesFailed, 0);
    QCOMPARE(done.totalFilesUploaded, 1);
    QVERIFY2(peakKiB < 256 * 1024, "the daemon holds the file in memory");

    // Stored once, whole; the service's hash of what it received is compared
    // with this file's (hashing 4 GiB here takes a few seconds).
    DRILL_ARRIVED_ONCE(m_rig, folder, (QMap<QString, QString> { { QStringLiteral("sparse.img"), path } }));
    QVERIFY(m_rig.daemonAnswersPing());
}

QTEST_GUILESS_MAIN(TstDrillSparse)
#include "tst_drill_sparse.moc"
