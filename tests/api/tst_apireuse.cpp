// Service requests in a row from one thread travel over one kept connection
// when the service keeps it open, and every thread has one of its own; a
// service that closes after each reply still gets every request (a new
// connection each).
#include <QtTest>

#include "loopbackpeer.h"
#include "quovra-api/quovra_api_connect.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

// Reads one request (head and a Content-Length body); false when the client
// closed or stayed silent.
bool readRequest(int s, std::string& pending, int idleMs)
{
    for (;;) {
        const size_t headEnd = pending.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            size_t length = 0;
            const size_t at = pending.find("Content-Length: ");
            if (at != std::string::npos && at < headEnd)
                length = std::strtoul(pending.c_str() + at + 16, nullptr, 10);
            if (pending.size() >= headEnd + 4 + length) {
                pending.erase(0, headEnd + 4 + length);
                return true;
            }
        }
        const std::string more = LoopbackPeer::readAll(s, 1, idleMs);
        if (more.empty())
            return false;
        pending += more;
    }
}

} // namespace

class TestApiReuse : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void requestsOfAThreadShareOneConnection();
    void closingServiceStillServed();

private:
    std::atomic<bool> m_keepOpen { true };
    std::atomic<int> m_requests { 0 };
    std::unique_ptr<LoopbackPeer> m_service;
};

void TestApiReuse::initTestCase()
{
    m_service = std::make_unique<LoopbackPeer>([this](int s) {
        std::string pending;
        while (readRequest(s, pending, 1500)) {
            ++m_requests;
            const bool keep = m_keepOpen;
            LoopbackPeer::sendAll(s, std::string("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n")
                                         + (keep ? "" : "Connection: close\r\n") + "\r\nresult=0");
            if (!keep)
                return;
        }
    });
    // Read once, at the first call.
    qputenv("QVAPI_BASE", "http://127.0.0.1:" + QByteArray::number(m_service->port()));
    api_global_init(0);
}

// libcurl does not support one connection cache used by concurrent threads:
// each thread keeps its own, which the daemon's long-lived workers reuse.
void TestApiReuse::requestsOfAThreadShareOneConnection()
{
    for (int i = 0; i < 3; ++i)
        QCOMPARE(renew_session_token("tok"), 0);
    QCOMPARE(m_service->accepted(), 1);
    int results[2] = { -1, -1 };
    std::thread worker([&results] {
        for (int& r : results)
            r = renew_session_token("tok");
    });
    worker.join();
    QCOMPARE(results[0], 0);
    QCOMPARE(results[1], 0);
    QCOMPARE(m_requests.load(), 5);
    QCOMPARE(m_service->accepted(), 2);
}

void TestApiReuse::closingServiceStillServed()
{
    m_keepOpen = false;
    const int before = m_requests;
    const int connections = m_service->accepted();
    // The first may still travel over the connection kept from before.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(renew_session_token("tok"), 0);
    QCOMPARE(m_requests - before, 3);
    QVERIFY(m_service->accepted() - connections >= 2);
}

QTEST_GUILESS_MAIN(TestApiReuse)
#include "tst_apireuse.moc"
