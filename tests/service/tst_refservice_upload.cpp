// The raw upload exchange with the reference service, byte for byte as the daemon
// writes it, then verification by polling and upload by hash.
#include "rawclient.h"
#include "refservice.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <thread>

namespace {
using Fields = QMap<QString, QString>;

// Gives 64 lowercase hex digits, the form used for x-filehash and for the file name under blobs.
QByteArray sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// What a test can vary in one upload head. Callers fill it by position, as in { token, folder,
// name, size, hash }, so the order of the fields is part of its use.
struct UploadHead {
    QString token;
    QString folderKey;
    QByteArray name = "file.bin";
    qint64 size = -1; // x-filesize and Content-Length; -1 = the content's size
    QByteArray hash; // x-filehash; empty = no header
};

// The daemon's head: no Connection, no Expect, Host without port, x-filetype fixed.
QByteArray headFor(const UploadHead& h, qint64 contentSize)
{
    // With size -1 and 13 bytes of content both headers say 13. With size 10000 they say 10000
    // whatever the content is, which is how a test announces more or less than it sends. A size of
    // 0 is taken as given.
    const qint64 size = h.size < 0 ? contentSize : h.size;
    // Both values are percent-encoded because a folder may be sent as plain text with spaces,
    // which would otherwise break the request line.
    QByteArray head = "POST /api/lib/upload?session_token=" + QUrl::toPercentEncoding(h.token)
        + "&folder_key=" + QUrl::toPercentEncoding(h.folderKey) + " HTTP/1.1\r\n";
    head += "Host: 127.0.0.1\r\nUser-Agent: Quovra Uploader\r\nContent-Type: application/octet-stream\r\n";
    // The name goes into the header as it is, so it must not contain a line break.
    head += "x-filename: " + h.name + "\r\nx-filesize: " + QByteArray::number(size) + "\r\nx-filetype: text/plain\r\n";
    if (!h.hash.isEmpty())
        head += "x-filehash: " + h.hash + "\r\n";
    // The empty line ends the head. Tests edit the finished text, replacing the x-filesize value
    // or inserting a header before the last two bytes, so they depend on this spelling and ending.
    head += "Content-Length: " + QByteArray::number(size) + "\r\n\r\n";
    return head;
}

// Wraps the body in a RefService::Reply so that raw uploads are read by the same parser as
// ordinary API calls.
QMap<QString, QString> replyFields(const QByteArray& reply)
{
    RefService::Reply r;
    r.body = RawClient::bodyOf(reply);
    return r.fields();
}
} // namespace

// One service process serves all slots, so accounts, files, tickets and knobs carry over from one
// slot to the next. Uploads go over a RawClient, which controls the exact bytes, while polling,
// knobs and state go through m_service. A slot that changes shared state has to put it back, or
// rely on init() for the verification delay.
class TestRefServiceUpload : public QObject {
    Q_OBJECT

private:
    RefService m_service;
    // Session tokens taken in initTestCase and shared by the slots. pollAndQuickKeys revokes them
    // and stores new ones.
    QString m_alice;
    QString m_bob;
    // A folder owned by alice, used as a valid target for her and as a foreign one for bob.
    QString m_aliceFolder;

