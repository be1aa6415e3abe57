// How the daemon's answers and alerts reach a client: in the order they were
// queued, past a reader that stalls, and with a batch completion too large
// for one message. The daemon's request handler and alert service run in
// this process; the clients are queues the test reads itself.

#include "draxle/Server/alertservice.h"
#include "draxle/Server/outbox.h"
#include "draxle/Server/requesthandler.h"

#include "corvane/ipc/chunkassembler.h"
#include "corvane/ipc/communication.h"
#include "corvane/draxle/protocol.h"
#include "corvane/ipc/ipcqueue.h"
#include "corvane/log/log.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace P = Draxle::Protocol;
using corvane::IpcQueue;

namespace {

// A client queue that the test reads by hand, so it can stop reading.
class StalledClient {
public:
    explicit StalledClient(bool alive)
        : m_name("QVDtest" + corvane::Communication::createRandomId(9))
    {
        m_queue = IpcQueue::createExclusive(m_name);
        // A living reader marks its queue as served; a dead one left it behind.
        if (alive)
            m_served = IpcQueue::markServed(m_name);
    }
    ~StalledClient()
    {
        m_queue.reset();
        if (m_served >= 0)
            ::close(m_served);
        IpcQueue::removeIfMine(m_name);
    }
    QByteArray name() const { return m_name; }
    bool full() const { return m_queue && m_queue->get_num_msg() == m_queue->get_max_msg(); }
    void fill()
    {
        const char junk[2] = { 0, 0 };
        while (m_queue->try_send(junk, sizeof junk, 0)) { }
    }
    // Reads until a message of that type arrived (true) or the time passed.
    bool readUntil(corvane::message_type_t type, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        char buffer[IpcQueue::MessageSize];
        while (!deadline.hasExpired()) {
            std::size_t size = 0;
            unsigned priority = 0;
            if (!m_queue->try_receive(buffer, sizeof buffer, size, priority)) {
                QThread::msleep(5);
                continue;
            }
            corvane::AssembledMessage message;
            if (size > 2 && m_assembler.add(buffer, int(size), &message)) {
                messages.append(message);
                if (message.type == type)
                    return true;
            }
        }
        return false;
    }
    QList<corvane::message_type_t> types() const
    {
        QList<corvane::message_type_t> list;
        for (const corvane::AssembledMessage& m : messages)
            list.append(m.type);
        return list;
    }

    QList<corvane::AssembledMessage> messages;

private:
    QByteArray m_name;
    std::unique_ptr<IpcQueue::Queue> m_queue;
    int m_served = -1;
    corvane::ChunkAssembler m_assembler;
};

// The whole text of the live debug log.
QString debugLogText()
{
    QFile file(corvane::log::logFilePath(corvane::log::DEBUG_LOG) + QLatin1Char('0'));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

Draxle::BatchUploadProgress progressOf(const QByteArray& batchId, qint64 bytes)
{
    Draxle::BatchUploadProgress progress;
    progress.batchId = batchId;
    progress.totalFiles = 1;
    progress.totalBytes = 1000000;
    progress.bytesUploaded = bytes;
    return progress;
}

Draxle::FileUploadList longList(int entries)
{
    Draxle::FileUploadList list;
    for (int i = 0; i < entries; ++i)
        list.append(Draxle::FileUploadData(
            "k" + QByteArray::number(i),
            QStringLiteral("folder/sub folder/file number %1.jpeg").arg(i, 6, 10, QLatin1Char('0')),
            Draxle::UPLOAD_ERROR_NONE));
    return list;
}

} // namespace

class TestDraxleDelivery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void stalledReader_data();
    void stalledReader();
    void completionListCutToFit_data();
    void completionListCutToFit();
    void oversizedCompletionReachesSubscriber();
    void stoppedReaderLosesSubscriptionAtCap();
    void waitingCountsTheMessageBeingHandedOver();

private:
    std::unique_ptr<Draxle::AlertService> m_alerts;
    std::unique_ptr<Draxle::RequestHandler> m_handler;
};

