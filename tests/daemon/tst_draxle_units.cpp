// The daemon core's pieces that need no process: the thread-safe job queue,
// URL building, user-information rules, session and probe bookkeeping. The
// service library is replaced by fakes behind the QuovraAPI pointers.

#include "draxle/Server/alertservice.h"
#include "draxle/Server/apirequests.h"
#include "draxle/Server/connectionmaintainer.h"
#include "corvane/runtime/qqueuetsw.h"
#include "quovra-binding/quovraapi.h"
#include "draxle/Server/requesthandler.h"
#include "draxle/Server/sessiontokenmaintainer.h"

#include <QSignalSpy>
#include <QtTest>

#include <cstdlib>
#include <cstring>

namespace {

// Holds the answer that fakeGetUserInfo gives next. userInfo() replaces the whole object for its
// row, so no value from an earlier row stays behind.
struct FakeUserInfo {
    int result = 0;
    int pro = 0;
    long long limit = 0;
    const char* text = nullptr;
    const char* date = nullptr;
} g_userInfo;

// The copy comes from strdup, so fakeFree can release it with std::free. Null is passed through
// because strdup must not be given a null pointer.
char* dup(const char* text)
{
    return text ? strdup(text) : nullptr;
}

void fakeFree(void* p)
{
    std::free(p);
}

// Fills the outputs whatever the result is, so the "failure" row can tell which values the caller
// takes over from a failed call. The constant 77 is a marker that userInfo() looks for in
// secondSize.
int fakeGetUserInfo(const char*, int* pro, long long* second, long long* limit, long long* fourth, char** text,
                    char** date, char** further)
{
    *pro = g_userInfo.pro;
    *second = 77;
    *limit = g_userInfo.limit;
    *fourth = 0;
    *text = dup(g_userInfo.text);
    *date = dup(g_userInfo.date);
    *further = dup("x");
    return g_userInfo.result;
}

// Tokens in the order they reached the library. A renewal held back by the throttle leaves no
// entry, which is what the two renewal tests compare; both clear the list first.
QList<QByteArray> g_renewed;
// Logs the token before answering, so refused attempts show up too. Just the token "refused" gets
// a non-zero result.
int fakeRenew(const char* token)
{
    g_renewed.append(QByteArray(token));
    return QByteArray(token) == "refused" ? 105 : 0;
}

int g_tokenResult = 0;
// Hands out an allocated string with a failing result as well, so there is memory to release on
// both paths.
int fakeGetSessionToken(const char*, const char*, const char*, const char*, char** token)
{
    *token = dup(g_tokenResult == 0 ? "a-fresh-token" : "refused");
    return g_tokenResult;
}

long g_probeStatus = 200;
int g_probes = 0;
// The status is read when the probe runs, not when it is posted, so a test can set g_probeStatus
// between the two. The length 13 is that of the body text without its terminating zero.
long fakeGetResponse(const char*, const char*, long, char** body, long* length, long)
{
    ++g_probes;
    *body = dup("User-agent: *");
    *length = 13;
    return g_probeStatus;
}

} // namespace

// Qt Test runs initTestCase() first and then the tests in the order declared here; a slot with the
// suffix _data supplies the rows of its namesake. The tests share the globals above, so one that
// changes a global has to clear it, set it afresh or put it back.
class TestDraxleUnits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void queueIsFifoAndThrowsWhenEmpty();
    void queueTakeAndFind();
    void percentEncoding();
    void folderContentUrl_data();
    void folderContentUrl();
    void otherUrls();
    void uploadSlots_data();
    void uploadSlots();
    void userInfo_data();
    void userInfo();
    void renewalIsThrottledPerToken();
    void renewalAfterTheWindow();
    void tokenAttemptRearmsTick_data();
    void tokenAttemptRearmsTick();
    void sameTokenRevivesInvalidSession();
    void oneProbeAtATime();
    void badAfterFourSecondsUnlessResolved_data();
    void badAfterFourSecondsUnlessResolved();
};

// Points the binding at the fakes before a test can reach it. A new test whose code calls a
// further library function needs that pointer set here too.
void TestDraxleUnits::initTestCase()
{
    QuovraAPI::api_free = &fakeFree;
    QuovraAPI::get_user_info = &fakeGetUserInfo;
    QuovraAPI::renew_session_token = &fakeRenew;
    QuovraAPI::get_response_from_url = &fakeGetResponse;
    QuovraAPI::get_session_token = &fakeGetSessionToken;
}

