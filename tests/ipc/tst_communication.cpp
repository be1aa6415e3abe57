// The endpoint between processes: typed messages and replies, pings, shutdown
// requests, the single-instance check, stale and foreign queues, hostile
// chunks and teardown. Other processes are ipc_peer, each started with the
// HOME the case needs (queue names derive from it).
#include "corvane/ipc/communication.h"
#include "corvane/ipc/ipcqueue.h"
#include "corvane/ipc/messagechunk.h"
#include "corvane/ipc/queueresponder.h"
#include "stopqueuereader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <atomic>
#include <csignal>
#include <thread>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace corvane {
// Gives the tests direct access to an endpoint's record of ping answers, so that ageing can be
// checked without real pings or waiting.
class CommunicationTestAccess {
public:
    static void notePingAnswer(Communication* c, const QByteArray& id, qint64 ageMs)
    {
        QMutexLocker lock(&c->m_pingMutex);
        // Back-dates the entry: the stored value is the current time in milliseconds less ageMs,
        // so an age of 61000 looks like an answer that came 61 seconds ago.
        c->m_pingAnswers.insert(id, QDeadlineTimer::current().deadline() - ageMs);
    }
    static bool hasPingAnswer(Communication* c, const QByteArray& id) { return c->pingAnswered(id); }
    static void dropPingAnswers(Communication* c, qint64 seconds) { c->dropPingAnswers(seconds); }
};
} // namespace corvane

namespace {

// Works out a queue name without asking Communication, so the tests can compare the two: "QVD" and
// the first 13 hex digits of an MD5 over the word followed by the home path, 16 characters in all.
// The home path in the hash is what keeps the queues of two homes apart.
QByteArray queueNameFor(const QByteArray& word, const QString& home)
{
    return "QVD" + QCryptographicHash::hash(word + home.toUtf8(), QCryptographicHash::Md5).toHex().left(13);
}

// One ipc_peer process.
class Peer {
public:
    // With an empty home the peer inherits this process's environment and so works with the same
    // queue names; any other home gives it a set of its own. The constructor does not wait for the
    // peer to come up, callers use waitFor for that.
    explicit Peer(int receiver, const QString& home = QString())
    {
        if (!home.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), home);
            process.setProcessEnvironment(env);
        }
        // Only standard output goes into out, so error output cannot break up the lines that
        // waitFor looks for.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ipc_peer"),
                      { QString::number(receiver) });
    }
    ~Peer()
    {
        out += process.readAllStandardOutput();
        if (qEnvironmentVariableIsSet("IPC_PEER_LOG"))
            qDebug("peer output:\n%s", out.constData());
        // A failed check leaves a test function early, so the peer may still be running or stopped
        // here. SIGKILL ends it in either state, but then the peer never reaches its closeAll and
        // its queues stay behind.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Collects output until a line with that start shows up (or the process ends).
    bool waitFor(const QByteArray& start, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            out += process.readAllStandardOutput();
            // Looks through everything collected so far, not just the new part, so a line that was
            // already read by an earlier call is found as well.
            for (const QByteArray& line : out.split('\n')) {
                if (line.startsWith(start)) {
                    if (start == "READY") {
                        // The peer prints "READY <own> <anon>", so fields 1 and 2 are its queue
                        // names, which the tests then use as addresses.
                        const QList<QByteArray> f = line.split(' ');
                        own = f.value(1);
                        anonymous = f.value(2);
                    }
                    return true;
                }
            }
            if (t.elapsed() > ms || process.state() == QProcess::NotRunning) {
                // The peer may have written its last lines between the read above and its end, so
                // they are fetched before giving up.
                out += process.readAllStandardOutput();
                return out.contains(start);
            }
            // Waits in steps of at most 50 ms so that the time limit is checked regularly. The
            // call also lets QProcess take in output and notice the end of the process, as no
            // event loop runs here.
            process.waitForReadyRead(50);
        }
    }
    bool finished(int ms = 10000)
    {
        const bool done = process.waitForFinished(ms);
        // Lines printed just before the exit, such as "CLOSED", are only complete once the process
        // has ended, so they are collected after the wait.
        out += process.readAllStandardOutput();
        return done;
    }
    QProcess process;
    QByteArray out;
    QByteArray own, anonymous;
};

