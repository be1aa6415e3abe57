// The connection maintainer deciding "bad connection" (session status bit 4)
// from outcomes that come from several threads in any order: probes that give
// up late, service calls held since before a probe, answers that come while a
// probe still waits. The service's robots.txt is a stand-in behind the
// library pointer whose every fetch waits until the test answers it; probes
// and reports run on threads of their own, as on the daemon's API workers.

#include "draxle/Server/alertservice.h"
#include "draxle/Server/apirequests.h"
#include "draxle/Server/connectionmaintainer.h"
#include "quovra-binding/quovraapi.h"

#include <QSignalSpy>
#include <QtTest>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Each fetch waits for its own answer (by the order fetches started), or
// takes the standing answer when one is set.
class StandInService {
public:
    long fetch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int mine = m_started++;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_answers.contains(mine) || m_standing >= 0; });
        return m_answers.contains(mine) ? m_answers.value(mine) : m_standing;
    }
    bool waitStarted(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_started >= count; });
    }
    void answer(int fetch, long status)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.insert(fetch, status);
        m_changed.notify_all();
    }
    void answerAllWith(long status)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_standing = status;
        m_changed.notify_all();
    }
    int started()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_started;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_started = 0;
    QHash<int, long> m_answers;
    long m_standing = -1;
};

StandInService* g_service = nullptr;

long standInGetResponse(const char*, const char*, long, char** body, long* length, long)
{
    *body = strdup("User-agent: *");
    *length = 13;
    return g_service->fetch();
}

void standInFree(void* p)
{
    std::free(p);
}

} // namespace

class TestDraxleConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void outcomesInAnyOrder_data();
    void outcomesInAnyOrder();

private:
    // Waits for the maintainer to post a probe and starts it on a thread of
    // its own; the stand-in's number of its fetch, or -1 when none came.
    int startPostedProbe(int waitMs);
    // Answers a fetch and lets its thread end and its outcome arrive.
    void end(int fetch, long status);
    int badBit() const { return m_alerts->sessionStatus() & Draxle::DRAXLE_STATUS_BAD_CONNECTION; }

    std::unique_ptr<StandInService> m_service;
    std::unique_ptr<Draxle::AlertService> m_alerts;
    std::unique_ptr<Draxle::ConnectionMaintainer> m_connection;
    QList<corvane::VoidFunc> m_posted;
    std::map<int, std::thread> m_probes; // by fetch
};

void TestDraxleConnection::initTestCase()
{
    QuovraAPI::get_response_from_url = &standInGetResponse;
    QuovraAPI::api_free = &standInFree;
}

void TestDraxleConnection::init()
{
    m_service = std::make_unique<StandInService>();
    g_service = m_service.get();
    m_alerts = std::make_unique<Draxle::AlertService>();
    m_connection = std::make_unique<Draxle::ConnectionMaintainer>();
    m_posted.clear();
    connect(m_connection.get(), &Draxle::ConnectionMaintainer::apiRequest, this,
            [this](corvane::VoidFunc f, std::string, int) { m_posted.append(f); });
    // Online to begin with.
    m_connection->connectionProblemResolved();
    QVERIFY(m_connection->isConnectionGood());
}

void TestDraxleConnection::cleanup()
{
    // Nothing may wait on the stand-in past the test.
    m_service->answerAllWith(200);
    for (auto& probe : m_probes)
        probe.second.join();
    m_probes.clear();
    QCoreApplication::sendPostedEvents();
    m_connection.reset();
    m_alerts.reset();
    g_service = nullptr;
    m_service.reset();
}

int TestDraxleConnection::startPostedProbe(int waitMs)
{
    QDeadlineTimer deadline(waitMs);
    while (m_posted.isEmpty() && !deadline.hasExpired())
        QTest::qWait(20);
    if (m_posted.isEmpty())
        return -1;
    const int fetch = m_service->started();
    m_probes.emplace(fetch, std::thread(m_posted.takeFirst()));
    return m_service->waitStarted(fetch + 1) ? fetch : -1;
}

void TestDraxleConnection::end(int fetch, long status)
{
    m_service->answer(fetch, status);
    m_probes.at(fetch).join();
    m_probes.erase(fetch);
    QCoreApplication::sendPostedEvents();
}

