// Alert subscriptions of a real qv_draxle: the immediate answers to a
// registration, filtering by mask, a registration replacing the mask, and a
// subscriber that dies mid-stream without holding up the others.

#include "daemontestutil.h"
#include "draxleclient.h"
#include "draxleprocess.h"
#include "refservice.h"
#include "stopqueuereader.h"

#include "corvane/ipc/communication.h"
#include "corvane/ipc/ipcqueue.h"

#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>

using namespace daemontest;
namespace P = Draxle::Protocol;

namespace {

// The subscriber helper: this program started again with the variable set
// registers with that mask and prints every message as "<type> <hex payload>".
const char* const SubscriberVariable = "QV_DRAXLE_TEST_SUBSCRIBER";

int runSubscriber(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DraxleClient client;
    QObject::connect(
        client.channel(), &corvane::Communication::receivedMessage, &app,
        [](corvane::message_type_t type, QByteArray, corvane::receivers_t, QByteArray, QByteArray payload) {
            std::printf("%d %s\n", int(type), payload.toHex().constData());
            std::fflush(stdout);
        });
    const int mask = qEnvironmentVariableIntValue(SubscriberVariable);
    client.request(corvane::MESSAGE_TYPE_REGISTER_ALERTS, P::encode(P::RegisterAlerts { mask }));
    std::printf("ready %s\n", client.queueName().constData());
    std::fflush(stdout);
    return app.exec();
}

} // namespace

class TestDraxleAlerts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void immediateAnswers_data();
    void immediateAnswers();
    void pauseAndResume();
    void maskFiltering();
    void reRegistrationReplacesMask();
    void deadSubscriberDoesNotStall();
    void stalledSubscriberKeepsEverything();

private:
    void registerMask(int mask);
    void setPaused(bool paused);
    std::unique_ptr<QProcess> startSubscriber(int mask);
    static QList<QByteArray> linesOf(QProcess& process, int type);
    // Kills the helper; its queue, which a killed process leaves behind, is
    // removed when the test ends.
    void killSubscriber(QProcess& process, const QByteArray& output);
    QList<QByteArray> m_leftQueues;
    // Reads the helper's output until it holds `count` lines starting with
    // `prefix`; everything read is appended to *seen.
    static bool waitForLines(QProcess& process, const QByteArray& prefix, int count, QByteArray* seen,
                             int timeoutMs = 60000);
    int tokenRequests() const;

    RefService m_service;
    std::unique_ptr<DraxleProcess> m_daemon;
    std::unique_ptr<DraxleClient> m_client;
};

void TestDraxleAlerts::initTestCase()
{
    startServiceAndDaemon(m_service, m_daemon);
    if (QTest::currentTestFailed())
        return;
    m_client = std::make_unique<DraxleClient>();
    // Let the first token attempt settle, so no session change crosses a test:
    // the service has answered it once it is in the request log.
    QTRY_VERIFY_WITH_TIMEOUT(tokenRequests() >= 1, 60000);
    registerMask(1);
    DraxleClient::Message m;
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_SESSION_ALERT, &m, 60000));
}

int TestDraxleAlerts::tokenRequests() const
{
    int n = 0;
    for (const RefService::LogEntry& e : m_service.requestLog())
        n += e.path == QLatin1String("/api/lib/get_session_token") ? 1 : 0;
    return n;
}

void TestDraxleAlerts::cleanupTestCase()
{
    if (m_daemon)
        QVERIFY(m_daemon->stop());
    for (const QByteArray& name : std::as_const(m_leftQueues))
        corvane::IpcQueue::removeIfMine(name);
}

void TestDraxleAlerts::killSubscriber(QProcess& process, const QByteArray& output)
{
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("ready "))
            m_leftQueues.append(line.mid(6).trimmed());
    }
    process.kill();
    process.waitForFinished();
}

void TestDraxleAlerts::init()
{
    // A barrier: alerts leave the daemon in order, so once the answer to this
    // registration is in, nothing sent for an earlier test (or for the
    // start-up checks) can still reach this one on a slow machine.
    m_client->request(corvane::MESSAGE_TYPE_UNREGISTER_ALERTS);
    m_client->clear();
    registerMask(2);
    DraxleClient::Message m;
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_ACTIVITY_ALERT, &m, 60000));
    m_client->request(corvane::MESSAGE_TYPE_UNREGISTER_ALERTS);
    m_client->settle(100);
    m_client->clear();
}

void TestDraxleAlerts::registerMask(int mask)
{
    QVERIFY(!m_client->request(corvane::MESSAGE_TYPE_REGISTER_ALERTS, P::encode(P::RegisterAlerts { mask })).isEmpty());
}

void TestDraxleAlerts::setPaused(bool paused)
{
    QVERIFY(
        !m_client->request(corvane::MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE, P::encode(P::SetPauseState { paused }))
             .isEmpty());
}