void TestDraxleDelivery::init()
{
    m_alerts = std::make_unique<Draxle::AlertService>();
    m_handler = std::make_unique<Draxle::RequestHandler>();
    m_handler->attachChannel(corvane::Communication::instance(corvane::LISTENER_ANONYMOUS));
}

void TestDraxleDelivery::cleanup()
{
    m_handler.reset();
    m_alerts.reset();
}

void TestDraxleDelivery::stalledReader_data()
{
    QTest::addColumn<bool>("alive");
    QTest::newRow("reader slow") << true;
    QTest::newRow("reader died, queue left behind") << false;
}

// A reader that stops reading for longer than any give-up keeps its
// subscription and gets every session and completion alert, in order, with
// the answers queued among them; only a reader that died loses it.
void TestDraxleDelivery::stalledReader()
{
    QFETCH(bool, alive);
    StalledClient client(alive);
    m_alerts->registerSubscriber(client.name(), Draxle::ALERT_TYPE_SESSION | Draxle::ALERT_TYPE_BATCH_STATUS);
    client.fill();

    m_alerts->setSessionStatusBits(Draxle::DRAXLE_STATUS_BAD_CONNECTION);
    m_handler->sendReloginResponse(client.name(), "login001", 0);
    for (int i = 1; i <= 200; ++i) {
        m_alerts->batchUploadProgress(progressOf("batchA", i));
        m_alerts->batchUploadProgress(progressOf("batchB", i));
    }
    m_alerts->clearSessionStatusBits(Draxle::DRAXLE_STATUS_BAD_CONNECTION);
    m_alerts->batchUploadComplete("batchA", QStringLiteral("a.jpeg"), "http://web/?k", 1, 0, 0, 0, QString(),
                                  longList(1), corvane::MD_UPLOAD_ORIGIN_FILE);

    if (!alive) {
        QTRY_COMPARE_WITH_TIMEOUT(m_alerts->subscriberCount(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_handler->waiting(client.name()), 0, 30000);
        return;
    }
    QTest::qWait(3000); // longer than a delivery ever waited before giving up
    QVERIFY(client.full());
    QCOMPARE(m_alerts->subscriberCount(), 1);
    // The lasting ones, and at most one waiting progress alert per batch.
    QVERIFY2(m_handler->waiting(client.name()) <= 7, qPrintable(QString::number(m_handler->waiting(client.name()))));

    QVERIFY(client.readUntil(corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, 30000));
    QList<corvane::message_type_t> lasting = client.types();
    lasting.removeAll(corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS);
    const QList<corvane::message_type_t> expected { corvane::MESSAGE_TYPE_SESSION_ALERT,
                                                    corvane::MESSAGE_TYPE_SESSION_ALERT,
                                                    corvane::MESSAGE_TYPE_RELOGIN_RESPONSE,
                                                    corvane::MESSAGE_TYPE_SESSION_ALERT,
                                                    corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE };
    QCOMPARE(lasting, expected);
    P::SessionAlert session;
    QVERIFY(P::decode(client.messages.at(1).payload, session));
    QCOMPARE(session.status, int(Draxle::DRAXLE_STATUS_BAD_CONNECTION));
    QCOMPARE(client.messages.at(2).id, QByteArray("login001"));

    // A progress alert that waited out the stall is the newest of its batch
    // (it may also have been skipped when room came back slowly).
    QList<qint64> progressA;
    for (const corvane::AssembledMessage& m : client.messages) {
        P::BatchUploadProgressAlert progress;
        if (m.type == corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS && P::decode(m.payload, progress)
            && progress.progress.batchId == "batchA")
            progressA.append(progress.progress.bytesUploaded);
    }
    QVERIFY(progressA.isEmpty() || progressA == QList<qint64> { 200 });

    // Still subscribed: the next alert arrives as well.
    m_alerts->setSessionStatusBits(Draxle::DRAXLE_STATUS_INVALID_SESSION);
    QVERIFY(client.readUntil(corvane::MESSAGE_TYPE_SESSION_ALERT, 30000));
    QCOMPARE(m_alerts->subscriberCount(), 1);
}

void TestDraxleDelivery::completionListCutToFit_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("cut");
    QTest::newRow("fits") << 1000 << false;
    QTest::newRow("60,000 files") << 60000 << true;
}