void TestDraxleUnits::queueIsFifoAndThrowsWhenEmpty()
{
    corvane::QQueueTSW<int> queue;
    QVERIFY_THROWS_EXCEPTION(corvane::QQueueTSW<int>::is_empty, queue.tryPop());
    queue.push(1);
    QCOMPARE(queue.tryPop(), 1);
    queue.push(1);
    queue.push(2);
    queue.push(3);
    QCOMPARE(queue.tryPop(), 1);
    // pop() and tryPop() are mixed to show that both take from the same end: 1, 2, 3 leave as they
    // were pushed.
    QCOMPARE(queue.pop(), 2);
    QCOMPARE(queue.tryPop(), 3);
    QVERIFY_THROWS_EXCEPTION(corvane::QQueueTSW<int>::is_empty, queue.tryPop());

    // The daemon's instantiation: calls taken in order.
    corvane::QQueueTSW<corvane::VoidFunc> calls;
    QList<int> ran;
    calls.push([&ran] { ran.append(1); });
    calls.push([&ran] { ran.append(2); });
    // The first parentheses take the call off the queue, the second run it.
    calls.tryPop()();
    calls.tryPop()();
    QCOMPARE(ran, (QList<int> { 1, 2 }));

    // Draining hands over every entry in order, those pushed meanwhile too.
    QList<int> drained;
    queue.push(5);
    queue.push(6);
    // The callback pushes 7 while it handles 5 and 6 still waits, so 7 lands behind 6. drain()
    // therefore has to allow a push from its own callback and go on until the queue is empty.
    queue.drain([&](int v) {
        drained.append(v);
        if (v == 5)
            queue.push(7);
    });
    QCOMPARE(drained, (QList<int> { 5, 6, 7 }));
    QCOMPARE(queue.size(), 0);
}

void TestDraxleUnits::queueTakeAndFind()
{
    corvane::QQueueTSW<int> queue;
    QVERIFY(!queue.takeFirstIf([](const int&) { return true; })); // empty: null, no exception
    queue.push(1);
    queue.push(2);
    queue.push(3);
    // No entry is above 5, so the result is null and 1, 2 and 3 stay where they are.
    QVERIFY(!queue.takeFirstIf([](const int& v) { return v > 5; }));
    // Passes over 1 and takes 2 out of the middle, the first even entry.
    const auto two = queue.takeFirstIf([](const int& v) { return v % 2 == 0; });
    QVERIFY(two);
    QCOMPARE(*two, 2);
    const auto found = queue.findFirstIf([](const int& v) { return v == 3; });
    QVERIFY(found);
    QCOMPARE(*found, 3);
    // The count was given back and the found entry left in place.
    QCOMPARE(queue.tryPop(), 1);
    // With 2 gone, 3 follows 1 directly and the next tryPop() throws. A count that still included
    // 2 would let that call reach for an entry that is not there.
    QCOMPARE(queue.tryPop(), 3);
    QVERIFY_THROWS_EXCEPTION(corvane::QQueueTSW<int>::is_empty, queue.tryPop());
    queue.push(4);
    // An empty std::function throws when it is called, so an entry must be present for it to be
    // called on. The exception must not cost that entry: 4 is still there on the next line.
    QVERIFY_THROWS_EXCEPTION(std::bad_function_call, queue.takeFirstIf(std::function<bool(const int&)>()));
    QCOMPARE(queue.tryPop(), 4);
}

// Encoding goes byte by byte with upper-case hex digits, so the two UTF-8 bytes of one accented
// letter give %C3%A9. The percent sign itself becomes %25, or the result could not be decoded
// unambiguously.
void TestDraxleUnits::percentEncoding()
{
    QCOMPARE(Draxle::percentEncode("aZ09-._~"), QByteArray("aZ09-._~"));
    QCOMPARE(Draxle::percentEncode("a b&c=d/e?f#g%"), QByteArray("a%20b%26c%3Dd%2Fe%3Ff%23g%25"));
    QCOMPARE(Draxle::percentEncode("\xc3\xa9"), QByteArray("%C3%A9"));
}

// The root folder has two spellings, "myfiles" and an empty key, and both leave folder_key out of
// the URL.
void TestDraxleUnits::folderContentUrl_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("expectedTail");
    QTest::newRow("root by name") << QStringLiteral("myfiles")
                                  << QByteArray("?session_token=t%2B1&content_type=folders&version=2&chunk=3");
    QTest::newRow("empty key") << QString()
                               << QByteArray("?session_token=t%2B1&content_type=folders&version=2&chunk=3");
    QTest::newRow("a key")
        << QStringLiteral("abcdefghijklm")
        << QByteArray("?session_token=t%2B1&folder_key=abcdefghijklm&content_type=folders&version=2&chunk=3");
    // Unencoded, this key would put a second chunk parameter in front of the real chunk=3.
    QTest::newRow("a key with URL characters")
        << QStringLiteral("k&chunk=9")
        << QByteArray("?session_token=t%2B1&folder_key=k%26chunk%3D9&content_type=folders&version=2&chunk=3");
}

