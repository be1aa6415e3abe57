// A batch of 10,000 small files (one folder handed over as one item) completes
// with every file stored exactly once in the folder the daemon made for it.
#include "drillrig.h"

#include <QElapsedTimer>
#include <QtTest>

namespace P = Draxle::Protocol;

class TstDrillBigBatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        DrillRig::Options o;
        o.alertMask = 16; // batch alerts only: 30,000 file alerts would only slow this client
        QVERIFY2(m_rig.start(o), qPrintable(m_rig.lastError()));
    }
    void cleanupTestCase() { m_rig.stop(); }
    void tenThousandSmallFiles();

private:
    DrillRig m_rig;
};

void TstDrillBigBatch::tenThousandSmallFiles()
{
    const int count = 10000;
    QMap<QString, QString> expected;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0'));
        const QString path = m_rig.makeFile(QStringLiteral("many/") + name, 20 + i % 200, i);
        QVERIFY(!path.isEmpty());
        expected.insert(name, path);
    }
    const QString target = m_rig.createFolder(QStringLiteral("big batch"));
    QVERIFY(!target.isEmpty());

    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_rig.sendBatch("many0001", { m_rig.files.filePath(QStringLiteral("many")) }, target.toLatin1()));
    P::BatchUploadComplete done;
    QVERIFY2(m_rig.waitComplete("many0001", &done, 540000), qPrintable(m_rig.diagnosis()));
    qInfo("10,000 files uploaded in %.1f s", clock.elapsed() / 1000.0);
    QCOMPARE(done.totalFilesFailed, 0);
    QCOMPARE(done.totalFilesUploaded, count);
    QCOMPARE(done.uploadDataList.size(), count);

    const ServiceState state(m_rig.service.state());
    // The daemon places the folder it makes by its own folder list (which a
    // folder made behind its back is not in): wherever it is, there is one.
    QStringList made;
    for (const ServiceState::Folder& f : state.folders) {
        if (f.name == QLatin1String("many"))
            made << f.key;
    }
    QVERIFY2(made.size() == 1, qPrintable(made.join(QStringLiteral(", "))));
    const QString folder = made.first();
    DRILL_ARRIVED_ONCE(m_rig, folder, expected);
    QVERIFY(m_rig.daemonAnswersPing());
}

QTEST_GUILESS_MAIN(TstDrillBigBatch)
#include "tst_drill_bigbatch.moc"