std::unique_ptr<QProcess> TestDraxleAlerts::startSubscriber(int mask)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = m_service.env();
    env.insert(QString::fromLatin1(SubscriberVariable), QString::number(mask));
    process->setProcessEnvironment(env);
    process->start(QCoreApplication::applicationFilePath(), QStringList());
    return process;
}

QList<QByteArray> TestDraxleAlerts::linesOf(QProcess& process, int type)
{
    QList<QByteArray> lines;
    const QList<QByteArray> all = process.readAllStandardOutput().split('\n');
    for (const QByteArray& line : all) {
        if (line.startsWith(QByteArray::number(type) + ' '))
            lines.append(line);
    }
    return lines;
}

bool TestDraxleAlerts::waitForLines(QProcess& process, const QByteArray& prefix, int count, QByteArray* seen,
                                    int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        *seen += process.readAllStandardOutput();
        int found = 0;
        for (const QByteArray& line : seen->split('\n'))
            found += line.startsWith(prefix) ? 1 : 0;
        if (found >= count)
            return true;
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(100);
    }
}

void TestDraxleAlerts::immediateAnswers_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("session");
    QTest::addColumn<bool>("activity");
    QTest::newRow("127, all") << 127 << true << true;
    QTest::newRow("0x13, the tray at start") << 0x13 << true << true;
    QTest::newRow("0x12, the tray again") << 0x12 << false << true;
    QTest::newRow("1, session") << 1 << true << false;
    QTest::newRow("4, nothing sent") << 4 << false << false;
    QTest::newRow("8, nothing sent") << 8 << false << false;
    QTest::newRow("32, nothing sent") << 32 << false << false;
    QTest::newRow("0") << 0 << false << false;
}

void TestDraxleAlerts::immediateAnswers()
{
    QFETCH(int, mask);
    QFETCH(bool, session);
    QFETCH(bool, activity);
    registerMask(mask);
    QList<DraxleClient::Message> sessions;
    QList<DraxleClient::Message> activities;
    DraxleClient::Message first;
    if (session) {
        QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_SESSION_ALERT, &first, 60000));
        sessions.append(first);
    }
    if (activity) {
        QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_ACTIVITY_ALERT, &first, 60000));
        activities.append(first);
    }
    // Nothing else comes, except that a session change while registering may
    // legitimately follow the immediate session answer.
    m_client->settle(600);
    sessions += m_client->take(corvane::MESSAGE_TYPE_SESSION_ALERT);
    activities += m_client->take(corvane::MESSAGE_TYPE_ACTIVITY_ALERT);
    QCOMPARE(sessions.isEmpty(), !session);
    QCOMPARE(activities.size(), activity ? 1 : 0);
    for (const DraxleClient::Message& m : sessions + activities) {
        QVERIFY(m.id.isEmpty());
        QCOMPARE(m.sender, corvane::LISTENER_DRAXLE);
    }
    if (session)
        QCOMPARE(sessionStatus(sessions.first()), 0);
    if (activity)
        QCOMPARE(activityState(activities.first()), int(Draxle::DRAXLE_IDLE));
    QVERIFY(m_client->inbox().isEmpty());
}

void TestDraxleAlerts::pauseAndResume()
{
    registerMask(2);
    DraxleClient::Message m;
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_ACTIVITY_ALERT, &m, 60000));
    QCOMPARE(activityState(m), int(Draxle::DRAXLE_IDLE));

    setPaused(true);
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_ACTIVITY_ALERT, &m, 60000));
    QCOMPARE(activityState(m), int(Draxle::DRAXLE_PAUSED));
    // Pausing again changes nothing and says nothing.
    setPaused(true);
    setPaused(false);
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_ACTIVITY_ALERT, &m, 60000));
    QCOMPARE(activityState(m), int(Draxle::DRAXLE_IDLE));
    m_client->settle(300);
    QVERIFY(m_client->take(corvane::MESSAGE_TYPE_ACTIVITY_ALERT).isEmpty());
}

void TestDraxleAlerts::maskFiltering()
{
    // This process hears session alerts only, the helper activity alerts only.
    auto helper = startSubscriber(2);
    QByteArray seen;
    QVERIFY2(waitForLines(*helper, "107 ", 1, &seen), seen.constData()); // its immediate answer
    registerMask(1);
    DraxleClient::Message m;
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_SESSION_ALERT, &m, 60000));

    const QByteArray startOutput = seen;
    seen.clear();
    setPaused(true);
    setPaused(false);
    QVERIFY2(waitForLines(*helper, "107 ", 2, &seen), seen.constData());
    QCOMPARE(seen, QByteArray("107 00000002\n107 00000000\n"));

    // A session change: the token is revoked, a folder request meets the
    // refusal, the session turns invalid (bit 2) and good again.
    QVERIFY(m_service.knob(QStringLiteral("revoke_tokens"), QStringLiteral("all")));
    const QByteArray id = m_client->request(corvane::MESSAGE_TYPE_CREATE_FOLDER,
                                            P::encode(P::CreateFolder { QStringLiteral("filtered"), {} }));
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE, &m, 60000, id));
    QVERIFY(waitForSessionStatus(*m_client, 0, 60000));
    QVERIFY(m_client->take(corvane::MESSAGE_TYPE_ACTIVITY_ALERT).isEmpty());
    m_client->settle(300);
    QVERIFY(linesOf(*helper, corvane::MESSAGE_TYPE_SESSION_ALERT).isEmpty());

    killSubscriber(*helper, startOutput);
}

