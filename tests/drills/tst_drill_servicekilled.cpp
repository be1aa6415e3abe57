// The service is killed (SIGKILL) while content uploads are in flight and
// started again: the batch completes with every file stored exactly once.
#include "drillrig.h"

#include <QtTest>

namespace P = Draxle::Protocol;

class TstDrillServiceKilled : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_rig.start(), qPrintable(m_rig.lastError())); }
    void cleanupTestCase() { m_rig.stop(); }
    void killedMidTransferAndRestarted();

private:
    DrillRig m_rig;
};

void TstDrillServiceKilled::killedMidTransferAndRestarted()
{
    const QString folder = m_rig.createFolder(QStringLiteral("killed"));
    QVERIFY(!folder.isEmpty());
    QMap<QString, QString> expected;
    QStringList paths;
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("part%1.bin").arg(i);
        const QString path = m_rig.makeFile(QStringLiteral("killed/") + name, 300 * 1024 + i, i);
        QVERIFY(!path.isEmpty());
        expected.insert(name, path);
        paths << path;
    }
    // Uploads held open at the service, so the kill finds several in flight.
    QVERIFY(m_rig.service.knob(QStringLiteral("delay"), QStringLiteral("/api/lib/upload:700")));
    QVERIFY(m_rig.sendBatch("killed01", paths, folder.toLatin1()));

    QDeadlineTimer firstArrival(30000);
    int arrived = 0;
    while (arrived == 0 && !firstArrival.hasExpired()) {
        arrived = ServiceState(m_rig.service.state()).filesIn(folder).size();
        if (arrived == 0)
            QTest::qWait(50);
    }
    QVERIFY2(arrived > 0, qPrintable(m_rig.diagnosis()));
    QVERIFY2(arrived < paths.size(), "the batch ended before the service could be killed");
    m_rig.service.kill();
    // The daemon meets refused connections for a while.
    QTest::qWait(1500);
    QVERIFY(m_rig.daemonAnswersPing());
    QVERIFY(m_rig.service.restart());

    P::BatchUploadComplete done;
    QVERIFY2(m_rig.waitComplete("killed01", &done, 120000), qPrintable(m_rig.diagnosis()));
    QCOMPARE(done.totalFilesFailed, 0);
    QCOMPARE(done.totalFilesUploaded, int(paths.size()));
    DRILL_ARRIVED_ONCE(m_rig, folder, expected);
    QVERIFY(m_rig.daemonAnswersPing());
}

QTEST_GUILESS_MAIN(TstDrillServiceKilled)
#include "tst_drill_servicekilled.moc"