// Reads the permission bits of a queue through the shared memory object that bears its name. A
// queue that cannot be opened gives 0, which fails a comparison with 0600 just as wrong
// permissions would.
mode_t queueMode(const QByteArray& name)
{
    struct stat st;
    const QByteArray path = "/" + name;
    int fd = shm_open(path.constData(), O_RDONLY, 0);
    if (fd < 0)
        return 0;
    fstat(fd, &st);
    ::close(fd);
    return st.st_mode & 0777;
}

} // namespace

// Qt Test runs the slots in the order of their declaration, and they share one peer and this
// process's endpoints. The first slot starts that peer and the last one shuts it down and closes
// the endpoints, so new cases belong between the two.
class TestCommunication : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sharedOwnSlotAndSecondListener();
    void localDispatch();
    void typedMessagesAndReplies_data();
    void typedMessagesAndReplies();
    void pings();
    void pingAnswerUpkeep();
    void sendToMissingOrOversized();
    void fullQueueKeepsLimits_data();
    void fullQueueKeepsLimits();
    void queuesAreOwnerOnly();
    void hostileChunksKeepListenerAnswering();
    void secondInstanceRefused();
    void otherHomeHasItsOwnQueues();
    void staleQueueReplaced();
    void busyInstanceKeepsItsQueue();
    void listenerLeavesAReplacementAlone();
    void sendsReachARestartedPeer();
    void simultaneousStartEndsWithOne();
    void foreignQueueNeverTouched();
    void shutdownRequestTearsPeerDown();

private:
    std::unique_ptr<Peer> m_peer; // receiver 8 in our HOME
    Communication* anonymous() { return Communication::instance(LISTENER_ANONYMOUS); }

    // Sends a message to the peer and waits for its echo.
    bool roundTrip(const QByteArray& payload, bool sync, QList<QVariant>* echo)
    {
        // The spy is set up before the message goes out, so an echo that comes back quickly is not
        // missed. The random id tells this echo from late messages of earlier cases.
        QSignalSpy spy(anonymous(), &Communication::receivedMessage);
        const QByteArray id = Communication::createRandomId(8);
        if (!anonymous()->send(LISTENER_TESTER2, MESSAGE_TYPE_BATCH_UPLOAD, id, payload, sync))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            // Searches all messages received so far on each round, since the echo may have arrived
            // during the send or behind an unrelated message.
            for (const QList<QVariant>& args : qAsConst(spy)) {
                if (args.at(1).toByteArray() == id) {
                    *echo = args;
                    return true;
                }
            }
            // Runs the event loop for up to 50 ms, or until the next message is seen, and then the
            // search starts again.
            spy.wait(50);
        }
        return false;
    }
};

void TestCommunication::initTestCase()
{
    QVERIFY(anonymous());
    m_peer.reset(new Peer(LISTENER_TESTER2));
    // "READY" is printed after both of the peer's endpoints were made, so from here on its queues
    // can be written to.
    QVERIFY2(m_peer->waitFor("READY"), m_peer->out.constData());
    QCOMPARE(m_peer->own, Communication::queueName(LISTENER_TESTER2));
}

void TestCommunication::sharedOwnSlotAndSecondListener()
{
    // The peer owns the "tester2" queue, which receiver 10 shares.
    QVERIFY_THROWS_EXCEPTION(Communication::UnableToListenError, Communication::instance(LISTENER_TESTER2_CLIENT));
    // Asked a second time because the first failure must not leave an endpoint behind that a later
    // call would hand out.
    QVERIFY_THROWS_EXCEPTION(Communication::UnableToListenError, Communication::instance(LISTENER_TESTER2_CLIENT));

    Communication* selkor = Communication::instance(LISTENER_SELKOR);
    // The second request gets the endpoint that the first one made, and that endpoint keeps the
    // receiver it was made for.
    QCOMPARE(Communication::instance(LISTENER_OLVEX), selkor);
    QCOMPARE(selkor->receiver(), LISTENER_SELKOR);

    Communication* none = Communication::instance(LISTENER_NONE);
    QVERIFY(none->ownQueueName().isEmpty());
    // Its messages carry no reply address, so its pings are never answered.
    QVERIFY(!none->ping(LISTENER_TESTER2, "noreply1", true, 400));
}