void TestDraxleUnits::folderContentUrl()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, expectedTail);
    const QByteArray url = Draxle::folderContentUrl("t+1", key, 3);
    QVERIFY2(url.startsWith("https://"), url.constData()); // the session token never travels in clear
    // The plus in the token "t+1" must arrive as %2B, since a bare plus in a query can be read as
    // a space. The host in the middle of the URL is not compared.
    QVERIFY2(url.endsWith("/api/folder/get_content.php" + expectedTail), url.constData());
}

void TestDraxleUnits::otherUrls()
{
    const QByteArray files = Draxle::myFilesUrl("a b");
    QVERIFY(files.startsWith("https://"));
    QVERIFY(files.endsWith("/api/user/myfiles.php?session_token=a%20b&content_filter=folders&recursive=no&version=2"));
    // The comma stays because it separates the keys, while & and = are encoded so that "&x=1"
    // cannot become a parameter of its own.
    const QByteArray links = Draxle::fileLinksUrl(QStringLiteral("k1,k2&x=1"));
    QVERIFY2(links.endsWith("/api/file/get_links.php?quick_key=k1,k2%26x%3D1"), links.constData());
}

// Zero is not simply clamped to the lower bound: it counts as unset and gives 2, whereas -3 is
// raised to 1. Requests from 1 to 5 stand, larger ones are cut to 5.
void TestDraxleUnits::uploadSlots_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("granted");
    QTest::newRow("0, unset") << 0 << 2;
    QTest::newRow("-3") << -3 << 1;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("5") << 5 << 5;
    QTest::newRow("6") << 6 << 5;
    QTest::newRow("100") << 100 << 5;
}

void TestDraxleUnits::uploadSlots()
{
    QFETCH(int, requested);
    QFETCH(int, granted);
    QCOMPARE(Draxle::RequestHandler::clampUploadSlots(requested), granted);
}

void TestDraxleUnits::userInfo_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("pro");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("level");
    QTest::addColumn<qint64>("maxFileSize");
    const qint64 GiB = 1024LL * 1024 * 1024;
    QTest::newRow("pro, own limit of 20 GiB") << 0 << 1 << 20 * GiB << 3 << 20 * GiB;
    // 5 GiB is 5368709120, below 10737418340, so the size is raised to the latter and the level is
    // 2 instead of 3.
    QTest::newRow("pro, limit 5 GiB") << 0 << 1 << 5 * GiB << 2 << 10737418340LL;
    // Equality already counts as an own limit, hence level 3.
    QTest::newRow("pro, exactly the pro size") << 0 << 1 << 10737418340LL << 3 << 10737418340LL;
    QTest::newRow("no pro, limit -1") << 0 << 0 << -1LL << 1 << 209715300LL;
    // A limit of -1 outweighs the pro flag: the outcome equals that of the row above.
    QTest::newRow("pro, limit -1") << 0 << 1 << -1LL << 1 << 209715300LL;
    QTest::newRow("no pro, 1 GiB") << 0 << 0 << GiB << 1 << GiB;
    // The fake still delivers pro and 20 GiB here; both must be ignored when the call fails.
    QTest::newRow("failure") << -2 << 1 << 20 * GiB << 0 << 209715300LL;
}

void TestDraxleUnits::userInfo()
{
    QFETCH(int, result);
    QFETCH(int, pro);
    QFETCH(qint64, limit);
    QFETCH(int, level);
    QFETCH(qint64, maxFileSize);
    g_userInfo = FakeUserInfo { result, pro, limit, "Display", "2024-02-29" };
    UserInfo info;
    QCOMPARE(Draxle::SessionTokenMaintainer::apiGetUserInfo("token", &info), result == 0);
    QCOMPARE(info.accountLevel, level);
    QCOMPARE(info.maxFileSize, maxFileSize);
    // The marker 77 is taken over on success alone; after a failure the field reads -1. The text
    // and date below are expected in both cases.
    QCOMPARE(info.secondSize, result == 0 ? 77 : -1);
    QCOMPARE(info.text, QStringLiteral("Display"));
    QCOMPARE(info.date, QDate(2024, 2, 29));
}