    // Sends one upload and returns the raw reply; closed tells whether the service
    // closed the connection afterwards.
    QByteArray upload(const UploadHead& h, const QByteArray& content, bool* closed = nullptr)
    {
        // Local to the call, so each upload has a connection of its own.
        RawClient c;
        // Failures come back as plain text with no status line, so a caller comparing fields or
        // status sees a mismatch. On these early returns closed is not written, so callers set it
        // to false first.
        if (!c.connectTo(m_service.port()))
            return QByteArray("no connection");
        if (!c.write(headFor(h, content.size())) || !c.write(content))
            return QByteArray("write failed");
        return c.readAll(10000, closed);
    }
    // Sends the content with its true hash and returns the key field, which is empty when the
    // upload was refused. The ticket says only that the bytes were taken; the verdict comes from
    // poll().
    QString uploadTicket(const QString& token, const QString& folder, const QByteArray& content, int* result = nullptr)
    {
        const QMap<QString, QString> f
            = replyFields(upload({ token, folder, "f.txt", -1, sha256Hex(content) }, content));
        // An absent result field becomes -9999, since converting an empty string would give 0 and
        // look like success.
        if (result)
            *result = f.value("result", "-9999").toInt();
        return f.value("key");
    }
    RefService::Reply poll(const QString& token, const QString& ticket)
    {
        return m_service.callLib("poll_quickkey", { { "session_token", token }, { "upload_key", ticket } });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the remaining slots, which could not work without the
        // service.
        QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
        QVERIFY(m_service.seedAccount("alice@example.com", "alicepw"));
        QVERIFY(m_service.seedAccount("bob@example.com", "bobpass", true, -1));
        // The last argument is the size limit in bytes: 100 here, and -1 above for none.
        // pollRefusals tests it with 101 and 100 bytes.
        QVERIFY(m_service.seedAccount("small@example.com", "smallpw", false, 100));
        m_alice = m_service.sessionToken("alice@example.com", "alicepw");
        m_bob = m_service.sessionToken("bob@example.com", "bobpass");
        const RefService::Reply r
            = m_service.callLib("create_folder", { { "session_token", m_alice }, { "name", "Quovra Tandro" } });
        m_aliceFolder = r.fields().value("folder_key");
        // An empty key must be caught here, because the service accepts an upload without a folder
        // and later slots would quietly test something else.
        QVERIFY(!m_aliceFolder.isEmpty());
    }
    // Qt Test calls this before each slot and each data row. It undoes the 800 and -1 that
    // pollAndQuickKeys sets, so elsewhere a ticket is decided by the first poll.
    void init() { QVERIFY(m_service.knob("verify_delay_ms", "0")); }

