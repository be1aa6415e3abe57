// The service refuses every connection for 20 seconds, then accepts again: a
// batch sent during the refusal completes with every file stored exactly once.
#include "drillrig.h"

#include <QElapsedTimer>
#include <QtTest>

namespace P = Draxle::Protocol;

class TstDrillRefused : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_rig.start(), qPrintable(m_rig.lastError())); }
    void cleanupTestCase() { m_rig.stop(); }
    void refusedThenAccepted();

private:
    DrillRig m_rig;
};

void TstDrillRefused::refusedThenAccepted()
{
    const QString folder = m_rig.createFolder(QStringLiteral("refused"));
    QVERIFY(!folder.isEmpty());
    QMap<QString, QString> expected;
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("r%1.dat").arg(i);
        // Small ones go straight up, larger ones by hash first.
        const QString path = m_rig.makeFile(QStringLiteral("refused/") + name, i % 2 ? 700 : 90000 + i, i);
        QVERIFY(!path.isEmpty());
        expected.insert(name, path);
        paths << path;
    }
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_rig.service.knob(QStringLiteral("refuse_connections_s"), QStringLiteral("20")));
    QVERIFY(m_rig.sendBatch("refused1", paths, folder.toLatin1()));

    // Nothing can arrive during the refusal, and the daemon keeps answering.
    QTest::qWait(3000);
    QVERIFY(m_rig.daemonAnswersPing(1000));

    P::BatchUploadComplete done;
    QVERIFY2(m_rig.waitComplete("refused1", &done, 120000), qPrintable(m_rig.diagnosis()));
    QVERIFY2(clock.elapsed() >= 19000, "the refusal did not hold");
    qInfo("batch complete %.1f s after the refusal began", clock.elapsed() / 1000.0);
    QCOMPARE(done.totalFilesFailed, 0);
    QCOMPARE(done.totalFilesUploaded, int(paths.size()));
    DRILL_ARRIVED_ONCE(m_rig, folder, expected);
    QVERIFY(m_rig.daemonAnswersPing());
}

QTEST_GUILESS_MAIN(TstDrillRefused)
#include "tst_drill_refused.moc"
