// Host mapping and the plain-only switch of the library's configuration: a
// real-looking service host reaches a loopback peer, https is spoken as plain
// HTTP, and a mapped service host never goes through the user's proxy.
#include <QtTest>

#include "loopbackpeer.h"
#include "quovra-api/quovra_api_connect.h"

#include <mutex>

// Sends the three kinds of traffic, a service call, a plain fetch and a raw connection, to one
// loopback peer while a second peer poses as the user's proxy. The first peer collects the request
// texts under a mutex, and the test reads them at the end to see which host names were sent. The
// environment has to be filled before the first library call.
class TestApiHostMap : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mappedHostsStayDirect();
};

void TestApiHostMap::mappedHostsStayDirect()
{
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nresult=0";
    std::string requests;
    std::mutex mutex;
    LoopbackPeer service([&](int s) {
        const std::string request = LoopbackPeer::readAll(s, 1 << 16, 300);
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests += request;
        }
        LoopbackPeer::sendAll(s, ok);
    });
    // The proxy gives the same good answer as the service, so a request that took the wrong way
    // would still succeed; only its connection count gives it away.
    LoopbackPeer proxy([&](int s) { LoopbackPeer::sendAll(s, ok); });

    // Read once, at the first call.
    const QByteArray port = QByteArray::number(service.port());
    qputenv("QVAPI_BASE", "https://api.quovra.example");
    // An entry reads host:port:address:port. The port to match is 80 although the URLs say https,
    // because plain-only requests go out as HTTP.
    qputenv("QVAPI_CONNECT_TO", "api.quovra.example:80:127.0.0.1:" + port + ",www.quovra.example:80:127.0.0.1:" + port);
    qputenv("QVAPI_PLAIN_ONLY", "1");
    api_global_init(0);
    set_user_proxy("127.0.0.1", proxy.port(), "user", "password");

    QCOMPARE(renew_session_token("tok"), 0);
    char* body = nullptr;
    long len = 0;
    QCOMPARE(get_response_from_url("https://www.quovra.example/robots.txt", nullptr, 0, &body, &len, 5),
             long(QVAPI_HTTP_OK));
    api_free(body);

    // The URL keeps its https scheme and the SSL flag is 1, yet the peer below speaks no TLS: the
    // switch has to win over both.
    char* url = get_upload_url("tok", "myfiles", 1);
    QVERIFY(QByteArray(url).startsWith("https://api.quovra.example/api/lib/upload?"));
    qv_conn* conn = nullptr;
    QCOMPARE(send_file_new(&conn, url, 1, 5000), 0);
    api_free(url);
    const QByteArray head = "GET / HTTP/1.1\r\nHost: api.quovra.example\r\n\r\n";
    QCOMPARE(send_file_write(conn, head.constData(), head.size()), int(head.size()));
    QByteArray reply;
    char buf[1024];
    int n;
    while ((n = send_file_read(conn, buf, sizeof buf)) > 0)
        reply.append(buf, n);
    send_file_delete(&conn);
    QVERIFY(reply.endsWith("result=0"));

    QCOMPARE(proxy.accepted(), 0);
    std::lock_guard<std::mutex> lock(mutex);
    const QByteArray seen = QByteArray::fromStdString(requests);
    // The Host header carries the service name, not the loopback address or its port.
    QVERIFY2(seen.contains("POST /api/lib/renew_session_token HTTP/1.1\r\nHost: api.quovra.example\r\n"),
             seen.constData());
    QVERIFY(seen.contains("GET /robots.txt HTTP/1.1\r\nHost: www.quovra.example\r\n"));
    QVERIFY(seen.contains("GET / HTTP/1.1\r\nHost: api.quovra.example\r\n"));
}

QTEST_GUILESS_MAIN(TestApiHostMap)
#include "tst_apihostmap.moc"
