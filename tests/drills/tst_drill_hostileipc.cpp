// Hostile IPC: thousands of malformed chunks, chunks whose headers contradict
// themselves, first chunks of huge messages that never complete, and every
// request type with its payload cut short, all at the daemon's queue. The
// daemon keeps reading, answers a ping, and a normal upload then succeeds.
#include "drillrig.h"

#include "corvane/ipc/communication.h"
#include "corvane/ipc/ipcqueue.h"
#include "corvane/ipc/messagechunk.h"

#include <QRandomGenerator>
#include <QtTest>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace P = Draxle::Protocol;

// A single test sends four kinds of bad traffic to one daemon, then checks that it still works.
// The first three go through put() as raw queue messages, the fourth through the client, so that
// only the payload is wrong there.
class TstDrillHostileIpc : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // When this check fails, Qt Test skips the test function, which needs a running daemon.
    void initTestCase() { QVERIFY2(m_rig.start(), qPrintable(m_rig.lastError())); }
    void cleanupTestCase() { m_rig.stop(); }
    void malformedTrafficThenNormalUpload();

private:
    // Puts one raw message into the daemon's queue; false when the queue
    // stayed full for 30 seconds (the daemon stopped reading; a daemon under
    // the thread checker on a busy machine pauses for seconds).
    bool put(const QByteArray& raw);

    DrillRig m_rig;
    // A direct handle on the daemon's queue, past the client's own chunk building. It must be open
    // before put() is called.
    std::unique_ptr<corvane::IpcQueue::Queue> m_queue;
    // Counts only messages the queue accepted; the cut-short requests have their own counter.
    int m_sent = 0;
};

bool TstDrillHostileIpc::put(const QByteArray& raw)
{
    // timed_send() expects an absolute time in UTC; local time would shift the limit by the zone's
    // offset.
    const auto deadline = boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(30);
    if (!m_queue->timed_send(raw.constData(), std::size_t(raw.size()), 0, deadline))
        return false;
    ++m_sent;
    return true;
}

