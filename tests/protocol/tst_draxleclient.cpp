// The daemon client over real message queues: every request operation puts
// exactly the codec's bytes on the daemon's queue, answers reach every client
// on the channel with their id unchanged, and messages from any other program
// are not heard.

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/draxle/protocol.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace Draxle;
using namespace Draxle::Protocol;

namespace {

using Operation = std::function<bool(Draxle::Communication&)>;
// A named type around the function, so that Q_DECLARE_METATYPE can register it and a QVariant
// column can carry each row's call.
struct OperationBox {
    Operation run;
};

// A helper program holding another receiver, driven line by line.
class Peer {
public:
    // False when the program does not start, or when its first protocol line is not a READY with a
    // queue name. The process may still be running after a false return; the destructor ends it.
    bool start(corvane::receivers_t receiver)
    {
        m_process.setProgram(QString::fromLocal8Bit(qgetenv("QV_TEST_BIN_DIR")) + QStringLiteral("/proto_peer"));
        m_process.setArguments({ QString::number(int(receiver)) });
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        // An empty result (timeout or early exit) and "UNABLE" (the receiver could not be opened)
        // both fail the prefix check below.
        const QByteArray ready = line(15000);
        if (!ready.startsWith("READY "))
            return false;
        // "READY " is six characters long, so the rest of the line is the queue name.
        m_queueName = ready.mid(6);
        return true;
    }
    // May be called more than once: a test stops its peer at the end, and the destructor then
    // finds nothing running and returns.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // QUIT lets the peer leave its event loop and close its queues before it exits. Killing it
        // skips that, so it is the last resort after ten seconds.
        m_process.write("QUIT\n");
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    // Also covers a test that returns early from a failed check, so the peer does not outlive it.
    ~Peer() { stop(); }
    // The next line of the peer's own protocol; the transport's progress
    // lines on the same output are skipped.
    QByteArray line(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        // Lines already buffered are read before the deadline and the process state are looked at,
        // so the last line of a peer that has just ended is still returned. An empty result means
        // that no protocol line came.
        for (;;) {
            while (m_process.canReadLine()) {
                const QByteArray text = m_process.readLine().trimmed();
                // The trim above also cuts a trailing space, so a READY with an empty queue name
                // arrives as plain "READY". It is returned here and then refused by start(), which
                // wants the space.
                if (text.startsWith("READY") || text.startsWith("GOT ") || text.startsWith("SENT ") || text == "UNABLE")
                    return text;
            }
            if (timer.hasExpired(timeoutMs) || m_process.state() == QProcess::NotRunning)
                return QByteArray();
            // Short waits bring the loop back to the deadline and let this process handle its own
            // events in between.
            m_process.waitForReadyRead(100);
            QCoreApplication::processEvents();
        }
    }
    // The peer splits the line at single spaces and wants exactly five words, so an empty id or
    // payload has to be written as "-". The queue name and the id go out as they are and must hold
    // no space.
    bool send(const QByteArray& queue, corvane::message_type_t type, const QByteArray& id, const QByteArray& payload)
    {
        m_process.write("SEND " + queue + ' ' + QByteArray::number(int(type)) + ' '
                        + (id.isEmpty() ? QByteArray("-") : id) + ' '
                        + (payload.isEmpty() ? QByteArray("-") : payload.toHex()) + '\n');
        // The next protocol line has to be the answer to this command. A GOT line that arrived
        // before it would be consumed here and give false, so read expected messages with line()
        // first.
        return line(15000) == "SENT 1";
    }
    QByteArray queueName() const { return m_queueName; }

private:
    QProcess m_process;
    // Empty until start() has read the READY line.
    QByteArray m_queueName;
};

} // namespace

// Has to stand at global scope, after the type and before the first QVariant::fromValue that uses
// it.
Q_DECLARE_METATYPE(OperationBox)

class TestDraxleClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void requestsReachDaemon_data();
    void requestsReachDaemon();
    void answersReachEveryClientWithTheirId();
    void otherSendersAreNotHeard();
    void handOversReachServicesManager();

