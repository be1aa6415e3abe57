// The raw connections of send_file_* against a scripted peer: the bytes that
// go out, how the peer's end, silence and resets come back as results, and the
// proxy rules of the library's own requests.
#include <QtTest>

#include "apitestutil.h"
#include "loopbackpeer.h"
#include "quovra-api/quovra_api_connect.h"

#include <atomic>
#include <mutex>

// Drives the library's raw connections against small peers whose handlers send, stay silent or
// reset on purpose. The tests tell the outcomes apart by the result of a read or write: a positive
// count, 0 for a read that timed out, and different negative codes for an ordinary end, a reset
// and a stalled write. The peers' delays are longer than the client's timeouts, so that a result
// can have just one cause. The proxy settings are shared by the whole process, so proxyRules()
// switches its proxy off again.
class TestApiRaw : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void exchangeByteForByte();
    void silentPeerTimesOut();
    void resetWhileReading();
    void writesToAClosedPeer();
    void writeTimesOutWhenNobodyReads();
    void openFailures_data();
    void openFailures();
    void deleteIsNullSafe();
    void proxyRules();
};

namespace {

// Callers pass the returned temporary straight on as a C string; it lives until the end of the
// full call expression.
QByteArray url(int port, const char* path)
{
    return "http://127.0.0.1:" + QByteArray::number(port) + path;
}

} // namespace

void TestApiRaw::initTestCase()
{
    // A proxy in the environment must not be picked up by libcurl on its own.
    qputenv("http_proxy", "http://127.0.0.1:" + QByteArray::number(LoopbackPeer::closedPort()));
    qputenv("HTTP_PROXY", qgetenv("http_proxy"));
    qputenv("QVAPI_DEFAULT_TIMEOUT", "5");
    api_global_init(0);
}

void TestApiRaw::exchangeByteForByte()
{
    // 40000 bytes plus the four of "tail" make the 40004 that the head announces twice.
    const QByteArray body = QByteArray(40000, 'x') + "tail";
    const QByteArray head = "POST /api/lib/upload?session_token=t&folder_key=myfiles HTTP/1.1\r\n"
                            "Host: 127.0.0.1\r\nUser-Agent: Quovra Uploader\r\n"
                            "Content-Type: application/octet-stream\r\nx-filename: a b.txt\r\n"
                            "x-filesize: 40004\r\nx-filetype: text/plain\r\nContent-Length: 40004\r\n\r\n";
    const std::string reply
        = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 28\r\nConnection: close\r\n\r\n"
          "result=0\nkey=a1b2c3d4e5f\n\n\n\n\n";
    std::string received;
    std::mutex mutex;
    LoopbackPeer peer([&](int s) {
        // The peer waits for the full head and body before it answers, so the reply cannot
        // overtake the upload.
        const std::string got = LoopbackPeer::readAll(s, size_t(head.size() + body.size()), 5000);
        {
            std::lock_guard<std::mutex> lock(mutex);
            received = got;
        }
        LoopbackPeer::sendAll(s, reply);
    });

    // The handle starts as a wrong non-null pointer, so the open call has to overwrite it without
    // reading it.
    qv_conn* conn = reinterpret_cast<qv_conn*>(&peer);
    QCOMPARE(send_file_new(&conn, url(peer.port(), "/api/lib/upload?session_token=t&folder_key=myfiles"), 0, 5000), 0);
    QVERIFY(conn);
    QCOMPARE(writeAll(conn, head), int(head.size()));
    // Written in the uploader's chunk size.
    for (int off = 0; off < body.size(); off += 16384)
        QCOMPARE(writeAll(conn, body.mid(off, 16384)), int(body.mid(off, 16384).size()));
    QByteArray answer;
    char buf[16384];
    int n;
    while ((n = send_file_read(conn, buf, sizeof buf)) > 0)
        answer.append(buf, n);
    QCOMPARE(n, int(QVAPI_FAILED)); // the peer's end is negative, never 0
    QCOMPARE(answer, QByteArray::fromStdString(reply));
    send_file_delete(&conn);
    QVERIFY(conn == nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(QByteArray::fromStdString(received), head + body);
    }
    char* ticket = nullptr;
    // The parser gets the raw answer with its status line and headers, and has to find the key in
    // the body itself.
    QCOMPARE(parse_upload_response(answer.constData(), answer.size(), &ticket), 0);
    QCOMPARE(QByteArray(ticket), QByteArray("a1b2c3d4e5f"));
    api_free(ticket);
}