void TstDrillHostileIpc::malformedTrafficThenNormalUpload()
{
    // The queue is opened by name after initTestCase() has started the daemon that reads it.
    m_queue = corvane::IpcQueue::openMine(corvane::Communication::queueName(corvane::LISTENER_DRAXLE));
    QVERIFY(m_queue);
    // The fixed seed gives the same traffic in each run, so a failure can be repeated. An extra
    // draw anywhere changes everything drawn after it.
    QRandomGenerator random(20261216);
    const qint64 rssBefore = m_rig.daemonRssKiB();

    // 1. Random bytes of every length a queue message can have.
    for (int i = 0; i < 1500; ++i) {
        // bounded() excludes its limit, so the + 1 lets the full MaxSize occur. Length 0, an empty
        // message, occurs too.
        QByteArray raw(int(random.bounded(corvane::MessageChunk::MaxSize + 1)), Qt::Uninitialized);
        for (char& c : raw)
            c = char(random.bounded(256));
        QVERIFY2(put(raw), qPrintable(QStringLiteral("queue full after %1 messages").arg(m_sent)));
    }

    // 2. Whole headers whose fields disagree: counts, offsets, lengths and
    //    totals at random, over the request types of the daemon.
    const QByteArray replyTo = m_rig.client->queueName();
    for (int i = 0; i < 1500; ++i) {
        corvane::MessageChunk c;
        // Gives types 100 to 159.
        c.type = quint16(100 + random.bounded(60));
        // A shutdown request could end the daemon and spoil the later checks. The type is replaced
        // instead of skipped, which keeps the number of messages at 1500.
        if (c.type == corvane::MESSAGE_TYPE_SHUTDOWN_DRAXLE)
            c.type = corvane::MESSAGE_TYPE_BATCH_UPLOAD;
        c.id = QByteArray::number(i);
        c.replyAddress = i % 3 ? replyTo : QByteArray("QVDnonexistent01");
        // The differing divisors of i mix narrow and full ranges from field to field. For i = 12
        // the total is below 400, the count below 8, the offset anywhere in 32 bits and the length
        // random; for i = 15 the total takes the full range, the count goes up to 65535, the
        // offset stays below 400 and the length is true.
        c.total = i % 2 ? random.generate() : quint32(random.bounded(400));
        c.count = quint16(random.bounded(i % 5 ? 8 : 65536));
        c.sender = quint8(random.bounded(12));
        c.groupId = QByteArray::number(random.generate(), 16).left(4);
        c.offset = i % 4 ? quint32(random.bounded(400)) : random.generate();
        c.data = QByteArray(int(random.bounded(corvane::MessageChunk::MaxData + 1)), 'x');
        c.length = quint16(i % 2 ? c.data.size() : int(random.bounded(65536)));
        QByteArray raw = c.encode();
        // The new size is at most one less than the old, so something is always lost, and possibly
        // everything.
        if (i % 7 == 0)
            raw.truncate(int(random.bounded(raw.size()))); // header cut short
        QVERIFY2(put(raw), qPrintable(QStringLiteral("queue full after %1 messages").arg(m_sent)));
    }

    // 3. First chunks of the largest messages there can be, never followed
    //    by the rest.
    for (int i = 0; i < 300; ++i) {
        const QByteArray payload(int(corvane::MessageChunk::MaxPayload), 'y');
        corvane::MessageChunk c;
        c.type = corvane::MESSAGE_TYPE_BATCH_UPLOAD;
        // Each id returns three times under different groups: i = 5, 105 and 205 all use orphan5,
        // with groups 1005, 1069 and 10cd. Unfinished messages therefore share an id, a sender and
        // a reply address.
        c.id = "orphan" + QByteArray::number(i % 100);
        c.replyAddress = replyTo;
        c.total = corvane::MessageChunk::MaxPayload;
        // Derived from the total, which has to be set first.
        c.count = quint16(corvane::MessageChunk::chunkCount(c.total));
        c.sender = corvane::LISTENER_ANONYMOUS;
        c.groupId = QByteArray::number(0x1000 + i, 16);
        c.offset = 0;
        c.data = payload.left(corvane::MessageChunk::MaxData);
        c.length = quint16(c.data.size());
        // The header has to be valid here, or this step would only repeat the previous one instead
        // of leaving messages unfinished.
        QVERIFY(c.isConsistent());
        QVERIFY2(put(c.encode()), qPrintable(QStringLiteral("queue full after %1 messages").arg(m_sent)));
    }

    // 4. Every request with a payload, cut short at every length, in proper
    //    chunks: none may be taken for a whole request.
    const QList<QPair<corvane::message_type_t, QByteArray>> requests {
        { corvane::MESSAGE_TYPE_REGISTER_ALERTS, P::encode(P::RegisterAlerts { 127 }) },
        { corvane::MESSAGE_TYPE_BATCH_UPLOAD,
          P::encode(
              P::BatchUpload { m_rig.files.filePath(QStringLiteral("never.txt")), "hostile1", 3, "abcdefghijklm" }) },
        { corvane::MESSAGE_TYPE_BATCH_UPLOAD_TEMP_FILE,
          P::encode(P::BatchUpload { QStringLiteral("/tmp/never.png"), "hostile2", 1, QByteArray() }) },
        { corvane::MESSAGE_TYPE_CANCEL_BATCH_UPLOAD, P::encode(P::CancelBatchUpload { "hostile1" }) },
        { corvane::MESSAGE_TYPE_REQUEST_BATCH_PROMOTION, P::encode(P::RequestBatchPromotion { "hostile1" }) },
        { corvane::MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE, P::encode(P::SetPauseState { true }) },
        { corvane::MESSAGE_TYPE_DRAXLE_UPDATE_PROXY,
          P::encode(P::UpdateProxy { QStringLiteral("proxy.invalid"), 3128, QStringLiteral("u"), QStringLiteral("p"),
                                     true }) },
        { corvane::MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER,
          P::encode(P::BatchQueueReorder { { "hostile1", "hostile2" } }) },
        { corvane::MESSAGE_TYPE_RELOGIN,
          P::encode(P::Relogin { 1, QStringLiteral("x@example.com"), QStringLiteral("pw") }) },
        { corvane::MESSAGE_TYPE_QUICKKEY, P::encode(P::QuickKeyRequest { "abcdefghijklmno" }) },
        { corvane::MESSAGE_TYPE_SET_UPLOAD_SLOTS, P::encode(P::SetUploadSlots { 1 }) },
        { corvane::MESSAGE_TYPE_CREATE_FOLDER, P::encode(P::CreateFolder { QStringLiteral("hostile"), QByteArray() }) },
        { corvane::MESSAGE_TYPE_REMOVE_FOLDER, P::encode(P::RemoveFolder { "abcdefghijklm" }) },
        { corvane::MESSAGE_TYPE_UPDATE_FOLDER,
          P::encode(P::UpdateFolder { "abcdefghijklm", { { QStringLiteral("foldername"), QStringLiteral("x") } } }) },
        { corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML, P::encode(P::FolderListInfoXml { "myfiles", 1 }) },
        { corvane::MESSAGE_TYPE_FILE_LINKS_XML, P::encode(P::FileLinksXml { "abcdefghijklmno" }) },
        { corvane::MESSAGE_TYPE_CREATE_ACCOUNT,
          P::encode(P::CreateAccount { QStringLiteral("n@example.com"), QStringLiteral("pw"), QStringLiteral("d"),
                                       QStringLiteral("f"), QStringLiteral("l") }) },
        { corvane::MESSAGE_TYPE_HTTP_URL, P::encode(P::HttpUrl { "http://127.0.0.1:1/x?y", "y" }) },
        { corvane::MESSAGE_TYPE_REQUEST_DOWNLOAD_FILE,
          P::encode(P::DownloadFile { "http://127.0.0.1:1/x", m_rig.files.filePath(QStringLiteral("never.bin")) }) },
    };
    int truncated = 0;
    for (const auto& r : requests) {
        // The length stops one short of the whole payload, so no complete request is sent: a
        // payload of 5 bytes goes out five times, with 0 to 4 bytes.
        for (int len = 0; len < r.second.size(); ++len) {
            // Ids depend on the length alone and so repeat from one request type to the next.
            QVERIFY2(m_rig.client->sendWithId(r.first, "cut" + QByteArray::number(len), r.second.left(len)),
                     qPrintable(QStringLiteral("send refused after %1 cut requests").arg(truncated)));
            ++truncated;
        }
    }
    qInfo("%d raw messages and %d cut-short requests sent", m_sent, truncated);

    // The daemon is alive, reads its queue and answers.
    QVERIFY(m_rig.daemon->isRunning());
    // Far longer than the default of 5 seconds, because the daemon may still have a backlog to
    // work through before it answers.
    QVERIFY(m_rig.daemonAnswersPing(30000));
    // Late answers get time to arrive before the inbox is searched; without the wait, a request
    // wrongly carried out could go unseen.
    m_rig.client->settle(500);
    for (const DraxleClient::Message& m : m_rig.client->inbox())
        QVERIFY2(m.type != corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE
                     && m.type != corvane::MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE,
                 qPrintable(QStringLiteral("a cut-short request was carried out (answer %1)").arg(int(m.type))));
    // Leftover answers would otherwise clutter the diagnosis of the upload below.
    m_rig.client->clear();
    // Memory is only logged for comparison; no limit is enforced.
    const qint64 rssAfter = m_rig.daemonRssKiB();
    qInfo("daemon VmRSS before %lld KiB, after %lld KiB", rssBefore, rssAfter);

    // A normal upload goes through.
    const QString folder = m_rig.createFolder(QStringLiteral("after-hostile"));
    QVERIFY(!folder.isEmpty());
    QMap<QString, QString> expected;
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("ok%1.txt").arg(i);
        // Sizes are 1500, 2200 and 2900 bytes, and each file has its own seed, so mixed-up
        // contents would show.
        paths << m_rig.makeFile(QStringLiteral("after/") + name, 1500 + 700 * i, i);
        expected.insert(name, paths.last());
    }
    // The batch id differs from those in the bad requests, so waitComplete() cannot take one of
    // their completions for this one.
    QVERIFY(m_rig.sendBatch("afterhst", paths, folder.toLatin1()));
    P::BatchUploadComplete done;
    QVERIFY2(m_rig.waitComplete("afterhst", &done, 60000), qPrintable(m_rig.diagnosis()));
    QCOMPARE(done.totalFilesUploaded, 3);
    DRILL_ARRIVED_ONCE(m_rig, folder, expected);
    // Looks at the service itself for the folder named in the cut-short create request. This
    // catches a folder made without an answer reaching the client, which the inbox search would
    // miss.
    QVERIFY(ServiceState(m_rig.service.state()).folderKey(QStringLiteral("hostile"), QString()).isEmpty());
    QVERIFY(m_rig.daemonAnswersPing());
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstDrillHostileIpc)
#include "tst_drill_hostileipc.moc"