private:
    corvane::Communication* m_daemon = nullptr; // this process plays the daemon
    // The one channel that every Draxle::Communication in these tests is built on. Both channels
    // are closed through closeAll(), not deleted here.
    corvane::Communication* m_client = nullptr;
};

void TestDraxleClient::initTestCase()
{
    m_daemon = corvane::Communication::instance(corvane::LISTENER_DRAXLE);
    m_client = corvane::Communication::instance(corvane::LISTENER_ANONYMOUS);
    QVERIFY(m_daemon);
    QVERIFY(m_client);
}

void TestDraxleClient::cleanupTestCase()
{
    corvane::Communication::closeAll();
}

// Each row pairs a client call with the type, id and payload the daemon must receive. Some
// payloads are fixed hex, which pins the bytes themselves; others come from encode(), which pins
// the call's arguments to the right members. The last argument of each call asks for a synchronous
// send.
void TestDraxleClient::requestsReachDaemon_data()
{
    QTest::addColumn<QVariant>("operation");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("payload");

    const QByteArray id("Xy12Zw34");
    // The type is stored as an int to match its column; the test converts the received type the
    // same way.
    auto row = [](const char* name, Operation op, corvane::message_type_t type, const QByteArray& rid,
                  const QByteArray& payload) {
        QTest::newRow(name) << QVariant::fromValue(OperationBox { std::move(op) }) << int(type) << rid << payload;
    };
    using namespace corvane;
    // 127 is 0x7f, sent as four bytes with the highest first. The lambdas take auto& because a
    // bare Communication would be ambiguous here, with both Draxle and corvane in use.
    row(
        "registerAlerts", [](auto& c) { return c.registerAlerts(127, true); }, MESSAGE_TYPE_REGISTER_ALERTS, {},
        QByteArray::fromHex("0000007f"));
    row("unregisterAlerts", [](auto& c) { return c.unregisterAlerts(true); }, MESSAGE_TYPE_UNREGISTER_ALERTS, {}, {});
    // The id is captured by copy, since the call runs in the test function after this one has
    // returned.
    row(
        "batchUpload", [id](auto& c) { return c.batchUpload(id, QStringLiteral("/a b.txt"), "b1", 2, "fk", true); },
        MESSAGE_TYPE_BATCH_UPLOAD, id, encode(BatchUpload { QStringLiteral("/a b.txt"), "b1", 2, "fk" }));
    row(
        "cancelBatchUpload", [id](auto& c) { return c.cancelBatchUpload(id, "b1", true); },
        MESSAGE_TYPE_CANCEL_BATCH_UPLOAD, id, encode(CancelBatchUpload { "b1" }));
    row("cancelAllBatches", [](auto& c) { return c.cancelAllBatches(true); }, MESSAGE_TYPE_CANCEL_ALL_BATCHES, {}, {});
    row("shutdownDraxle", [](auto& c) { return c.shutdownDraxle(true); }, MESSAGE_TYPE_SHUTDOWN_DRAXLE, {}, {});
    // The payload has the same BatchUpload layout as batchUpload; only the message type tells the
    // two apart.
    row(
        "batchUploadTempFile",
        [id](auto& c) { return c.batchUploadTempFile(id, QStringLiteral("/tmp/s.png"), "b2", 1, QByteArray(), true); },
        MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE, id, encode(BatchUpload { QStringLiteral("/tmp/s.png"), "b2", 1, {} }));
    // The first true is the pause state and travels as the byte 01; the second asks for a
    // synchronous send.
    row(
        "setPauseState", [id](auto& c) { return c.setPauseState(id, true, true); },
        MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE, id, QByteArray::fromHex("01"));
    row(
        "requestBatchPromotion", [id](auto& c) { return c.requestBatchPromotion(id, "b3", true); },
        MESSAGE_TYPE_REQUEST_BATCH_PROMOTION, id, encode(RequestBatchPromotion { "b3" }));
    row(
        "requestBatchQueueReorder",
        [](auto& c) {
            return c.requestBatchQueueReorder({}, { "b2", "b1" }, true);
        },
        MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER, {}, encode(BatchQueueReorder { { "b2", "b1" } }));
    // Without credentials the payload is a single zero byte. The next row uses the same message
    // type, but its Relogin starts with 1 and carries the login.
    row(
        "relogin stored", [id](auto& c) { return c.relogin(id, true); }, MESSAGE_TYPE_RELOGIN, id,
        QByteArray::fromHex("00"));
    row(
        "relogin given", [id](auto& c) { return c.relogin(id, QStringLiteral("a@b.c"), QStringLiteral("pw"), true); },
        MESSAGE_TYPE_RELOGIN, id, encode(Relogin { 1, QStringLiteral("a@b.c"), QStringLiteral("pw") }));
    row(
        "requestQuickKey", [id](auto& c) { return c.requestQuickKey(id, "qk", true); }, MESSAGE_TYPE_QUICKKEY, id,
        encode(QuickKeyRequest { "qk" }));
    row("requestUploadKeys", [id](auto& c) { return c.requestUploadKeys(id, true); }, MESSAGE_TYPE_UPLOAD_KEYS, id, {});
    row(
        "setUploadSlots", [id](auto& c) { return c.setUploadSlots(id, 3, true); }, MESSAGE_TYPE_SET_UPLOAD_SLOTS, id,
        QByteArray::fromHex("00000003"));
    row(
        "createFolder", [id](auto& c) { return c.createFolder(id, QStringLiteral("Quovra Tandro"), {}, true); },
        MESSAGE_TYPE_CREATE_FOLDER, id, encode(CreateFolder { QStringLiteral("Quovra Tandro"), {} }));
    row(
        "removeFolder", [id](auto& c) { return c.removeFolder(id, "fk", true); }, MESSAGE_TYPE_REMOVE_FOLDER, id,
        encode(RemoveFolder { "fk" }));
    row(
        "updateFolder",
        [id](auto& c) {
            return c.updateFolder(id, "fk", { { QStringLiteral("privacy"), QStringLiteral("private") } }, true);
        },
        MESSAGE_TYPE_UPDATE_FOLDER, id,
        encode(UpdateFolder { "fk", { { QStringLiteral("privacy"), QStringLiteral("private") } } }));
    row("requestLoginToken", [id](auto& c) { return c.requestLoginToken(id, true); }, MESSAGE_TYPE_LOGIN_TOKEN, id, {});
    row("requestUpdateXml", [id](auto& c) { return c.requestUpdateXml(id, true); }, MESSAGE_TYPE_UPDATE_XML, id, {});
    row("requestUserMyFilesXml", [id](auto& c) { return c.requestUserMyFilesXml(id, true); }, MESSAGE_TYPE_MY_FILES_XML,
        id, {});
    row(
        "requestFolderListInfoXml", [id](auto& c) { return c.requestFolderListInfoXml(id, "myfiles", 1, true); },
        MESSAGE_TYPE_FOLDER_LIST_INFO_XML, id, encode(FolderListInfoXml { "myfiles", 1 }));
    row(
        "requestFileLinksXml", [id](auto& c) { return c.requestFileLinksXml(id, "k1,k2", true); },
        MESSAGE_TYPE_FILE_LINKS_XML, id, encode(FileLinksXml { "k1,k2" }));
    // Five different strings, so that two swapped arguments would change the bytes and fail the
    // row.
    row(
        "createAccount",
        [id](auto& c) {
            return c.createAccount(id, QStringLiteral("e"), QStringLiteral("p"), QStringLiteral("d"),
                                   QStringLiteral("f"), QStringLiteral("l"), true);
        },
        MESSAGE_TYPE_CREATE_ACCOUNT, id,
        encode(CreateAccount { QStringLiteral("e"), QStringLiteral("p"), QStringLiteral("d"), QStringLiteral("f"),
                               QStringLiteral("l") }));
    row(
        "requestHttpUrl", [id](auto& c) { return c.requestHttpUrl(id, "http://h/t?a=1", "a=1", true); },
        MESSAGE_TYPE_HTTP_URL, id, encode(HttpUrl { "http://h/t?a=1", "a=1" }));
    // A payload longer than one queue chunk.
    const QString longPath = QStringLiteral("/home/user/") + QString(200, QLatin1Char('x'));
    // The path is 11 + 200 = 211 characters, and has to come out of the queue as one message with
    // nothing cut off.
    row(
        "requestDownloadFile",
        [id, longPath](auto& c) { return c.requestDownloadFile(id, "http://h/c", longPath, true); },
        MESSAGE_TYPE_REQUEST_DOWNLOAD_FILE, id, encode(DownloadFile { "http://h/c", longPath }));
    // Not synchronous: true at once, the message follows.
    row(
        "asynchronous send", [id](auto& c) { return c.setPauseState(id, false, false); },
        MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE, id, QByteArray::fromHex("00"));
}