    void replyShape()
    {
        const QByteArray content = "hello upload\n";
        bool closed = false;
        const QByteArray reply
            = upload({ m_alice, m_aliceFolder, "hello.txt", -1, sha256Hex(content) }, content, &closed);
        QVERIFY(closed); // the daemon reads until the end: the service must close
        QCOMPARE(RawClient::statusOf(reply), 200);
        QVERIFY(reply.contains("\r\nConnection: close\r\n"));
        const QByteArray body = RawClient::bodyOf(reply);
        // The announced length is compared with the bytes that really arrived after the head.
        QVERIFY(reply.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
        // The pattern covers the whole body, so an extra field, another order or a missing final
        // newline would fail.
        QVERIFY(QRegularExpression("^result=0\nkey=[a-z0-9]{11}\n$").match(QString::fromLatin1(body)).hasMatch());

        // No other upload runs between the reply and this call, so the last entry describes the
        // one just sent.
        const QList<RefService::LogEntry> log = m_service.requestLog();
        QCOMPARE(log.last().path, QString("/api/lib/upload"));
        QCOMPARE(log.last().xHeaders.value("x-filename"), QString("hello.txt"));
        QCOMPARE(log.last().xHeaders.value("x-filetype"), QString("text/plain"));
        QCOMPARE(log.last().xHeaders.value("x-filehash"), QString::fromLatin1(sha256Hex(content)));
        QCOMPARE(log.last().contentLength, qint64(content.size()));
    }

    void uploadResults_data()
    {
        QTest::addColumn<QString>("token"); // "alice", "revoked", ""
        QTest::addColumn<QString>("folder"); // "default", or a key as sent
        QTest::addColumn<qint64>("declared"); // -1 = the real size
        QTest::addColumn<bool>("badHash");
        QTest::addColumn<int>("result");
        QTest::newRow("default folder") << "alice"
                                        << "default" << qint64(-1) << false << 0;
        QTest::newRow("root by name") << "alice"
                                      << "myfiles" << qint64(-1) << false << 0;
        QTest::newRow("no folder key") << "alice"
                                       << "" << qint64(-1) << false << 0;
        // Result 14 is not a refusal: the upload still gets a ticket, and polling it succeeds.
        QTest::newRow("unknown folder") << "alice"
                                        << "zzzzzzzzzzzzz" << qint64(-1) << false << 14;
        QTest::newRow("settings failure text") << "alice"
                                               << "Failed to retrieve default folder" << qint64(-1) << false << 14;
        QTest::newRow("no token") << ""
                                  << "default" << qint64(-1) << false << -99;
        QTest::newRow("revoked token") << "revoked"
                                       << "default" << qint64(-1) << false << -99;
        QTest::newRow("hash differs") << "alice"
                                      << "default" << qint64(-1) << true << -90;
    }
    void uploadResults()
    {
        QFETCH(QString, token);
        QFETCH(QString, folder);
        QFETCH(qint64, declared);
        QFETCH(bool, badHash);
        QFETCH(int, result);
        if (token == "alice")
            token = m_alice;
        // A second login gives a separate token to revoke, so m_alice stays valid for the
        // following rows and slots.
        if (token == "revoked") {
            token = m_service.sessionToken("alice@example.com", "alicepw");
            QVERIFY(m_service.knob("revoke_tokens", token));
        }
        if (folder == "default")
            folder = m_aliceFolder;
        // Large enough that refusing before the body is drained would break the writes.
        QByteArray content(3 * 1024 * 1024, 'x');
        // The random number makes each row's content new, so no row depends on bytes stored by an
        // earlier one.
        content += QByteArray::number(QRandomGenerator::global()->generate64());
        // The wrong hash is well formed but belongs to other bytes, so it is the comparison with
        // the content that fails and not the syntax.
        const QByteArray hash = badHash ? sha256Hex("other") : sha256Hex(content);
        const QMap<QString, QString> f = replyFields(upload({ token, folder, "r.bin", declared, hash }, content));
        // Compared as text, so a reply without a result field does not pass for 0.
        QCOMPARE(f.value("result"), QString::number(result));
        // A key is missing exactly when the result is negative: -90 must come without one, 0 and
        // 14 with one.
        QCOMPARE(f.value("key").isEmpty(), result < 0);
        if (result >= 0)
            QCOMPARE(poll(m_alice, f.value("key")).result(), 0);
    }

    // Follows one ticket from pending (-10) to decided (0 with a quickkey), then checks who may
    // ask about it and that the answer stays the same.
    void pollAndQuickKeys()
    {
        const QByteArray content = "poll me " + QByteArray::number(QRandomGenerator::global()->generate64());
        // The delay has to be set before the upload. It keeps the ticket pending long enough for
        // the first poll to see -10.
        QVERIFY(m_service.knob("verify_delay_ms", "800"));
        const QString ticket = uploadTicket(m_alice, m_aliceFolder, content);
        QVERIFY(!ticket.isEmpty());
        QCOMPARE(poll(m_alice, ticket).result(), -10);
        QTRY_COMPARE_WITH_TIMEOUT(poll(m_alice, ticket).result(), 0, 5000);
        const QString quickKey = poll(m_alice, ticket).fields().value("quickkey");
        QVERIFY(QRegularExpression("^[a-z0-9]{15}$").match(quickKey).hasMatch());
        // The same answer for every later poll, also with a revoked or unknown token: never 105.
        QVERIFY(m_service.knob("revoke_tokens", "all"));
        // At this point m_alice holds a revoked token and still gets the quickkey.
        QCOMPARE(poll(m_alice, ticket).fields().value("quickkey"), quickKey);
        QCOMPARE(poll("unknowntoken", ticket).fields().value("quickkey"), quickKey);
        // Revoking all tokens also hit the shared members, so both are renewed here for the checks
        // below and the slots that follow.
        m_alice = m_service.sessionToken("alice@example.com", "alicepw");
        m_bob = m_service.sessionToken("bob@example.com", "bobpass");
        QCOMPARE(poll(m_alice, ticket).fields().value("quickkey"), quickKey);
        // Another account's token, or an unknown ticket: 20.
        QCOMPARE(poll(m_bob, ticket).result(), 20);
        // Eleven characters long like a real ticket, so it fails for being unknown and not for its
        // length.
        QCOMPARE(poll(m_alice, "nosuchtickt").result(), 20);
        // One file record, in the requested folder.
        QCOMPARE(m_service.state().count(quickKey), 2); // file and ticket lines
        // Account 1 is alice, the first one seeded in initTestCase. The match relies on the order
        // of the fields in the state text.
        QVERIFY(m_service.state().contains("file quickkey=" + quickKey + "&account=1&folder_key=" + m_aliceFolder));

        // With -1 a ticket stays pending. After 300 ms the poll still says -10, where a delay of 0
        // would have decided it.
        QVERIFY(m_service.knob("verify_delay_ms", "-1"));
        const QString waiting = uploadTicket(m_alice, m_aliceFolder, content + "2");
        QTest::qWait(300);
        QCOMPARE(poll(m_alice, waiting).result(), -10);
    }

    // The uploads in these rows all get a ticket; a refusal shows up when the ticket is polled. An
    // empty knob means the result follows from the content and the account alone.
    void pollRefusals_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("knob");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("result");
        QTest::newRow("queued refusal 13") << "alice"
                                           << "13" << QByteArray("any content") << 13;
        QTest::newRow("queued refusal 3") << "alice"
                                          << "3" << QByteArray("any content") << 3;
        QTest::newRow("virus marker") << "alice"
                                      << "" << QByteArray("abc QV-TEST-VIRUS def") << 5;
        // One byte over the limit of 100 is refused with 1, while the next row's 100 bytes are
        // accepted, so the limit itself is allowed.
        QTest::newRow("over the account's limit") << "small"
                                                  << "" << QByteArray(101, 's') << 1;
        QTest::newRow("at the account's limit") << "small"
                                                << "" << QByteArray(100, 't') << 0;
        QTest::newRow("no limit") << "bob"
                                  << "" << QByteArray(5000, 'b') << 0;
    }
    void pollRefusals()
    {
        QFETCH(QString, account);
        QFETCH(QString, knob);
        QFETCH(QByteArray, content);
        QFETCH(int, result);
        // The small account has no shared token, so it logs in for each of its rows.
        const QString token = account == "alice" ? m_alice
            : account == "bob"                   ? m_bob
                                                 : m_service.sessionToken("small@example.com", "smallpw");
        // Queued before the upload because it applies to the next one the service takes.
        if (!knob.isEmpty())
            QVERIFY(m_service.knob("poll_refuse_next", knob));
        // A null folder is sent as an empty folder_key, which the service accepts, so no account
        // needs a folder of its own.
        const QString ticket = uploadTicket(token, QString(), content);
        QVERIFY(!ticket.isEmpty());
        QCOMPARE(poll(token, ticket).result(), result);
        QCOMPARE(poll(token, ticket).result(), result); // final
        // The quickkey is there exactly when the result is 0; a refused file does not get one.
        QCOMPARE(poll(token, ticket).fields().value("quickkey").isEmpty(), result != 0);
        // The added byte makes this a different file, and its result of 0 shows that the queued
        // refusal was used up.
        if (!knob.isEmpty()) // the knob was for one upload only
            QCOMPARE(poll(token, uploadTicket(token, QString(), content + "x")).result(), 0);
    }