void TestApiRaw::silentPeerTimesOut()
{
    // The peer holds the connection for 1500 ms, far beyond the client's 300 ms, so the read ends
    // through the timeout and not through a close.
    LoopbackPeer peer([](int s) { LoopbackPeer::readAll(s, 1 << 20, 1500); });
    qv_conn* conn = nullptr;
    QCOMPARE(send_file_new(&conn, url(peer.port(), "/"), 0, 300), 0);
    QElapsedTimer timer;
    timer.start();
    char buf[64];
    QCOMPARE(send_file_read(conn, buf, sizeof buf), 0);
    // The lower bound leaves 50 ms for timer tolerance; the upper one stays below the 1500 ms at
    // which the peer would close.
    QVERIFY(timer.elapsed() >= 250);
    QVERIFY(timer.elapsed() < 1200);
    send_file_delete(&conn);
}

void TestApiRaw::resetWhileReading()
{
    LoopbackPeer peer([](int s) {
        // Waiting for the five bytes of "hello" lets the client's write succeed, so that the reset
        // meets the read.
        LoopbackPeer::readAll(s, 5, 2000);
        LoopbackPeer::resetOnClose(s);
    });
    qv_conn* conn = nullptr;
    QCOMPARE(send_file_new(&conn, url(peer.port(), "/"), 0, 3000), 0);
    QCOMPARE(send_file_write(conn, "hello", 5), 5);
    char buf[64];
    // A reset has its own code, apart from the QVAPI_FAILED of an ordinary end.
    QCOMPARE(send_file_read(conn, buf, sizeof buf), int(QVAPI_CONNECTION_LOST));
    send_file_delete(&conn);
}

void TestApiRaw::writesToAClosedPeer()
{
    // The reset comes once the connection is open: on a slow run it would
    // otherwise reach the client while it is still opening.
    std::atomic<bool> opened { false };
    LoopbackPeer peer([&opened](int s) {
        // The limit lets the handler finish even if the open fails and the flag is never set.
        QDeadlineTimer limit(10000);
        while (!opened && !limit.hasExpired())
            QThread::msleep(5);
        LoopbackPeer::resetOnClose(s);
    });
    qv_conn* conn = nullptr;
    QCOMPARE(send_file_new(&conn, url(peer.port(), "/"), 0, 3000), 0);
    opened = true;
    QTRY_COMPARE(peer.accepted(), 1);
    // Gives the reset time to arrive before the first write.
    QTest::qWait(100);
    // The process must survive writing into the reset connection (no SIGPIPE).
    const QByteArray chunk(16384, 'y');
    int result = 0;
    // The system may still accept a write before the reset is noticed, so the loop goes on until
    // the first negative result, 50 chunks at the most.
    for (int i = 0; i < 50 && result >= 0; ++i)
        result = send_file_write(conn, chunk.constData(), chunk.size());
    QCOMPARE(result, int(QVAPI_CONNECTION_LOST));
    send_file_delete(&conn);
}

void TestApiRaw::writeTimesOutWhenNobodyReads()
{
    // Nobody reads for 4 s, so the socket buffers fill up and a write has to wait.
    LoopbackPeer peer([](int) { QThread::msleep(4000); });
    qv_conn* conn = nullptr;
    QCOMPARE(send_file_new(&conn, url(peer.port(), "/"), 0, 300), 0);
    const QByteArray chunk(1 << 16, 'z');
    QElapsedTimer timer;
    timer.start();
    int result = 0;
    // The loop gives up at 3500 ms, before the peer wakes and closes, so the result comes from the
    // 300 ms write timeout.
    while (result >= 0 && timer.elapsed() < 3500)
        result = send_file_write(conn, chunk.constData(), chunk.size());
    QCOMPARE(result, int(QVAPI_CONNECTION_BROKEN));
    send_file_delete(&conn);
}