void TestDraxleClient::requestsReachDaemon()
{
    QFETCH(QVariant, operation);
    QFETCH(int, type);
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, payload);

    Draxle::Communication client(m_client);
    // The spy has to exist before the operation runs, or a message delivered early would not be
    // counted.
    QSignalSpy received(m_daemon, &corvane::Communication::receivedMessage);
    QVERIFY(operation.value<OperationBox>().run(client));
    // Waits with the event loop running, which the asynchronous row needs as well: its call
    // returns before the message has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 10000);
    const QList<QVariant> args = received.takeFirst();
    // The signal's arguments are type, id, sender, the sender's queue name and payload, in that
    // order.
    QCOMPARE(int(args.at(0).value<corvane::message_type_t>()), type);
    QCOMPARE(args.at(1).toByteArray(), id);
    QCOMPARE(args.at(2).value<corvane::receivers_t>(), corvane::LISTENER_ANONYMOUS);
    QCOMPARE(args.at(3).toByteArray(), m_client->ownQueueName());
    // Compared as hex so that a failure prints readable bytes.
    QCOMPARE(args.at(4).toByteArray().toHex(), payload.toHex());
}

void TestDraxleClient::answersReachEveryClientWithTheirId()
{
    // Two clients on one channel: both decode the answer; each compares the
    // id with its own request's.
    Draxle::Communication first(m_client);
    Draxle::Communication second(m_client);
    QSignalSpy firstSpy(&first, &Draxle::Communication::responseCreateFolder);
    QSignalSpy secondSpy(&second, &Draxle::Communication::responseCreateFolder);

    const QByteArray answer = encode(CreateFolderResponse { 0, "newkey", "upkey", QString() });
    // Nothing was requested beforehand: the client passes on answers whatever their id, and
    // matching them to a request is left to its user. The two answers differ in their id alone.
    QVERIFY(m_daemon->send(m_client->ownQueueName(), corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE, "Id000001", answer,
                           true));
    QVERIFY(m_daemon->send(m_client->ownQueueName(), corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE, "Id000002", answer,
                           true));
    QTRY_COMPARE_WITH_TIMEOUT(firstSpy.count(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(secondSpy.count(), 2, 10000);
    QCOMPARE(firstSpy.at(0).at(0).toByteArray(), QByteArray("Id000001"));
    QCOMPARE(firstSpy.at(1).at(0).toByteArray(), QByteArray("Id000002"));
    QCOMPARE(secondSpy.at(0).at(0).toByteArray(), QByteArray("Id000001"));
    // Argument 0 is the id; argument 2 is the new folder's key, the second member of the answer.
    QCOMPARE(firstSpy.at(0).at(2).toByteArray(), QByteArray("newkey"));

    // An alert carries an empty id and reaches both as well.
    QSignalSpy alertSpy(&first, &Draxle::Communication::alertSessionStatus);
    QVERIFY(m_daemon->send(m_client->ownQueueName(), corvane::MESSAGE_TYPE_SESSION_ALERT, QByteArray(),
                           encode(SessionAlert { DRAXLE_STATUS_SHUTDOWN }), true));
    QTRY_COMPARE_WITH_TIMEOUT(alertSpy.count(), 1, 10000);
    QCOMPARE(alertSpy.at(0).at(0).value<Draxle::session_status_t>(), DRAXLE_STATUS_SHUTDOWN);
}

// Sends well-formed messages from a program that is not the daemon, so the sender is the only
// reason to drop them.
void TestDraxleClient::otherSendersAreNotHeard()
{
    Peer tray;
    QVERIFY(tray.start(corvane::LISTENER_TARVIK));

    Draxle::Communication client(m_client);
    // Watches the channel below the client, to show that the foreign messages did arrive and were
    // dropped by the client.
    QSignalSpy channelSpy(m_client, &corvane::Communication::receivedMessage);
    QSignalSpy sessionSpy(&client, &Draxle::Communication::alertSessionStatus);
    QSignalSpy folderSpy(&client, &Draxle::Communication::responseFolderListInfoXml);

    // A different status from the daemon's alert below, so the one alert that gets through can be
    // told apart.
    QVERIFY(tray.send(m_client->ownQueueName(), corvane::MESSAGE_TYPE_SESSION_ALERT, QByteArray(),
                      encode(SessionAlert { DRAXLE_STATUS_BAD_LOGIN })));
    QVERIFY(tray.send(m_client->ownQueueName(), corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE, "Id000003",
                      encode(XmlResponse { 200, "<response/>" })));
    // The daemon's own alert comes after them on the same queue.
    QVERIFY(m_daemon->send(m_client->ownQueueName(), corvane::MESSAGE_TYPE_SESSION_ALERT, QByteArray(),
                           encode(SessionAlert { DRAXLE_STATUS_GOOD }), true));
    // Two messages from the peer and one from the daemon. The daemon's was sent last, so the zero
    // count below is not just a message still on its way.
    QTRY_COMPARE_WITH_TIMEOUT(channelSpy.count(), 3, 10000);
    QCOMPARE(channelSpy.at(0).at(2).value<corvane::receivers_t>(), corvane::LISTENER_TARVIK);
    QCOMPARE(folderSpy.count(), 0);
    QCOMPARE(sessionSpy.count(), 1);
    QCOMPARE(sessionSpy.at(0).at(0).value<Draxle::session_status_t>(), DRAXLE_STATUS_GOOD);
    tray.stop();
}

// These two calls go to the services manager's queue instead of the daemon's, so a peer holding
// that receiver reports what arrives.
void TestDraxleClient::handOversReachServicesManager()
{
    Peer manager;
    QVERIFY(manager.start(corvane::LISTENER_SELKOR));
    Draxle::Communication client(m_client);

    QVERIFY(client.showDestinationFolderForShell("Id000004", "b1", QStringLiteral("/tmp/a.txt"), 3, true));
    // The peer prints type, id, payload in hex and sender; the final 1 is the anonymous receiver's
    // number. The batch key "b1" is the call's second argument but the structure's last member.
    QCOMPARE(manager.line(10000),
             "GOT 520 Id000004 "
                 + encode(ShowDestinationFolderForShell { QStringLiteral("/tmp/a.txt"), 3, "b1" }).toHex() + " 1");
    QVERIFY(client.showDestinationFolderForScreenshot("Id000005", QStringLiteral("/tmp/s.png"), true));
    // line() returns lines in order of arrival, so the first message had to be read before this
    // one.
    QCOMPARE(manager.line(10000),
             "GOT 519 Id000005 " + encode(ShowDestinationFolderForScreenshot { QStringLiteral("/tmp/s.png") }).toHex()
                 + " 1");
    manager.stop();
}

// Gives the tests an event loop, which the waits on the spies rely on, without needing a display.
QTEST_GUILESS_MAIN(TestDraxleClient)
#include "tst_draxleclient.moc"
