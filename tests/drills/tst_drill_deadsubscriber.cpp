// A subscriber standing in for the status panel (its own named queue, every
// alert) is killed with SIGKILL while a batch streams alerts to it, and its
// queue stays behind full: the daemon's other clients keep getting answers
// within a second, and the batch completes with every file stored once.
#include "drillrig.h"

#include "corvane/ipc/communication.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <cstdio>

namespace P = Draxle::Protocol;

namespace {

const char* const PanelVariable = "QV_DRILL_STATUS_PANEL";

// The stand-in status panel: registers for every alert on the panel's queue
// and prints the type of each message it gets.
int runPanel(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DraxleClient panel(corvane::Communication::instance(corvane::LISTENER_OLVEX));
    QObject::connect(panel.channel(), &corvane::Communication::receivedMessage, &app,
                     [](corvane::message_type_t type, QByteArray, corvane::receivers_t, QByteArray, QByteArray) {
                         std::printf("%d\n", int(type));
                         std::fflush(stdout);
                     });
    panel.request(corvane::MESSAGE_TYPE_REGISTER_ALERTS, P::encode(P::RegisterAlerts { 127 }));
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

} // namespace

class TstDrillDeadSubscriber : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_rig.start(), qPrintable(m_rig.lastError())); }
    void cleanupTestCase() { m_rig.stop(); }
    void killedPanelDoesNotStallOthers();

private:
    DrillRig m_rig;
};

void TstDrillDeadSubscriber::killedPanelDoesNotStallOthers()
{
    const QString folder = m_rig.createFolder(QStringLiteral("panel"));
    QVERIFY(!folder.isEmpty());
    QMap<QString, QString> expected;
    QStringList paths;
    for (int i = 0; i < 150; ++i) {
        const QString name = QStringLiteral("p%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        const QString path = m_rig.makeFile(QStringLiteral("panel/") + name, 300 + i, i);
        QVERIFY(!path.isEmpty());
        expected.insert(name, path);
        paths << path;
    }

    QProcess panel;
    QProcessEnvironment env = m_rig.service.env();
    env.insert(QString::fromLatin1(PanelVariable), QStringLiteral("1"));
    panel.setProcessEnvironment(env);
    panel.start(QCoreApplication::applicationFilePath(), QStringList());
    QByteArray seen;
    QDeadlineTimer ready(10000);
    while (!seen.contains("ready\n") && !ready.hasExpired() && panel.state() != QProcess::NotRunning) {
        panel.waitForReadyRead(100);
        seen += panel.readAllStandardOutput();
    }
    QVERIFY2(seen.contains("ready\n"), seen.constData());

    // Slow content uploads keep the batch, and its alerts, going for a while.
    QVERIFY(m_rig.service.knob(QStringLiteral("delay"), QStringLiteral("/api/lib/upload:60")));
    QVERIFY(m_rig.sendBatch("panel001", paths, folder.toLatin1()));
    QDeadlineTimer streaming(30000);
    while (seen.count("\n121\n") < 3 && !streaming.hasExpired()) {
        panel.waitForReadyRead(100);
        seen += panel.readAllStandardOutput();
    }
    QVERIFY2(seen.count("\n121\n") >= 3, seen.right(400).constData());
    panel.kill();
    panel.waitForFinished();

    // Answers to another client, each within a second, while the batch goes on.
    QElapsedTimer round;
    qint64 slowest = 0;
    int asked = 0;
    P::BatchUploadComplete done;
    bool complete = false;
    for (; asked < 40; ++asked) {
        round.start();
        const QByteArray id
            = m_rig.client->request(corvane::MESSAGE_TYPE_SET_UPLOAD_SLOTS, P::encode(P::SetUploadSlots { 4 }));
        QVERIFY(!id.isEmpty());
        DraxleClient::Message m;
        QVERIFY2(m_rig.client->waitFor(corvane::MESSAGE_TYPE_SET_UPLOAD_SLOTS_RESPONSE, &m, 1000, id),
                 qPrintable(QStringLiteral("no answer within a second to request %1").arg(asked)));
        QVERIFY(m_rig.daemonAnswersPing(1000));
        slowest = qMax(slowest, round.elapsed());
        for (const DraxleClient::Message& c : m_rig.client->inbox()) {
            if (c.type == corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE && P::decode(c.payload, done)
                && done.batchId == "panel001")
                complete = true;
        }
        if (complete)
            break;
        QTest::qWait(150);
    }
    qInfo("%d requests answered while the batch ran, slowest %lld ms", asked + 1, slowest);
    QVERIFY2(m_rig.waitComplete("panel001", &done, 120000), qPrintable(m_rig.diagnosis()));
    QCOMPARE(done.totalFilesFailed, 0);
    QCOMPARE(done.totalFilesUploaded, int(paths.size()));
    DRILL_ARRIVED_ONCE(m_rig, folder, expected);
    QVERIFY(m_rig.daemonAnswersPing(1000));
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(PanelVariable))
        return runPanel(argc, argv);
    QCoreApplication app(argc, argv);
    TstDrillDeadSubscriber test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_drill_deadsubscriber.moc"