void TestApiRaw::openFailures_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("ssl");
    QTest::addColumn<int>("result");
    QTest::newRow("nothing listening") << url(LoopbackPeer::closedPort(), "/x") << 0 << int(QVAPI_NO_CONNECTION);
    // The connection is refused before a TLS handshake could begin, so the result equals that of
    // the plain row.
    QTest::newRow("nothing listening, TLS") << url(LoopbackPeer::closedPort(), "/x") << 1 << int(QVAPI_NO_CONNECTION);
    QTest::newRow("not a URL") << QByteArray("::::") << 0 << int(QVAPI_BAD_REPLY);
    QTest::newRow("other scheme") << QByteArray("ftp://127.0.0.1/x") << 0 << int(QVAPI_BAD_REPLY);
}

void TestApiRaw::openFailures()
{
    QFETCH(QByteArray, target);
    QFETCH(int, ssl);
    QFETCH(int, result);
    // A failed open has to replace this wrong pointer with null, or the delete below would work on
    // a foreign object.
    qv_conn* conn = reinterpret_cast<qv_conn*>(this);
    QCOMPARE(send_file_new(&conn, target.constData(), ssl, 3000), result);
    QVERIFY(conn == nullptr);
    QCOMPARE(send_file_delete(&conn), 0);
}

void TestApiRaw::deleteIsNullSafe()
{
    QCOMPARE(send_file_delete(nullptr), 0);
    qv_conn* conn = nullptr;
    QCOMPARE(send_file_delete(&conn), 0);
    LoopbackPeer peer([](int) {});
    QCOMPARE(send_file_new(&conn, url(peer.port(), "/"), 0, 3000), 0);
    // The first delete sets the handle to null, which makes the second one harmless.
    QCOMPARE(send_file_delete(&conn), 0);
    QCOMPARE(send_file_delete(&conn), 0);
    QVERIFY(conn == nullptr);
}

// Loopback stays direct even with a user proxy; other hosts go through it.
void TestApiRaw::proxyRules()
{
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    std::string proxied;
    std::mutex mutex;
    LoopbackPeer target([&](int s) {
        LoopbackPeer::readAll(s, 1 << 16, 300);
        LoopbackPeer::sendAll(s, ok);
    });
    LoopbackPeer proxy([&](int s) {
        const std::string request = LoopbackPeer::readAll(s, 1 << 16, 300);
        {
            std::lock_guard<std::mutex> lock(mutex);
            proxied += request;
        }
        LoopbackPeer::sendAll(s, ok);
    });

    char* body = nullptr;
    long len = 0;
    // The environment's proxy (a closed port) is ignored.
    QCOMPARE(get_response_from_url(url(target.port(), "/robots.txt"), nullptr, 0, &body, &len, 5), long(QVAPI_HTTP_OK));
    QCOMPARE(QByteArray(body, int(len)), QByteArray("ok"));
    api_free(body);

    set_user_proxy("127.0.0.1", proxy.port(), nullptr, nullptr);
    QCOMPARE(get_response_from_url(url(target.port(), "/robots.txt"), nullptr, 0, &body, &len, 5), long(QVAPI_HTTP_OK));
    api_free(body);
    QCOMPARE(proxy.accepted(), 0);
    // Names under .invalid do not resolve, so a 200 can come only through the proxy.
    QCOMPARE(get_response_from_url("http://elsewhere.invalid/page", nullptr, 0, &body, &len, 5), long(QVAPI_HTTP_OK));
    api_free(body);
    QCOMPARE(proxy.accepted(), 1);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A proxied request names the full URL in its request line, where a direct one has just
        // the path.
        QVERIFY2(QByteArray::fromStdString(proxied).startsWith("GET http://elsewhere.invalid/page HTTP/1.1\r\n"),
                 proxied.c_str());
    }
    disable_user_proxy();
    // Without the proxy the name has to be looked up and fails; 0 means that there was no HTTP
    // status at all.
    QCOMPARE(get_response_from_url("http://elsewhere.invalid/page", nullptr, 0, &body, &len, 5), 0L);
    QCOMPARE(proxy.accepted(), 1);
}

QTEST_GUILESS_MAIN(TestApiRaw)
#include "tst_apiraw.moc"
