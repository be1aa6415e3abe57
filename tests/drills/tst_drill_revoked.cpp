// The session token is revoked in the middle of a batch: the daemon gets a new
// one and the batch completes with every file stored exactly once.
#include "drillrig.h"

#include <QtTest>

namespace P = Draxle::Protocol;

// One batch runs through a rig that Qt Test starts before the drill and stops after it. The drill
// watches the service's state to place the revocation between the first stored file and the last,
// then checks the completion message, the stored files and the token list.
class TstDrillRevoked : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_rig.start(), qPrintable(m_rig.lastError())); }
    void cleanupTestCase() { m_rig.stop(); }
    void tokenRevokedMidBatch();

private:
    DrillRig m_rig;
};

void TstDrillRevoked::tokenRevokedMidBatch()
{
    const QString folder = m_rig.createFolder(QStringLiteral("revoked"));
    QVERIFY(!folder.isEmpty());
    QMap<QString, QString> expected;
    QStringList paths;
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("v%1.bin").arg(i);
        // Indexes 0, 3, 6 and 9 give 600 bytes; the other six give just over 200 KiB, such as
        // 204801 for i = 1.
        const QString path = m_rig.makeFile(QStringLiteral("revoked/") + name, i % 3 ? 200 * 1024 + i : 600, i);
        QVERIFY(!path.isEmpty());
        expected.insert(name, path);
        paths << path;
    }
    // Slowed uploads leave time to see the batch partly stored; this must be set before the batch
    // is sent.
    QVERIFY(m_rig.service.knob(QStringLiteral("delay"), QStringLiteral("/api/lib/upload:500")));
    QVERIFY(m_rig.sendBatch("revoked1", paths, folder.toLatin1()));

    QDeadlineTimer firstArrival(30000);
    int arrived = 0;
    while (arrived == 0 && !firstArrival.hasExpired()) {
        arrived = ServiceState(m_rig.service.state()).filesIn(folder).size();
        if (arrived == 0)
            QTest::qWait(30);
    }
    QVERIFY2(arrived > 0, qPrintable(m_rig.diagnosis()));
    // With all 10 files stored, the revocation would interrupt nothing and the later checks would
    // prove nothing.
    QVERIFY2(arrived < paths.size(), "the batch ended before the token could be revoked");
    QVERIFY(m_rig.service.knob(QStringLiteral("revoke_tokens"), QStringLiteral("all")));

    P::BatchUploadComplete done;
    QVERIFY2(m_rig.waitComplete("revoked1", &done, 120000), qPrintable(m_rig.diagnosis()));
    QCOMPARE(done.totalFilesFailed, 0);
    QCOMPARE(done.totalFilesUploaded, int(paths.size()));
    DRILL_ARRIVED_ONCE(m_rig, folder, expected);

    // The rest of the batch went up under a token issued after the revocation.
    const ServiceState state(m_rig.service.state());
    int live = 0;
    // Every token was revoked above, so one still marked "0" was issued since. Login tokens are
    // left out: a new login alone does not pass.
    for (const QMap<QString, QString>& t : state.tokens)
        live += t.value(QStringLiteral("revoked")) == QLatin1String("0")
                && t.value(QStringLiteral("kind")) != QLatin1String("login")
            ? 1
            : 0;
    QVERIFY2(live >= 1, qPrintable(m_rig.service.state()));
    QVERIFY(m_rig.daemonAnswersPing());
}

QTEST_GUILESS_MAIN(TstDrillRevoked)
#include "tst_drill_revoked.moc"