void TestDraxleAlerts::reRegistrationReplacesMask()
{
    registerMask(127);
    DraxleClient::Message m;
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_SESSION_ALERT, &m, 60000));
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_ACTIVITY_ALERT, &m, 60000));

    registerMask(4);
    setPaused(true);
    m_client->settle(600);
    QVERIFY(m_client->inbox().isEmpty());

    registerMask(2); // answered at once with the state reached meanwhile
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_ACTIVITY_ALERT, &m, 60000));
    QCOMPARE(activityState(m), int(Draxle::DRAXLE_PAUSED));
    setPaused(false);
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_ACTIVITY_ALERT, &m, 60000));
    QCOMPARE(activityState(m), int(Draxle::DRAXLE_IDLE));
    QVERIFY(m_client->take(corvane::MESSAGE_TYPE_SESSION_ALERT).isEmpty());
}

void TestDraxleAlerts::deadSubscriberDoesNotStall()
{
    auto helper = startSubscriber(127);
    QByteArray seen;
    QVERIFY2(waitForLines(*helper, "107 ", 1, &seen), seen.constData());
    // Killed: its queue stays behind, and nobody reads it any more.
    killSubscriber(*helper, seen);

    registerMask(2);
    DraxleClient::Message m;
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_ACTIVITY_ALERT, &m, 60000));

    // More alerts than the dead queue can hold (64 messages).
    const int toggles = 50;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; i < toggles; ++i) {
        setPaused(true);
        setPaused(false);
    }
    int received = 0;
    while (received < 2 * toggles && m_client->waitFor(corvane::MESSAGE_TYPE_ACTIVITY_ALERT, &m, 60000))
        ++received;
    QCOMPARE(received, 2 * toggles);
    // The dead subscriber costs one short wait, never the transport's
    // 38.5 s per message (the bound leaves room for a loaded machine and
    // still stays below a single such wait).
    QVERIFY2(elapsed.elapsed() < 30000, qPrintable(QString::number(elapsed.elapsed())));

    // Answers keep flowing too.
    const QByteArray id = m_client->request(corvane::MESSAGE_TYPE_HTTP_URL,
                                            P::encode(P::HttpUrl { m_service.baseUrl().toUtf8() + "/robots.txt", {} }));
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_HTTP_URL_RESPONSE, &m, 60000, id));
}

// A subscriber that stops reading for seconds (its queue full long before)
// is alive: it keeps its subscription and, once it reads again, gets every
// alert it missed, in order.
void TestDraxleAlerts::stalledSubscriberKeepsEverything()
{
    auto helper = startSubscriber(2);
    QByteArray seen;
    QVERIFY2(waitForLines(*helper, "107 ", 1, &seen), seen.constData());
    const QByteArray startOutput = seen;
    seen.clear();
    QByteArray queue;
    for (const QByteArray& line : startOutput.split('\n')) {
        if (line.startsWith("ready "))
            queue = line.mid(6).trimmed();
    }
    // Stopped anywhere, it may keep its queue locked, and the daemon's sends
    // to it would wait for it for good.
    QVERIFY(stopQueueReader(helper->processId(), queue));

    // More alerts than its queue holds (64 messages).
    const int toggles = 50;
    for (int i = 0; i < toggles; ++i) {
        setPaused(true);
        setPaused(false);
    }
    registerMask(2);
    DraxleClient::Message m;
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_ACTIVITY_ALERT, &m, 60000));
    QTest::qWait(4000);
    ::kill(pid_t(helper->processId()), SIGCONT);

    QVERIFY2(waitForLines(*helper, "107 ", 2 * toggles, &seen), seen.constData());
    QByteArray expected;
    for (int i = 0; i < toggles; ++i)
        expected += "107 00000002\n107 00000000\n";
    QCOMPARE(seen, expected);

    // Still subscribed.
    seen.clear();
    setPaused(true);
    setPaused(false);
    QVERIFY2(waitForLines(*helper, "107 ", 2, &seen), seen.constData());
    killSubscriber(*helper, startOutput);
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(SubscriberVariable))
        return runSubscriber(argc, argv);
    QCoreApplication app(argc, argv);
    TestDraxleAlerts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_draxle_alerts.moc"