void TestCommunication::localDispatch()
{
    Communication* a = anonymous();
    QSignalSpy received(a, &Communication::receivedMessage);
    QSignalSpy shutdown(a, &Communication::gotShutdownRequest);
    QSignalSpy pingBack(a, &Communication::gotPingBack);

    QVERIFY(a->send(a->ownQueueName(), MESSAGE_TYPE_SHUTDOWN, QByteArray(), QByteArray(), true));
    QVERIFY(shutdown.wait(5000));

    QVERIFY(a->ping(a->ownQueueName(), "selfping", true, 3000));
    // Compared without waiting: gotPingBack has to be emitted by the time the synchronous ping
    // returns.
    QCOMPARE(pingBack.count(), 1);
    QCOMPARE(pingBack.at(0).at(0).toByteArray(), QByteArray("selfping"));

    QVERIFY(a->send(a->ownQueueName(), MESSAGE_TYPE_SHOW_EVENT_LOG, "local", "x", true));
    QTRY_COMPARE(received.count(), 1);
    // The arguments are type, id, sender, reply address and payload, in that order.
    const QList<QVariant> m = received.at(0);
    QCOMPARE(m.at(0).value<message_type_t>(), MESSAGE_TYPE_SHOW_EVENT_LOG);
    QCOMPARE(m.at(2).value<receivers_t>(), LISTENER_ANONYMOUS);
    QCOMPARE(m.at(3).toByteArray(), a->ownQueueName());
    QCOMPARE(shutdown.count(), 1); // neither the ping nor its answer reached the program
}

void TestCommunication::typedMessagesAndReplies_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("sync");
    QTest::newRow("empty") << 0 << true;
    QTest::newRow("85") << 85 << true;
    QTest::newRow("86 async") << 86 << false;
    QTest::newRow("1 KiB") << 1024 << true;
    // The row name says that the message does not fit into the queue at once, so it arrives whole
    // only if the peer reads while the rest is still being sent.
    QTest::newRow("more than a full queue") << 20000 << true;
    QTest::newRow("more than a full queue async") << 20000 << false;
}

void TestCommunication::typedMessagesAndReplies()
{
    QFETCH(int, size);
    QFETCH(bool, sync);
    QByteArray payload(size, '\0');
    // Neighbouring bytes differ (7, 38, 69 and so on) and the pattern repeats only after 256
    // bytes, so lost or swapped pieces show up in the comparison. Byte 231 is 231 * 31 + 7 = 7168,
    // a multiple of 256 and thus zero, so the longer rows also prove that a payload does not end
    // at a zero byte.
    for (int i = 0; i < size; ++i)
        payload[i] = char(i * 31 + 7);
    QList<QVariant> echo;
    QVERIFY(roundTrip(payload, sync, &echo));
    QCOMPARE(echo.at(0).value<message_type_t>(), MESSAGE_TYPE_BATCH_UPLOAD);
    // The peer echoes through its named endpoint, so sender and reply address must be those of
    // that endpoint and not of its anonymous one.
    QCOMPARE(echo.at(2).value<receivers_t>(), LISTENER_TESTER2);
    QCOMPARE(echo.at(3).toByteArray(), Communication::queueName(LISTENER_TESTER2));
    QCOMPARE(echo.at(4).toByteArray(), payload);
}

void TestCommunication::pings()
{
    Communication* a = anonymous();
    QElapsedTimer t;
    t.start();
    QVERIFY(a->ping(LISTENER_TESTER2, Communication::createRandomId(8), true, 10000));
    QVERIFY(t.elapsed() < 9000); // answered, not timed out

    t.restart();
    QVERIFY(!a->ping(LISTENER_TESTER1, Communication::createRandomId(8), true, 600)); // nobody
    // With no one to answer, a synchronous ping is expected to use up its limit of 600 ms. The
    // check allows 50 ms less for coarse timers.
    QVERIFY(t.elapsed() >= 550);
    t.restart();
    // Without waiting, the result only tells whether the ping could be delivered: false where
    // there is no queue, true for the running peer. A single wait for the limit would take 20
    // seconds, more than the 15 allowed for both calls.
    QVERIFY(!a->ping(LISTENER_TESTER1, "nowait01", false, 20000));
    QVERIFY(a->ping(LISTENER_TESTER2, "nowait02", false, 20000));
    QVERIFY(t.elapsed() < 15000); // neither waited for its limit

    QSignalSpy answered(a, &Communication::pingAsynchronousResponse);
    // The caller's tag comes back with the signal, so several outstanding pings can be told apart.
    a->pingAsynchronous(LISTENER_TESTER2, "tag-1");
    QVERIFY(answered.wait(5000));
    QCOMPARE(answered.at(0).at(0).toByteArray(), QByteArray("tag-1"));

    // A ping from a worker thread (not the endpoint's) is answered too.
    bool fromThread = false;
    QThread* other = QThread::create(
        [a, &fromThread] { fromThread = a->ping(LISTENER_TESTER2, Communication::createRandomId(8), true, 3000); });
    other->start();
    // Waits with the event loop running, because a plain wait() on the thread would block the
    // endpoint's own thread meanwhile. The 5 seconds exceed the ping's limit of 3, so the thread
    // ends in time even when no answer comes, and fromThread is read only after that.
    QTRY_VERIFY_WITH_TIMEOUT(other->isFinished(), 5000);
    delete other;
    QVERIFY(fromThread);
}