void TestDraxleDelivery::completionListCutToFit()
{
    QFETCH(int, entries);
    QFETCH(bool, cut);
    const P::BatchUploadComplete alert { "batch001", QStringLiteral("first.jpeg"), "http://web/?keys", entries, 0, 0,
                                         0,          QStringLiteral("/home/u"),    longList(entries),  0 };
    QVERIFY(cut == (quint64(P::encode(alert).size()) > corvane::MessageChunk::MaxPayload));

    int listed = -1;
    const QByteArray payload = Draxle::RequestHandler::encodeBatchUploadComplete(alert, &listed);
    QVERIFY(quint64(payload.size()) <= corvane::MessageChunk::MaxPayload);
    P::BatchUploadComplete decoded;
    QVERIFY(P::decode(payload, decoded));
    QCOMPARE(decoded.uploadDataList.size(), qsizetype(listed));
    QCOMPARE(decoded.totalFilesUploaded, entries);
    QCOMPARE(decoded.uploadViewUrl, alert.uploadViewUrl);
    if (!cut) {
        QCOMPARE(payload, P::encode(alert));
        return;
    }
    // Whole entries from the front, as many as fit: one more would not.
    QVERIFY(listed > 0 && listed < entries);
    QCOMPARE(decoded.uploadDataList, alert.uploadDataList.mid(0, listed));
    P::BatchUploadComplete oneMore = decoded;
    oneMore.uploadDataList.append(alert.uploadDataList.at(listed));
    QVERIFY(quint64(P::encode(oneMore).size()) > corvane::MessageChunk::MaxPayload);

    QFile log(corvane::log::logFilePath(corvane::log::DEBUG_LOG) + QLatin1Char('0'));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Batch completion list cut to fit one message"));
}

// The send of a completion too large for one message used to be refused and
// the subscriber dropped as dead.
void TestDraxleDelivery::oversizedCompletionReachesSubscriber()
{
    corvane::Communication* own = corvane::Communication::instance(corvane::LISTENER_ANONYMOUS);
    QSignalSpy received(own, &corvane::Communication::receivedMessage);
    m_alerts->registerSubscriber(own->ownQueueName(), Draxle::ALERT_TYPE_BATCH_STATUS);
    m_alerts->batchUploadComplete("batch002", QStringLiteral("first.jpeg"), "http://web/?keys", 60000, 0, 0, 0,
                                  QString(), longList(60000), corvane::MD_UPLOAD_ORIGIN_FILE);
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 120000);
    QCOMPARE(received.first().at(0).value<corvane::message_type_t>(), corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE);
    P::BatchUploadComplete decoded;
    QVERIFY(P::decode(received.first().at(4).toByteArray(), decoded));
    QCOMPARE(decoded.batchId, QByteArray("batch002"));
    QVERIFY(decoded.uploadDataList.size() > 0 && decoded.uploadDataList.size() < 60000);
    QCOMPARE(m_alerts->subscriberCount(), 1);
}