void TestDraxleUnits::renewalIsThrottledPerToken()
{
    g_renewed.clear();
    Draxle::apiRenewSessionToken("one");
    Draxle::apiRenewSessionToken("one");
    Draxle::apiRenewSessionToken("two");
    // The fake answers this token with 105. A failed renewal must not start the waiting time, so
    // the second attempt reaches the library as well.
    Draxle::apiRenewSessionToken("refused");
    Draxle::apiRenewSessionToken("refused"); // a failed renewal is tried again
    QCOMPARE(g_renewed, (QList<QByteArray> { "one", "two", "refused", "refused" }));
}

// Back to back a token is renewed once; after the 330 s window, again.
void TestDraxleUnits::renewalAfterTheWindow()
{
    g_renewed.clear();
    const qint64 start = 1000000000; // far from the other test's clock readings
    Draxle::apiRenewSessionToken("late", start);
    // One millisecond short of 330000, so "late" is held back. "other" has not been renewed yet
    // and goes through; its own window starts at 200000.
    Draxle::apiRenewSessionToken("late", start + 329999);
    Draxle::apiRenewSessionToken("other", start + 200000);
    QCOMPARE(g_renewed, (QList<QByteArray> { "late", "other" }));
    // 330001 ms after the first renewal the window is over. This renewal opens a new one, so the
    // call a millisecond later is held back again.
    Draxle::apiRenewSessionToken("late", start + 330001);
    Draxle::apiRenewSessionToken("late", start + 330002);
    Draxle::apiRenewSessionToken("other", start + 400000); // inside its own window
    QCOMPARE(g_renewed, (QList<QByteArray> { "late", "other", "late" }));
    // 530001 - 200000 = 330001, just past the window of "other". The attempt at 400000 was held
    // back and did not extend it.
    Draxle::apiRenewSessionToken("other", start + 530001);
    QCOMPARE(g_renewed, (QList<QByteArray> { "late", "other", "late", "other" }));
}

// Success waits 8 * 60 * 1000 = 480000 ms for the next attempt. Both failures, whatever their
// code, retry after 10 s.
void TestDraxleUnits::tokenAttemptRearmsTick_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("nextTickMs");
    QTest::newRow("token obtained: 8 minutes") << 0 << 480000;
    QTest::newRow("no connection: 10 s") << -2 << 10000;
    QTest::newRow("refused: 10 s") << 7 << 10000;
}

void TestDraxleUnits::tokenAttemptRearmsTick()
{
    QFETCH(int, result);
    QFETCH(int, nextTickMs);
    Draxle::SessionTokenMaintainer session(QStringLiteral("a@example.com"), QStringLiteral("pw"), "10", "key", nullptr);
    // Swallows the requests the session emits, so a token attempt it posts is not run. The direct
    // call below is the attempt whose effect is measured.
    connect(&session, &Draxle::SessionTokenMaintainer::apiRequest, this, [](corvane::VoidFunc, std::string, int) {});
    // Runs the event loop until the first tick has fired. Without this wait that tick could still
    // be pending and be mistaken for the one re-armed below.
    QTRY_COMPARE(session.nextTickMs(), -1); // the first tick is taken
    g_tokenResult = result;
    QCOMPARE(Draxle::SessionTokenMaintainer::getTokenFromAPI(&session, true), result);
    QTRY_COMPARE(session.nextTickMs(), nextTickMs);
    // The result is shared by the whole program, so it goes back to success for later tests.
    g_tokenResult = 0;
}