void TestCommunication::pingAnswerUpkeep()
{
    Communication* a = anonymous();
    // The two ages lie one second on either side of the 60 second limit, which leaves room for the
    // time the test itself takes. Ages are given in milliseconds, the limit in seconds.
    CommunicationTestAccess::notePingAnswer(a, "young", 59000);
    CommunicationTestAccess::notePingAnswer(a, "old", 61000);
    CommunicationTestAccess::dropPingAnswers(a, 60);
    QVERIFY(CommunicationTestAccess::hasPingAnswer(a, "young"));
    QVERIFY(!CommunicationTestAccess::hasPingAnswer(a, "old"));
}

void TestCommunication::sendToMissingOrOversized()
{
    QElapsedTimer t;
    t.start();
    QVERIFY(!anonymous()->send(LISTENER_TESTER1, MESSAGE_TYPE_SHOW, "x", "y", true));
    QVERIFY(anonymous()->send(LISTENER_TESTER1, MESSAGE_TYPE_SHOW, "x", "y", false)); // async: no report
    QVERIFY(t.elapsed() < 10000); // no retries for a queue that does not exist
    // One byte above the largest payload. The peer is running and could take messages, so the
    // refusal must come from the size.
    const QByteArray huge(int(MessageChunk::MaxPayload) + 1, 'h');
    QVERIFY(!anonymous()->send(LISTENER_TESTER2, MESSAGE_TYPE_BATCH_UPLOAD, "huge", huge, true));
}

void TestCommunication::fullQueueKeepsLimits_data()
{
    QTest::addColumn<bool>("readerLives");
    QTest::addColumn<int>("readerDiesAfterMs");
    QTest::addColumn<int>("pingLimitMs"); // 0: a plain synchronous send
    QTest::addColumn<int>("boundMs");
    QTest::newRow("send, reader gone") << false << -1 << 0 << 2000;
    // The reader goes away after 700 ms, while the sender is already waiting for room, and the
    // sender then has about 2.3 seconds to notice and give up.
    QTest::newRow("send, reader dies while it waits") << true << 700 << 0 << 3000;
    QTest::newRow("ping, reader gone") << false << -1 << 1500 << 4000;
    QTest::newRow("ping, reader alive but stalled") << true << -1 << 1500 << 4000;
}

// A full queue whose reader died will never have room again; a ping keeps its
// own limit whatever state the target's queue is in.
void TestCommunication::fullQueueKeepsLimits()
{
    QFETCH(bool, readerLives);
    QFETCH(int, readerDiesAfterMs);
    QFETCH(int, pingLimitMs);
    QFETCH(int, boundMs);

    // A queue of its own with a random name, which no endpoint reads, so once filled it stays
    // full.
    const QByteArray name = "QVDtest" + Communication::createRandomId(9);
    std::unique_ptr<IpcQueue::Queue> queue = IpcQueue::createExclusive(name);
    QVERIFY(queue);
    // There is no real reader: one counts as alive for as long as the descriptor from markServed
    // stays open, and closing that descriptor plays its death. The value is atomic because the
    // reaper thread takes it over while this thread is sending.
    std::atomic<int> served { readerLives ? IpcQueue::markServed(name) : -1 };
    QVERIFY(!readerLives || served >= 0);
    const char junk[2] = { 0, 0 };
    // try_send returns false instead of blocking when there is no more room, so the loop ends
    // exactly when the queue is full.
    while (queue->try_send(junk, sizeof junk, 0)) { }

    std::thread reaper;
    if (readerDiesAfterMs >= 0) {
        reaper = std::thread([&served, readerDiesAfterMs] {
            QThread::msleep(ulong(readerDiesAfterMs));
            ::close(served.exchange(-1));
        });
    }
    QElapsedTimer t;
    t.start();
    // A limit of 0 picks the plain send, which has no time limit of its own and must end because
    // the reader is gone.
    const bool ok = pingLimitMs > 0 ? anonymous()->ping(name, Communication::createRandomId(8), true, pingLimitMs)
                                    : anonymous()->sendRaw(name, MESSAGE_TYPE_SHOW, "full", "payload");
    const qint64 took = t.elapsed();
    // Joined before served is looked at again and before any check can leave the function, since
    // destroying a thread that is still joinable ends the program.
    if (reaper.joinable())
        reaper.join();
    // The reaper has put -1 in place of the descriptor it closed, so it is closed here only in the
    // row whose reader lives to the end, and never twice.
    if (served >= 0)
        ::close(served);
    queue.reset();
    IpcQueue::removeIfMine(name);

    // The checks come after the clean-up because a failing one returns at once and would leave the
    // queue behind.
    QVERIFY(!ok);
    QVERIFY2(took < boundMs, qPrintable(QStringLiteral("%1 ms").arg(took)));
    // A ping to a live but stalled reader has to last its full limit, here at least 1450 of 1500
    // ms. With the reader gone it may fail sooner.
    if (pingLimitMs > 0)
        QVERIFY2(took >= pingLimitMs - 50 || !readerLives, qPrintable(QStringLiteral("%1 ms").arg(took)));
}