// A reader that keeps its queue but never reads again (a stopped process):
// its line grows to the cap, then it loses what waited and its subscription,
// with a log record; another subscriber is untouched.
void TestDraxleDelivery::stoppedReaderLosesSubscriptionAtCap()
{
    StalledClient stopped(true);
    StalledClient other(true);
    m_alerts->registerSubscriber(stopped.name(), Draxle::ALERT_TYPE_SESSION);
    m_alerts->registerSubscriber(other.name(), Draxle::ALERT_TYPE_SESSION);
    stopped.fill();

    for (std::size_t i = 0; i < Draxle::Outbox::MaxLineMessages - 1; ++i)
        m_handler->sendReloginResponse(stopped.name(), "r" + QByteArray::number(qulonglong(i)), 0);
    QTest::qWait(300); // the outbox has looked at the blocked line
    QCOMPARE(m_alerts->subscriberCount(), 2);
    QVERIFY(m_handler->waiting(stopped.name()) > 0);

    // The second of these overflows the line; those posted while its end is
    // on the way are dropped, those posted after it ended start a new one.
    const int over = 5;
    for (int i = 0; i < over; ++i)
        m_handler->sendReloginResponse(stopped.name(), "over" + QByteArray::number(i), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_alerts->subscriberCount(), 1, 10000);
    const int left = m_handler->waiting(stopped.name());
    QVERIFY2(left < over, qPrintable(QString::number(left)));
    QTRY_VERIFY_WITH_TIMEOUT(debugLogText().contains(stopped.name()), 10000);

    // The session alert reaches the other subscriber, not the dropped one.
    m_alerts->setSessionStatusBits(Draxle::DRAXLE_STATUS_BAD_CONNECTION);
    QVERIFY(other.readUntil(corvane::MESSAGE_TYPE_SESSION_ALERT, 30000));
    QVERIFY(stopped.full());
    QCOMPARE(m_handler->waiting(stopped.name()), left);
}

// What waits for a reader includes the message the outbox is handing over at
// that moment: a count taken then is the count a moment later. It used to
// miss that one message, so counts read while the outbox retried a blocked
// line went up and down by one, and the line's cap was one message late.
void TestDraxleDelivery::waitingCountsTheMessageBeingHandedOver()
{
    std::mutex mutex;
    std::condition_variable changed;
    bool inPush = false;
    bool release = false;
    Draxle::Outbox::Transport transport;
    transport.prepare = [](corvane::message_type_t, const QByteArray&, const QByteArray& payload) {
        corvane::Communication::Outgoing outgoing;
        outgoing.payload = payload;
        outgoing.count = 1;
        return outgoing;
    };
    transport.push = [&](const QByteArray&, corvane::Communication::Outgoing&) {
        std::unique_lock<std::mutex> lock(mutex);
        inPush = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        inPush = false;
        return corvane::Communication::PushFull;
    };
    transport.isServed = [](const QByteArray&) { return true; };
    QList<QByteArray> gone;
    std::mutex goneMutex;
    const std::size_t cap = 3;
    Draxle::Outbox outbox(transport, [&](const QByteArray& name) {
        std::lock_guard<std::mutex> lock(goneMutex);
        gone.append(name);
    }, cap);
    // Let the outbox's thread go however the test ends, before the outbox joins it.
    const auto releasePush = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    };
    const std::unique_ptr<void, std::function<void(void*)>> releaseAtEnd(&release, [&](void*) { releasePush(); });

    QVERIFY(outbox.post("reader", corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, "a", "one"));
    QVERIFY(outbox.post("reader", corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, "b", "two"));
    {
        std::unique_lock<std::mutex> lock(mutex);
        QVERIFY(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inPush; }));
    }
    QCOMPARE(outbox.waiting("reader"), 2); // the head is out, still waiting

    // The line holds the cap with its head out; one more overflows it.
    QVERIFY(outbox.post("reader", corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, "c", "three"));
    QCOMPARE(outbox.waiting("reader"), 3);
    QVERIFY(outbox.post("reader", corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, "d", "four"));
    QCOMPARE(outbox.waiting("reader"), 0);
    releasePush();
    QTRY_COMPARE_WITH_TIMEOUT(([&] {
                                  std::lock_guard<std::mutex> lock(goneMutex);
                                  return gone;
                              }()),
                              QList<QByteArray> { "reader" }, 10000);
    outbox.stop(0);
}

QTEST_GUILESS_MAIN(TestDraxleDelivery)
#include "tst_draxle_delivery.moc"