void TestDraxleUnits::sameTokenRevivesInvalidSession()
{
    // Declared before the session and therefore destroyed after it. Its status is compared
    // directly after each change, with no event loop in between.
    Draxle::AlertService alerts;
    Draxle::SessionTokenMaintainer session(QString(), QString(), "10", "key", nullptr);
    QList<corvane::VoidFunc> posted;
    // Collects the posted calls instead of running them, so the test decides when one runs and can
    // count them.
    connect(&session, &Draxle::SessionTokenMaintainer::apiRequest, this,
            [&posted](corvane::VoidFunc f, std::string, int) { posted.append(f); });
    QSignalSpy good(&session, &Draxle::SessionTokenMaintainer::sessionGood);
    QSignalSpy bad(&session, &Draxle::SessionTokenMaintainer::sessionBad);

    int released = 0;
    session.queueUntilSessionGood([&released] { ++released; });
    session.storeSessionToken("t1");
    QCOMPARE(good.count(), 1);
    QVERIFY(session.isSessionValid());
    // The waiting call, then the one-time installation report.
    QCOMPARE(posted.size(), 2);
    posted.first()();
    QCOMPARE(released, 1);

    session.storeSessionToken("t1"); // a renewal with the same token: nothing
    QCOMPARE(good.count(), 1);
    QCOMPARE(posted.size(), 2);

    session.invalidateSession();
    session.invalidateSession();
    QCOMPARE(bad.count(), 1);
    QCOMPARE(posted.size(), 3); // one forced token attempt
    QVERIFY(!session.isSessionValid());
    QCOMPARE(alerts.sessionStatus(), int(Draxle::DRAXLE_STATUS_INVALID_SESSION));

    // The service hands back the same token: the session is good again and
    // the calls that waited meanwhile run.
    session.queueUntilSessionGood([&released] { ++released; });
    // Earlier the same token changed nothing because the session was valid. Comparing tokens alone
    // would therefore leave this session bad for good; validity has to be considered too.
    session.storeSessionToken("t1");
    QVERIFY(session.isSessionValid());
    QCOMPARE(good.count(), 2);
    QCOMPARE(alerts.sessionStatus(), 0);
    // The waiting call, the installation report, the forced token attempt and the second waiting
    // call make four. A fifth would mean that the report had been posted again.
    QCOMPARE(posted.size(), 4);
    posted.last()();
    QCOMPARE(released, 2);
}

void TestDraxleUnits::oneProbeAtATime()
{
    Draxle::AlertService alerts;
    Draxle::ConnectionMaintainer connection;
    QList<corvane::VoidFunc> posted;
    connect(&connection, &Draxle::ConnectionMaintainer::apiRequest, this,
            [&posted](corvane::VoidFunc f, std::string, int) { posted.append(f); });
    QSignalSpy goodSpy(&connection, &Draxle::ConnectionMaintainer::connectionGood);

    // Starts from a known good state, so the first problem report below is a change.
    connection.connectionProblemResolved();
    QCOMPARE(goodSpy.count(), 1);
    QVERIFY(connection.isConnectionGood());

    // Two reports in a row while good: one probe.
    connection.connectionProblemDetected();
    connection.connectionProblemDetected();
    QCOMPARE(posted.size(), 1);
    // A tick while that probe is outstanding is skipped.
    connection.slotTimerFiredFrequent();
    connection.slotTimerFiredFrequent();
    QCOMPARE(posted.size(), 1);

    g_probeStatus = 0;
    // Runs the outstanding probe with status 0, which counts as no connection. Its end also allows
    // the next tick to post a new probe.
    posted.takeFirst()();
    QCOMPARE(alerts.sessionStatus(), int(Draxle::DRAXLE_STATUS_BAD_CONNECTION));
    connection.slotTimerFiredFrequent();
    QCOMPARE(posted.size(), 1);

    g_probeStatus = 200;
    posted.takeFirst()();
    QCOMPARE(alerts.sessionStatus(), 0);
    QVERIFY(connection.isConnectionGood());
    // One signal from the opening call and one from the recovery; the probe that failed adds none.
    QCOMPARE(goodSpy.count(), 2);
}

void TestDraxleUnits::badAfterFourSecondsUnlessResolved_data()
{
    QTest::addColumn<bool>("resolvedInTime");
    QTest::newRow("still down after 4 s") << false;
    QTest::newRow("back within 4 s") << true;
}

// Nothing is connected to apiRequest, so no probe runs and the explicit call is the way back to
// good. The checks fall at about 2000 and 4600 ms, on either side of the 4 s limit.
void TestDraxleUnits::badAfterFourSecondsUnlessResolved()
{
    QFETCH(bool, resolvedInTime);
    Draxle::AlertService alerts;
    Draxle::ConnectionMaintainer connection;
    QSignalSpy badSpy(&connection, &Draxle::ConnectionMaintainer::connectionBad);
    QSignalSpy goodSpy(&connection, &Draxle::ConnectionMaintainer::connectionGood);
    connection.connectionProblemResolved();
    connection.connectionProblemDetected();
    QTest::qWait(2000);
    QCOMPARE(badSpy.count(), 0);
    if (resolvedInTime)
        connection.connectionProblemResolved();
    QTest::qWait(2600);
    QCOMPARE(badSpy.count(), resolvedInTime ? 0 : 1);
    // The opening call accounts for one signal, the recovery in time for the second.
    QCOMPARE(goodSpy.count(), resolvedInTime ? 2 : 1);
}

// Timers and signals need an event loop but no display, so the main function without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestDraxleUnits)
#include "tst_draxle_units.moc"