void TestCommunication::queuesAreOwnerOnly()
{
    QCOMPARE(int(queueMode(anonymous()->ownQueueName())), 0600);
    QCOMPARE(int(queueMode(m_peer->own)), 0600);
    QCOMPARE(int(queueMode(m_peer->anonymous)), 0600);
}

void TestCommunication::hostileChunksKeepListenerAnswering()
{
    // The second chunk of a proper message, used as the base for the damaged ones. The first chunk
    // is never sent, so "evil" can never be complete, and a peer that reports it has put together
    // something it should not have.
    const QByteArray good = MessageChunk::split(MESSAGE_TYPE_BATCH_UPLOAD, "evil", "QVD0123456789abc",
                                                LISTENER_ANONYMOUS, "grp", QByteArray(200, 'e'))
                                .at(1);
    // Overwrites bytes at an offset in a copy, so the length stays the same and good remains
    // intact for the next case.
    auto patched = [&good](int at, QByteArray bytes) {
        QByteArray c = good;
        c.replace(at, bytes.size(), bytes);
        return c;
    };
    // Chunks that are too short, cut off, filled with one byte value or altered in single header
    // fields. The explicit lengths are needed because several literals contain zero bytes, at
    // which a QByteArray made from the bare literal would end.
    QList<QByteArray> hostile = {
        QByteArray("\x01", 1),
        QByteArray(42, '\x07'),
        good.left(60),
        patched(30, QByteArray(2, '\0')),
        patched(26, QByteArray("\xff\xff\xff\xff", 4)),
        patched(37, QByteArray("\x00\x10\x00\x00", 4)),
        patched(41, QByteArray("\x00\x55", 2)).left(50),
        QByteArray(128, '\xff'),
    };
    // A repeated chunk that would complete the message if counted twice.
    hostile << good << good;
    // Each has its own id, from 0 to 199, so the peer has to treat them as separate messages and
    // not as repeats of one.
    for (int i = 0; i < 200; ++i) // first chunks of 200 messages that never end
        hostile << MessageChunk::split(MESSAGE_TYPE_BATCH_UPLOAD, QByteArray::number(i), "QVD0123456789abc",
                                       LISTENER_ANONYMOUS, "g", QByteArray(5000000, 'x').left(86))
                       .first()
                       .replace(26, 4, QByteArray("\x00\x54\x00\x00", 4))
                       .replace(30, 2, [] {
                           quint16 count = quint16(MessageChunk::chunkCount(0x00540000));
                           return QByteArray(reinterpret_cast<const char*>(&count), 2);
                       }());
    for (const QByteArray& chunk : qAsConst(hostile)) {
        std::unique_ptr<IpcQueue::Queue> q = IpcQueue::openMine(m_peer->own);
        QVERIFY(q);
        // Written straight into the queue, since Communication::send would only build well-formed
        // chunks. This send blocks while the queue is full, so the loop gets to its end only if
        // the peer goes on reading.
        q->send(chunk.constData(), std::size_t(chunk.size()), 0);
    }
    QVERIFY(anonymous()->ping(LISTENER_TESTER2, Communication::createRandomId(8), true, 5000));
    QList<QVariant> echo;
    QVERIFY(roundTrip(QByteArray(300, 'k'), true, &echo));
    QCOMPARE(echo.at(4).toByteArray(), QByteArray(300, 'k'));
    QVERIFY(!m_peer->out.contains("GOT 102 evil"));
    // out holds only what waitFor and finished have collected, so newer lines are read from the
    // process itself. The round trip above has given the peer time to report a wrongly completed
    // message.
    m_peer->process.waitForReadyRead(100);
    QVERIFY(!m_peer->process.readAllStandardOutput().contains("evil"));
}