    void uploadByHashAcrossAccounts()
    {
        const QByteArray content = "shared content " + QByteArray::number(QRandomGenerator::global()->generate64());
        const QString hash = QString::fromLatin1(sha256Hex(content));
        // The file name stays fixed while token, hash, folder and size vary, so each expected code
        // below can be traced to one of those four.
        auto byHash = [&](const QString& token, const QString& h, const QString& folder, qint64 size) {
            return m_service.callLib("upload_by_hash",
                                     { { "session_token", token },
                                       { "hash", h },
                                       { "filename", "same.txt" },
                                       { "folder_key", folder },
                                       { "size", QString::number(size) } });
        };
        // The content holds a fresh random number, so its hash cannot be known yet and the answer
        // is 111.
        QCOMPARE(byHash(m_bob, hash, "myfiles", content.size()).result(), 111); // not held yet
        QVERIFY(!uploadTicket(m_alice, m_aliceFolder, content).isEmpty());
        // Held once stored, for every account, even before verification decided.
        const RefService::Reply r = byHash(m_bob, hash, "", content.size());
        QCOMPARE(r.result(), 0);
        QVERIFY(QRegularExpression("^[a-z0-9]{15}$").match(r.fields().value("quickkey")).hasMatch());
        QVERIFY(!r.fields().value("revision").isEmpty());
        QVERIFY(!r.fields().value("timestamp").isEmpty());
        // The hash is matched without regard to case, although the blob is stored under its
        // lowercase form.
        QCOMPARE(byHash(m_bob, hash.toUpper(), "myfiles", content.size()).result(), 0);
        // A known hash is not enough: the size must agree too, and one byte more gives 112.
        QCOMPARE(byHash(m_bob, hash, "myfiles", content.size() + 1).result(), 112);
        // The folder exists but belongs to alice, so bob gets 110. The same folder with her own
        // token succeeds two lines below.
        QCOMPARE(byHash(m_bob, hash, m_aliceFolder, content.size()).result(), 110);
        QCOMPARE(byHash(m_bob, hash, "Failed to retrieve default folder", content.size()).result(), 110);
        QCOMPARE(byHash(m_alice, hash, m_aliceFolder, content.size()).result(), 0);
        // This knob makes the service answer 111 even for content it holds. It stays on until set
        // back, and init() does not clear it, so it is switched off right after the check.
        QVERIFY(m_service.knob("hash_miss", "1"));
        QCOMPARE(byHash(m_alice, hash, m_aliceFolder, content.size()).result(), 111);
        QVERIFY(m_service.knob("hash_miss", "0"));
        // Content is stored once.
        QVERIFY(QFile::exists(m_service.dataDir() + "/blobs/" + hash));
    }