void TestDraxleConnection::outcomesInAnyOrder_data()
{
    // Steps, in the order they happen (the service is up and reported so at
    // the start):
    //   "call"  a service call starts; "call answers" / "call finds no
    //   connection" is its report (on a worker, as the call jobs report)
    //   "probe" the synchronous probe of an upload or a listing starts;
    //   "probe answers" / "probe fails" is its end
    //   "tick"  the frequent probe starts; "tick answers" / "tick fails"
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("badAfter");

    // A call held since before a probe: what the probe found stands until
    // a newer probe looks.
    QTest::newRow("call from before a probe answers after the probe failed")
        << QStringList { "call", "probe", "probe fails", "call answers" } << true;
    QTest::newRow("call from before a probe answers before the probe failed")
        << QStringList { "call", "probe", "call answers", "probe fails" } << true;
    QTest::newRow("call from before a frequent probe answers after it failed")
        << QStringList { "call", "tick", "tick fails", "call answers" } << true;
    // Started after the probe, the call has the newer word.
    QTest::newRow("call from after a probe answers after the probe failed")
        << QStringList { "probe", "call", "probe fails", "call answers" } << false;
    QTest::newRow("call from after a probe answers before the probe failed")
        << QStringList { "probe", "call", "call answers", "probe fails" } << false;
    QTest::newRow("call from after a frequent probe answers before it failed")
        << QStringList { "tick", "call", "call answers", "tick fails" } << false;
    // Two probes: the later one decides, whichever ends first.
    QTest::newRow("older probe fails after a newer one answered")
        << QStringList { "probe", "tick", "tick answers", "probe fails" } << false;
    QTest::newRow("older frequent probe answers after a newer probe failed")
        << QStringList { "tick", "probe", "probe fails", "tick answers" } << true;
    // A call's "no connection" from before an answer changes nothing.
    QTest::newRow("call from before a probe finds no connection after the probe answered")
        << QStringList { "call", "probe", "probe answers", "call finds no connection" } << false;
}

void TestDraxleConnection::outcomesInAnyOrder()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, badAfter);

    Draxle::ConnectionMaintainer::Stamp call = 0;
    QMap<QString, int> fetchOf; // "probe" / "tick" -> the stand-in's fetch
    for (const QString& step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (step == QLatin1String("call")) {
            call = Draxle::ConnectionMaintainer::stamp();
        } else if (step == QLatin1String("probe")) {
            const int fetch = m_service->started();
            m_probes.emplace(fetch, std::thread([this] { m_connection->probeConnectionNow(); }));
            QVERIFY(m_service->waitStarted(fetch + 1));
            fetchOf.insert(step, fetch);
        } else if (step == QLatin1String("tick")) {
            m_posted.clear();
            m_connection->slotTimerFiredFrequent();
            const int fetch = startPostedProbe(0);
            QVERIFY2(fetch >= 0, "no frequent probe posted");
            fetchOf.insert(step, fetch);
        } else if (words.first() == QLatin1String("call")) {
            const int result = step == QLatin1String("call answers") ? 0 : -2;
            std::thread([call, result] { Draxle::reportApiResult(result, call); }).join();
            QCoreApplication::sendPostedEvents();
        } else {
            QVERIFY2(fetchOf.contains(words.first()), qPrintable(step));
            end(fetchOf.take(words.first()), words.last() == QLatin1String("answers") ? 200 : 0);
        }
    }
    QCOMPARE(bool(badBit()), badAfter);

    // While the bit shows, the frequent probe keeps coming, also after one
    // that failed.
    if (badAfter) {
        int fetch = startPostedProbe(4000);
        QVERIFY2(fetch >= 0, "bad connection shown and no probe to come");
        end(fetch, 0);
        QVERIFY(badBit());
        fetch = startPostedProbe(4000);
        QVERIFY2(fetch >= 0, "bad connection shown and no probe to come after a failed one");
        end(fetch, 200);
    }
    // The service answers: online, and the probing stops.
    QVERIFY(!badBit());
    QVERIFY(m_connection->isConnectionGood());
    QVERIFY(!m_connection->isProbePending());
    m_posted.clear();
    QTest::qWait(3500);
    QCOMPARE(m_posted.size(), 0);
}

QTEST_GUILESS_MAIN(TestDraxleConnection)
#include "tst_draxle_connection.moc"