void TestCommunication::secondInstanceRefused()
{
    Peer second(LISTENER_TESTER2);
    QVERIFY2(second.waitFor("UNABLE"), second.out.constData());
    QVERIFY(second.finished());
    // The peer exits with 3 only from its handler for UnableToListenError, so this rules out a
    // crash or some other early end.
    QCOMPARE(second.process.exitCode(), 3);
    QVERIFY(second.out.contains("QueueResponder::doRun: Going to ping for existing IPC."));
    // The first one's queue survived the failed listener.
    QCOMPARE(IpcQueue::owner(m_peer->own), IpcQueue::Mine);
    QVERIFY(anonymous()->ping(LISTENER_TESTER2, Communication::createRandomId(8), true, 3000));
}

void TestCommunication::otherHomeHasItsOwnQueues()
{
    QTemporaryDir home;
    Peer other(LISTENER_TESTER2, home.path());
    QVERIFY2(other.waitFor("READY"), other.out.constData());
    QCOMPARE(other.own, queueNameFor("tester2", home.path()));
    QVERIFY(other.own != m_peer->own);
    // Addressed by queue name, because the receiver number would lead to the queue of our own HOME
    // and shut down the shared peer.
    QVERIFY(anonymous()->send(other.own, MESSAGE_TYPE_SHUTDOWN, QByteArray(), QByteArray(), true));
    QVERIFY(other.waitFor("CLOSED"));
    QVERIFY(other.finished());
    QCOMPARE(other.process.exitCode(), 0);
}

void TestCommunication::staleQueueReplaced()
{
    QTemporaryDir home;
    Peer first(LISTENER_DRAXLE, home.path());
    QVERIFY2(first.waitFor("READY"), first.out.constData());
    const QByteArray name = first.own;
    ::kill(pid_t(first.process.processId()), SIGKILL);
    QVERIFY(first.finished());
    QCOMPARE(IpcQueue::owner(name), IpcQueue::Mine); // left behind

    // The same receiver and HOME lead to the same queue name, which the killed peer left behind.
    // Its holder is dead, so the newcomer must replace the queue instead of giving up.
    Peer second(LISTENER_DRAXLE, home.path());
    QVERIFY2(second.waitFor("READY"), second.out.constData());
    QCOMPARE(second.own, name);
    QVERIFY(second.out.contains("QueueResponder::doRun: Ping " + name + " SUCCESS."));
    QVERIFY(second.out.contains("QueueResponder::removed(3): " + name));
    QVERIFY(anonymous()->ping(name, Communication::createRandomId(8), true, 3000));

    // Teardown removes both of its queues.
    QVERIFY(anonymous()->send(name, MESSAGE_TYPE_SHUTDOWN, QByteArray(), QByteArray(), true));
    QVERIFY(second.finished());
    QVERIFY(second.out.contains("CLOSED"));
    QCOMPARE(IpcQueue::owner(name), IpcQueue::Missing);
    QCOMPARE(IpcQueue::owner(second.anonymous), IpcQueue::Missing);
    IpcQueue::removeIfMine(first.anonymous); // the killed one's anonymous queue
}

