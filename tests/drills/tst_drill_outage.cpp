// The service stops answering (SIGSTOP) while an upload and folder listings
// are asked for, and comes back (SIGCONT): within 10 s of its return the
// daemon's session status no longer says "bad connection", the listing asked
// for during the stop is answered and a new one is too, and the upload
// completes with its file stored once.
#include "drillrig.h"

#include "corvane/draxle/enums.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QtTest>

namespace P = Draxle::Protocol;

class TstDrillOutage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void backOnlineAfterOutage_data();
    void backOnlineAfterOutage();

private:
    // Takes the session alerts received so far; the status they end with.
    int sessionStatusNow();
    QByteArray askListing();

    DrillRig m_rig;
    int m_status = -1;
    int m_round = 0;
};

void TstDrillOutage::initTestCase()
{
    DrillRig::Options options;
    options.alertMask = 1 | 16 | 64; // session, batch status, per-file results
    QVERIFY2(m_rig.start(options), qPrintable(m_rig.lastError()));
    // Registering again brings the session status as it stands now.
    QVERIFY(!m_rig.client
                 ->request(corvane::MESSAGE_TYPE_REGISTER_ALERTS, P::encode(P::RegisterAlerts { options.alertMask }))
                 .isEmpty());
}

void TstDrillOutage::cleanup()
{
    // A row that failed midway leaves no frozen service to the next one.
    m_rig.service.resume();
}

void TstDrillOutage::cleanupTestCase()
{
    m_rig.stop();
}

int TstDrillOutage::sessionStatusNow()
{
    m_rig.client->settle(0);
    for (const DraxleClient::Message& m : m_rig.client->take(corvane::MESSAGE_TYPE_SESSION_ALERT)) {
        P::SessionAlert alert;
        if (P::decode(m.payload, alert))
            m_status = alert.status;
    }
    return m_status;
}

QByteArray TstDrillOutage::askListing()
{
    return m_rig.client->request(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML,
                                 P::encode(P::FolderListInfoXml { QByteArray("myfiles"), 1 }));
}

void TstDrillOutage::backOnlineAfterOutage_data()
{
    QTest::addColumn<int>("stoppedMs");
    QTest::addColumn<bool>("resumeOnBadConnection");
    QTest::newRow("stopped 10 s") << 10000 << false;
    QTest::newRow("stopped 20 s") << 20000 << false;
    QTest::newRow("stopped 40 s") << 40000 << false;
    // The upload's probe gives up after its 15 s; the service returns before
    // the next probe, and the call the upload made before it is answered first.
    QTest::newRow("back 0.5 s after bad connection shows") << 0 << true;
}

void TstDrillOutage::backOnlineAfterOutage()
{
    QFETCH(int, stoppedMs);
    QFETCH(bool, resumeOnBadConnection);
    const QString round = QStringLiteral("outage%1").arg(++m_round);
    const QByteArray batchId = round.toLatin1();

    // Online to begin with: the daemon has a session and reached the service.
    QTRY_COMPARE_WITH_TIMEOUT(sessionStatusNow(), 0, 60000);
    const QString folder = m_rig.createFolder(round);
    QVERIFY(!folder.isEmpty());
    const QString path = m_rig.makeFile(round + QStringLiteral("/note.bin"), 300 * 1024, m_round);
    QVERIFY(!path.isEmpty());

    QVERIFY(m_rig.service.pause());
    QElapsedTimer stopped;
    stopped.start();
    m_rig.client->settle(1000);
    // A listing asked for early in the outage, as a folder dialog opened then.
    const QByteArray waitedListing = askListing();
    QVERIFY(!waitedListing.isEmpty());
    QVERIFY(m_rig.sendBatch(batchId, { path }, folder.toLatin1()));

    // Listings keep being asked for while the service is gone.
    QElapsedTimer sinceListing;
    sinceListing.start();
    QDeadlineTimer giveUp(resumeOnBadConnection ? 60000 : stoppedMs + 1000);
    while (!giveUp.hasExpired()) {
        if (!resumeOnBadConnection && stopped.elapsed() >= stoppedMs)
            break;
        if (resumeOnBadConnection && (sessionStatusNow() & Draxle::DRAXLE_STATUS_BAD_CONNECTION)) {
            m_rig.client->settle(500);
            break;
        }
        if (sinceListing.elapsed() >= 4000) {
            QVERIFY(!askListing().isEmpty());
            sinceListing.restart();
        }
        m_rig.client->settle(50);
    }
    if (resumeOnBadConnection)
        QVERIFY2(!giveUp.hasExpired(), "bad connection never showed while the service was stopped");
    QVERIFY(m_rig.service.resume());
    QDeadlineTimer backWithin(10000);
    const qint64 wasStoppedMs = stopped.elapsed();

    // The listing still waited for is answered once the service is back,
    // not dropped because the service could not be reached when it came.
    DraxleClient::Message listed;
    QVERIFY2(m_rig.client->waitFor(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE, &listed,
                                   int(qMax<qint64>(1, backWithin.remainingTime())), waitedListing),
             qPrintable(QStringLiteral("a listing asked for during a stop of %1 ms was not answered within 10 s")
                            .arg(wasStoppedMs)));
    P::XmlResponse listedXml;
    QVERIFY(P::decode(listed.payload, listedXml));
    QCOMPARE(listedXml.httpResponseCode, 200);

    QTRY_VERIFY2_WITH_TIMEOUT(
        (sessionStatusNow() & Draxle::DRAXLE_STATUS_BAD_CONNECTION) == 0,
        qPrintable(
            QStringLiteral("still offline 10 s after a stop of %1 ms: status %2").arg(wasStoppedMs).arg(m_status)),
        int(qMax<qint64>(1, backWithin.remainingTime())));

    P::BatchUploadComplete done;
    QVERIFY2(
        m_rig.waitComplete(batchId, &done, int(qMax<qint64>(1, backWithin.remainingTime()))),
        qPrintable(QStringLiteral("no completion 10 s after a stop of %1 ms\n").arg(wasStoppedMs) + m_rig.diagnosis()));
    QCOMPARE(done.totalFilesUploaded, 1);
    QCOMPARE(done.totalFilesFailed, 0);
    DRILL_ARRIVED_ONCE(m_rig, folder, (QMap<QString, QString> { { QStringLiteral("note.bin"), path } }));

    // A folder listing is answered again (no "feature unavailable").
    const QByteArray listing = askListing();
    DraxleClient::Message answer;
    QVERIFY(m_rig.client->waitFor(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE, &answer, 10000, listing));
    QVERIFY(m_rig.daemonAnswersPing());
}

QTEST_GUILESS_MAIN(TstDrillOutage)
#include "tst_drill_outage.moc"