    void bodyLongerOrShorter()
    {
        const QByteArray content(20000, 'L');
        // More bytes than announced (a file that grew): the announced bytes count, the
        // rest is ignored, and the service still answers.
        {
            RawClient c;
            QVERIFY(c.connectTo(m_service.port()));
            // The content size passed is 0 because the explicit 10000 overrides it. No hash is
            // sent, as the service keeps just the first half of the 20000 bytes.
            QVERIFY(c.write(headFor({ m_alice, m_aliceFolder, "grow.bin", 10000, QByteArray() }, 0)));
            // The result is ignored because the service may answer and close after 10000 bytes,
            // which can make the rest of the write fail.
            c.write(content);
            const QMap<QString, QString> f = replyFields(c.readAll());
            QCOMPARE(f.value("result"), QString("0"));
        }
        // Fewer bytes, then the client goes away: nothing is stored, no ticket.
        const QString before = m_service.state();
        {
            // The client lives in this inner block so that the connection is dropped at its end,
            // with 20000 of 30000 bytes sent.
            RawClient c;
            QVERIFY(c.connectTo(m_service.port()));
            QVERIFY(c.write(headFor({ m_alice, m_aliceFolder, "shrink.bin", 30000, QByteArray() }, 0)));
            QVERIFY(c.write(content));
        }
        // Lets the service notice the lost connection, since an earlier count could miss a ticket
        // it was about to create.
        QTest::qWait(300);
        // Earlier slots have left tickets behind, so the count is compared with the one taken
        // before and not with zero.
        QCOMPARE(m_service.state().count("ticket "), before.count("ticket "));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(m_service.dataDir() + "/tmp").entryList(QDir::Files).size(), 0, 3000);
        // x-filesize not matching the bytes sent: -80.
        {
            RawClient c;
            QVERIFY(c.connectTo(m_service.port()));
            QByteArray head = headFor({ m_alice, m_aliceFolder, "odd.bin", 20000, QByteArray() }, 0);
            // Content-Length stays at 20000, so the whole body is read as usual and the
            // disagreement with x-filesize is left to be reported as -80.
            head.replace("x-filesize: 20000", "x-filesize: 19999");
            QVERIFY(c.write(head) && c.write(content));
            QCOMPARE(replyFields(c.readAll()).value("result"), QString("-80"));
        }
    }

    void pausedTrickleDoesNotBlockOthers()
    {
        // 256 bytes in eight pieces of 32 with a pause of 500 ms after each, so the upload stays
        // open for at least four seconds.
        const QByteArray content(32 * 8, 'p');
        RawClient c;
        QVERIFY(c.connectTo(m_service.port()));
        QVERIFY(c.write(headFor({ m_alice, m_aliceFolder, "paused.bin", -1, sha256Hex(content) }, content.size())));
        QElapsedTimer t;
        for (int i = 0; i < 8; ++i) {
            QVERIFY(c.write(content.mid(i * 32, 32)));
            // Other requests are answered at once meanwhile.
            t.start();
            // The next piece is not sent until this request returns, so a service that handled one
            // connection at a time would be stuck here.
            QCOMPARE(m_service.get("/robots.txt").status, 200L);
            QVERIFY(t.elapsed() < 400);
            QTest::qWait(500);
        }
        // The slow upload has to succeed as well, with the hash matching the pieces put together.
        QCOMPARE(replyFields(c.readAll()).value("result"), QString("0"));
    }

    void uploadKnobs_data()
    {
        QTest::addColumn<QString>("knob");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status"); // HTTP status, 0 = no answer at all
        QTest::addColumn<QString>("result");
        QTest::newRow("forced -90") << "upload_result_next"
                                    << "-90" << 200 << "-90";
        QTest::newRow("forced -80") << "upload_result_next"
                                    << "-80" << 200 << "-80";
        QTest::newRow("forced -99") << "upload_result_next"
                                    << "-99" << 200 << "-99";
        QTest::newRow("forced 14") << "upload_result_next"
                                   << "14" << 200 << "14";
        // The value -200 makes the service fail at HTTP level, so the row expects status 500 and
        // leaves the result unchecked.
        QTest::newRow("forced HTTP 500") << "upload_result_next"
                                         << "-200" << 500 << "";
        QTest::newRow("no reply after the body") << "drop_upload_next"
                                                 << "noreply" << 0 << "";
        // The value reads path, status and number of requests. The 1 lets the second upload in
        // uploadKnobs go through.
        QTest::newRow("status knob") << "status"
                                     << "/api/lib/upload:503:1" << 503 << "";
    }
    void uploadKnobs()
    {
        QFETCH(QString, knob);
        QFETCH(QString, value);
        QFETCH(int, status);
        QFETCH(QString, result);
        // Set before the upload, since these knobs act on the next matching request.
        QVERIFY(m_service.knob(knob, value));
        const QByteArray content(100000, 'k');
        bool closed = false;
        const QByteArray reply = upload({ m_alice, m_aliceFolder, "k.bin", -1, QByteArray() }, content, &closed);
        // The connection must end in every row, including the one where no reply is sent.
        QVERIFY(closed);
        // For an empty reply statusOf gives 0, which is what the row without an answer expects.
        QCOMPARE(RawClient::statusOf(reply), status);
        if (status == 0)
            QVERIFY(reply.isEmpty());
        if (!result.isEmpty())
            QCOMPARE(replyFields(reply).value("result"), result);
        // Once only.
        QCOMPARE(replyFields(upload({ m_alice, m_aliceFolder, "k.bin", -1, QByteArray() }, content)).value("result"),
                 QString("0"));
    }

    void dropAfterBytes()
    {
        QVERIFY(m_service.knob("drop_upload_next", "1000"));
        RawClient c;
        QVERIFY(c.connectTo(m_service.port()));
        // Far more than the 1000 bytes, because the first writes after the service has closed can
        // still succeed into socket buffers. The failure shows once the closed connection is
        // reported back.
        const QByteArray content(8 * 1024 * 1024, 'd');
        QVERIFY(c.write(headFor({ m_alice, m_aliceFolder, "drop.bin", -1, QByteArray() }, content.size())));
        // The service closes after 1000 body bytes: a later write fails, no answer comes.
        bool writeFailed = false;
        // 64 pieces of 131072 bytes make up exactly the 8 MiB announced. The loop ends at the
        // first failed write.
        for (int i = 0; i < 64 && !writeFailed; ++i)
            writeFailed = !c.write(content.mid(i * 131072, 131072));
        QVERIFY(writeFailed);
        bool closed = false;
        QVERIFY(c.readAll(3000, &closed).isEmpty());
    }

    void dropNextOnUploadPath()
    {
        QVERIFY(m_service.knob("drop_next", "/api/lib/upload"));
        bool closed = false;
        const QByteArray reply
            = upload({ m_alice, m_aliceFolder, "x.bin", -1, QByteArray() }, QByteArray(10, 'x'), &closed);
        // Which of the two comes back depends on timing: the connection may be closed while the
        // body is being written or after it.
        QVERIFY(reply.isEmpty() || reply == "write failed");
        // The dropped request is still logged, with status 0 for no answer.
        QCOMPARE(m_service.requestLog().last().status, 0L);
    }

    void expectContinue()
    {
        // A client that asks before sending its body is told to go on at once.
        const QByteArray content(5000, 'e');
        RawClient c;
        QVERIFY(c.connectTo(m_service.port()));
        QByteArray head = headFor({ m_alice, m_aliceFolder, "e.bin", -1, QByteArray() }, content.size());
        // The head ends in two line breaks, so inserting two bytes before the end puts the new
        // header ahead of the empty line.
        head.insert(head.size() - 2, "Expect: 100-continue\r\n");
        QVERIFY(c.write(head));
        // The connection stays open, so this returns what arrived within a second. The exact match
        // also shows that no final reply is sent before the body.
        QCOMPARE(c.readAll(1000), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
        QVERIFY(c.write(content));
        const QByteArray reply = c.readAll();
        QCOMPARE(RawClient::statusOf(reply), 200);
        QCOMPARE(replyFields(reply).value("result"), QString("0"));
    }

    void concurrentUploads()
    {
        // Eight clients at once, each a distinct content; every one gets its ticket.
        QList<QString> tickets(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            // The index is copied because it changes while the threads run. The rest is taken by
            // reference, which holds because all threads are joined before the slot ends.
            threads.emplace_back([&, i] {
                // Lengths run from 200000 to 200007 and letters from a to h, so the eight hashes
                // differ.
                const QByteArray content(200000 + i, char('a' + i));
                RawClient c;
                // A failure in a thread just returns and leaves its ticket empty; the main thread
                // reports that after the join.
                if (!c.connectTo(m_service.port()))
                    return;
                if (!c.write(headFor({ m_alice, m_aliceFolder, "c.bin", -1, sha256Hex(content) }, content.size())))
                    return;
                // Sending in pieces of 16384 bytes lets the uploads overlap. For 200000 bytes the
                // thirteenth and last piece holds the remaining 3392.
                for (int off = 0; off < content.size(); off += 16384)
                    if (!c.write(content.mid(off, 16384)))
                        return;
                tickets[i] = replyFields(c.readAll()).value("key");
            });
        }
        // Joined before the first check, because a failing QVERIFY leaves the slot and destroying
        // a thread that is still joinable ends the program.
        for (auto& t : threads)
            t.join();
        for (const QString& t : tickets) {
            QVERIFY(!t.isEmpty());
            QCOMPARE(poll(m_alice, t).result(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestRefServiceUpload)
#include "tst_refservice_upload.moc"