// An instance whose event loop is busy (here: stopped) cannot answer the
// ping; it still holds its lock, so a second instance gives up instead of
// taking the queue over.
void TestCommunication::busyInstanceKeepsItsQueue()
{
    QTemporaryDir home;
    Peer first(LISTENER_DRAXLE, home.path());
    QVERIFY2(first.waitFor("READY"), first.out.constData());
    const QByteArray name = first.own;
    unsigned long inode = 0;
    unsigned uid = 0;
    // The inode identifies the queue itself, not just its name. Comparing it later shows whether
    // someone removed the queue and created another one under the same name.
    QVERIFY(IpcQueue::identify(name, &inode, &uid));

    // Stopped anywhere, it may keep its queue locked, and the second one's
    // ping would wait for it for good.
    QVERIFY(stopQueueReader(first.process.processId(), name));
    {
        Peer second(LISTENER_DRAXLE, home.path());
        // The second peer gives up only after its ping to the stopped one has gone unanswered,
        // hence the long limit.
        QVERIFY2(second.waitFor("UNABLE", 60000), second.out.constData());
        QVERIFY(second.finished());
        QCOMPARE(second.process.exitCode(), 3);
        QVERIFY(second.out.contains("QueueResponder::doRun: Going to ping " + name + " for existing IPC."));
        QVERIFY(second.out.contains("QueueResponder::doRun: " + name + " is held by another instance."));
        QVERIFY(!second.out.contains("QueueResponder::created :" + name));
    }
    unsigned long after = 0;
    QVERIFY(IpcQueue::identify(name, &after, &uid));
    QCOMPARE(after, inode);
    ::kill(pid_t(first.process.processId()), SIGCONT);

    // Once resumed, the first peer must go on serving the same queue, including whatever was put
    // into it while it stood still.
    QVERIFY(anonymous()->ping(name, Communication::createRandomId(8), true, 10000));
    QVERIFY(anonymous()->send(name, MESSAGE_TYPE_SHUTDOWN, QByteArray(), QByteArray(), true));
    QVERIFY(first.finished());
    QVERIFY(first.out.contains("CLOSED"));
    QCOMPARE(IpcQueue::owner(name), IpcQueue::Missing);
}

// A listener whose queue was replaced under its name (by another instance)
// stops by its own queue object and removes nothing: the replacement stays,
// and no stop bytes land in it.
void TestCommunication::listenerLeavesAReplacementAlone()
{
    // The other cases use this receiver as the one nobody listens to, so its name is free here and
    // must be free again at the end.
    const QByteArray name = Communication::queueName(LISTENER_TESTER1);
    auto listener = std::make_unique<QueueResponder>(name, LISTENER_TESTER1);
    listener->start();
    // The listener has to have its queue before the next step removes it. Otherwise it could
    // create its queue after the swap and meet the replacement at its start.
    listener->waitForStart();

    // Removing a queue takes away its name only: the listener keeps the old one mapped and goes on
    // waiting there, while the name is free for a new queue.
    QVERIFY(IpcQueue::removeIfMine(name));
    std::unique_ptr<IpcQueue::Queue> replacement = IpcQueue::createExclusive(name);
    QVERIFY(replacement);
    unsigned long inode = 0;
    unsigned uid = 0;
    QVERIFY(IpcQueue::identify(name, &inode, &uid));

    QDeadlineTimer guard(30000); // the old stop waited out a minute-long receive
    listener.reset();
    QVERIFY(!guard.hasExpired());
    unsigned long after = 0;
    QVERIFY(IpcQueue::identify(name, &after, &uid));
    QCOMPARE(after, inode);
    QCOMPARE(replacement->get_num_msg(), std::size_t(0));
    replacement.reset();
    QVERIFY(IpcQueue::removeIfMine(name));
}

// Sends keep the queues they write to open between messages: a queue that
// went away must not swallow what is sent after its owner came back.
void TestCommunication::sendsReachARestartedPeer()
{
    QTemporaryDir home;
    QByteArray name;
    {
        Peer first(LISTENER_DRAXLE, home.path());
        QVERIFY2(first.waitFor("READY"), first.out.constData());
        name = first.own;
        QVERIFY(anonymous()->send(name, MESSAGE_TYPE_BATCH_UPLOAD, "before", "b", true));
        // The peer prints type, id and payload size, so this line stands for a message of type 102
        // with the id "before" and one byte.
        QVERIFY(first.waitFor("GOT 102 before 1"));
        QVERIFY(anonymous()->send(name, MESSAGE_TYPE_SHUTDOWN, QByteArray(), QByteArray(), true));
        QVERIFY(first.finished());
    }
    QCOMPARE(IpcQueue::owner(name), IpcQueue::Missing);
    // Memory that is still mapped would take the bytes even though nobody reads them any more, so
    // the send must notice that the name is gone and report failure.
    QVERIFY(!anonymous()->send(name, MESSAGE_TYPE_BATCH_UPLOAD, "gone", "g", true));

    Peer second(LISTENER_DRAXLE, home.path());
    QVERIFY2(second.waitFor("READY"), second.out.constData());
    QCOMPARE(second.own, name);
    QVERIFY(anonymous()->send(name, MESSAGE_TYPE_BATCH_UPLOAD, "after", QByteArray(200, 'a'), true));
    QVERIFY2(second.waitFor("GOT 102 after 200"), second.out.constData());
    QVERIFY(anonymous()->send(name, MESSAGE_TYPE_SHUTDOWN, QByteArray(), QByteArray(), true));
    QVERIFY(second.finished());
}

void TestCommunication::simultaneousStartEndsWithOne()
{
    QTemporaryDir home;
    Peer a(LISTENER_TARVIK, home.path());
    // Neither constructor waits, so both peers start side by side and compete for the same name.
    Peer b(LISTENER_TARVIK, home.path());
    // For the losing peer waitFor returns false once the process has ended, and by then its
    // "UNABLE" has been collected.
    const bool aFinished = a.waitFor("READY") || a.out.contains("UNABLE");
    const bool bFinished = b.waitFor("READY") || b.out.contains("UNABLE");
    QVERIFY(aFinished && bFinished);
    b.waitFor("UNABLE", 200);
    a.waitFor("UNABLE", 200);
    // Each term is 0 or 1, so the two sums prove together that one peer got the queue and the
    // other was refused. Two winners would give 2 and 0.
    const int ready = int(a.out.contains("READY")) + int(b.out.contains("READY"));
    const int unable = int(a.out.contains("UNABLE")) + int(b.out.contains("UNABLE"));
    QCOMPARE(ready, 1);
    QCOMPARE(unable, 1);
    Peer& winner = a.out.contains("READY") ? a : b;
    QVERIFY(anonymous()->ping(winner.own, Communication::createRandomId(8), true, 3000));
    QVERIFY(anonymous()->send(winner.own, MESSAGE_TYPE_SHUTDOWN, QByteArray(), QByteArray(), true));
    QVERIFY(winner.finished());
    QCOMPARE(IpcQueue::owner(winner.own), IpcQueue::Missing);
}

void TestCommunication::foreignQueueNeverTouched()
{
    if (::geteuid() != 0)
        QSKIP("needs root to give a queue to another user");
    QTemporaryDir home;
    // The word has to be the one that LISTENER_OLVEX stands for, so that the peer started below
    // runs into exactly this queue.
    const QByteArray name = queueNameFor("olvex", home.path());
    {
        // The block closes our mapping but leaves the named queue in place, ready to be given
        // away.
        std::unique_ptr<IpcQueue::Queue> q = IpcQueue::createExclusive(name);
        QVERIFY(q);
    }
    const QByteArray path = "/" + name;
    int fd = shm_open(path.constData(), O_RDWR, 0);
    QVERIFY(fd >= 0);
    QCOMPARE(::fchown(fd, 65534, 65534), 0);
    ::close(fd);

    QCOMPARE(IpcQueue::owner(name), IpcQueue::Foreign);
    // The test runs as root, whom file permissions do not hold back, so the refusals here must
    // come from the check of the owner.
    QVERIFY(!anonymous()->send(name, MESSAGE_TYPE_SHOW, "x", "secret", true));
    QVERIFY(!IpcQueue::removeIfMine(name));
    QVERIFY(!IpcQueue::openMine(name));

    Peer peer(LISTENER_OLVEX, home.path());
    QVERIFY2(peer.waitFor("UNABLE"), peer.out.constData());
    QVERIFY(peer.finished());
    QCOMPARE(IpcQueue::owner(name), IpcQueue::Foreign); // still there, still theirs
    // removeIfMine refuses a foreign queue, as checked above, so the test has to unlink it
    // directly to leave nothing behind.
    shm_unlink(path.constData());
}

void TestCommunication::shutdownRequestTearsPeerDown()
{
    QVERIFY(anonymous()->shutdown(LISTENER_TESTER2, true));
    QVERIFY(m_peer->waitFor("SHUTDOWN"));
    // The peer prints "CLOSED" after its closeAll and returns right away, so its end is awaited
    // before the exit code, that line and the missing queues are checked.
    QVERIFY(m_peer->finished());
    QCOMPARE(m_peer->process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_peer->process.exitCode(), 0);
    QVERIFY(m_peer->out.contains("CLOSED"));
    QCOMPARE(IpcQueue::owner(m_peer->own), IpcQueue::Missing);
    QCOMPARE(IpcQueue::owner(m_peer->anonymous), IpcQueue::Missing);

    // And this process's own endpoints go before the application object does.
    const QByteArray mine = anonymous()->ownQueueName();
    Communication::closeAll();
    QCOMPARE(IpcQueue::owner(mine), IpcQueue::Missing);
}

QTEST_GUILESS_MAIN(TestCommunication)
#include "tst_communication.moc"
