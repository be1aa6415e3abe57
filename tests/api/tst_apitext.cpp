// The library's text handling (URL escaping, form fields, replies), its
// configuration, and the calls that need no service: the upload reply parser,
// the upload URL, the failure results with no service listening, and the trace.
#include <QtTest>

#include "apiconfig.h"
#include "apitext.h"
#include "quovra-api/quovra_api_connect.h"

#include "loopbackpeer.h"

#include <QTemporaryDir>

// Exercises the library from two sides: its internal text and configuration helpers are called
// directly, and its public C calls run against an address where nothing listens. The first slot
// puts a closed loopback port, a timeout and a trace file into the environment and then
// initialises the library, so the later slots depend on it having run. Out arguments start with
// recognisable values, which lets the checks tell "written as null" from "not written". The last
// slot reads back the trace file that the library has been writing.
Q_DECLARE_METATYPE(std::string)

namespace {
// Gives out pointers a non-null start value, so a call that forgets to write one fails the null
// checks. It is static storage and must not reach api_free.
char kSentinel[] = "untouched";
}

class TestApiText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sanitizeUrl_data();
    void sanitizeUrl();
    void percentCoding();
    void replyFields();
    void configuration();
    void parseUploadResponse_data();
    void parseUploadResponse();
    void uploadUrl();
    void noServiceListening();
    void traceMasksSecrets();

private:
    // Holds trace.log. As a member it outlives the single slots, so the file is still there when
    // traceMasksSecrets reads it.
    QTemporaryDir m_tmp;
    // Set once in initTestCase; later slots need it to build the addresses they call and the URLs
    // they expect.
    quint16 m_closedPort = 0;
};

void TestApiText::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_closedPort = static_cast<quint16>(LoopbackPeer::closedPort());
    // The library reads its configuration once, at the first call.
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(m_closedPort) + "/prefix";
    // The path part lets uploadUrl check that a base with a path keeps it in front of the
    // library's own path.
    qputenv("QVAPI_BASE", base);
    // Another loopback host and no path, so a URL shows at once which of the two bases it was
    // built from.
    qputenv("QVAPI_BASE_DEV", "http://127.0.0.2:" + QByteArray::number(m_closedPort));
    qputenv("QVAPI_DEFAULT_TIMEOUT", "5");
    qputenv("QVAPI_TRACE", m_tmp.filePath(QStringLiteral("trace.log")).toLocal8Bit());
    api_global_init(0);
}

void TestApiText::sanitizeUrl_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    // A URL that is already escaped must come out unchanged: %20 must not turn into %2520, and
    // separators such as ? and & keep their meaning.
    QTest::newRow("plain stays") << QByteArray("http://h:1/a/b?x=1&y=%20") << QByteArray("http://h:1/a/b?x=1&y=%20");
    QTest::newRow("raw blanks") << QByteArray("http://h/t.php?user_id=Jo Doe&s=a b")
                                << QByteArray("http://h/t.php?user_id=Jo%20Doe&s=a%20b");
    // The line end is escaped rather than trimmed, so "12\n" becomes "12%0A".
    QTest::newRow("trailing line end") << QByteArray("http://h/t?os_minor=Debian 12\n")
                                       << QByteArray("http://h/t?os_minor=Debian%2012%0A");
    QTest::newRow("CR, tab, DEL") << QByteArray("http://h/?a=\r\t\x7f") << QByteArray("http://h/?a=%0D%09%7F");
    // Escaping works byte by byte: the two bytes C3 A9 of one character give two escapes.
    QTest::newRow("UTF-8") << QByteArray("http://h/?n=\xc3\xa9") << QByteArray("http://h/?n=%C3%A9");
}

void TestApiText::sanitizeUrl()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(QByteArray::fromStdString(qvapi::sanitizeUrl(in.toStdString())), out);
}

void TestApiText::percentCoding()
{
    // percentEncode is for single values, so unlike sanitizeUrl it also escapes / ? & = + and %.
    // Only letters, digits and - _ . ~ pass through here.
    const std::string all = "a-Z_0.9~ /?&=+%\n\xc3\xa9";
    const std::string encoded = qvapi::percentEncode(all);
    QCOMPARE(QByteArray::fromStdString(encoded), QByteArray("a-Z_0.9~%20%2F%3F%26%3D%2B%25%0A%C3%A9"));
    QCOMPARE(qvapi::percentDecode(encoded), all);
    // A plus sign decodes to a blank, and an escape cut off at the end stays as text. The round
    // trip above still holds because a real plus is encoded as %2B.
    QCOMPARE(qvapi::percentDecode("a+b%2"), std::string("a b%2"));
    // Escapes without two hex digits are copied as they are instead of being dropped.
    QCOMPARE(qvapi::percentDecode("%zz%4"), std::string("%zz%4"));
    // The third member decides whether a field is sent at all: "skip" is left out although it has
    // a value, while "b" is sent although it is empty.
    QCOMPARE(qvapi::formBody({ { "a", "x y", true }, { "skip", "v", false }, { "b", "", true } }),
             std::string("a=x%20y&b="));
}

void TestApiText::replyFields()
{
    const char reply[] = "result=0\r\nname=My%20Files\nname=second\nnoequals\n=novalue\nurl=a=b\nempty=\n";
    // The length leaves out the literal's terminating zero, which is not part of the reply.
    const qvapi::Fields f = qvapi::parseFields(reply, sizeof reply - 1);
    // This line ends in CR LF, so the check also shows that the CR does not end up in the value.
    QCOMPARE(f.at("result"), std::string("0"));
    QCOMPARE(f.at("name"), std::string("My Files")); // first occurrence wins
    // Only the first equals sign splits a line; later ones belong to the value.
    QCOMPARE(f.at("url"), std::string("a=b"));
    QCOMPARE(f.at("empty"), std::string());
    // Seven lines leave four fields: the second name, the line without an equals sign and the line
    // with an empty name add nothing.
    QCOMPARE(f.size(), size_t(4));
}

void TestApiText::configuration()
{
    // Includes blanks around a key and value, a trailing slash on the base, a comment and a line
    // without an equals sign, none of which may show in the settings.
    const qvapi::ConfigValues file = qvapi::parseConfigText("# comment\n"
                                                            " base = http://svc.example:81/ \n"
                                                            "cainfo=certs/ca.pem\n"
                                                            "connect_to=svc.example:81:127.0.0.1:18080\n"
                                                            "no_proxy=intranet.example\n"
                                                            "default_timeout=0\n"
                                                            "plain_only=yes\n"
                                                            "junk line\n");
    qputenv("QVAPI_BASE_DEVTEST", "https://test.example");
    qputenv("QVAPI_TLS_INSECURE", "1");
    // initTestCase has set these two variables. They are taken away for this one call so that the
    // base and the timeout come from the file text.
    const QByteArray savedBase = qgetenv("QVAPI_BASE");
    qunsetenv("QVAPI_BASE");
    qunsetenv("QVAPI_DEFAULT_TIMEOUT");
    const qvapi::Settings s = qvapi::buildSettings(file, "/opt/qv");
    // The environment is put back before the first check, because a failing QCOMPARE leaves the
    // function at once.
    qputenv("QVAPI_BASE", savedBase);
    qunsetenv("QVAPI_BASE_DEVTEST");
    qunsetenv("QVAPI_TLS_INSECURE");

    QCOMPARE(s.base[0], std::string("http://svc.example:81"));
    QCOMPARE(s.base[2], std::string("https://test.example"));
    // A relative path in the file is resolved against the directory given as second argument, here
    // /opt/qv.
    QCOMPARE(s.caInfo, std::string("/opt/qv/certs/ca.pem"));
    QCOMPARE(s.defaultTimeout, 60L); // 0 is never "unlimited"
    QVERIFY(s.plainOnly);
    QVERIFY(s.tlsInsecure);
    QCOMPARE(s.connectTo.size(), size_t(1));
    // Loopback and every service host stay direct, whatever the file adds.
    const QStringList noProxy = QString::fromStdString(s.noProxy).split(QLatin1Char(','));
    for (const char* host : { "localhost", "127.0.0.1", "::1", "svc.example", "test.example", "intranet.example" })
        QVERIFY2(noProxy.contains(QLatin1String(host)), host);

    // A negative timeout falls back to 60 just as 0 does, while the valid 5 set next is taken
    // over. That last value also restores what initTestCase had set.
    qputenv("QVAPI_DEFAULT_TIMEOUT", "-3");
    QCOMPARE(qvapi::buildSettings({}, "").defaultTimeout, 60L);
    qputenv("QVAPI_DEFAULT_TIMEOUT", "5");
    QCOMPARE(qvapi::buildSettings({}, "").defaultTimeout, 5L);
}

void TestApiText::parseUploadResponse_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("ticket");
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
    QTest::newRow("stored") << head + "result=0\nkey=abcdefghijk\n" << 0 << QByteArray("abcdefghijk");
    // Neither the order of the fields nor CR LF line ends may matter.
    QTest::newRow("stored, CR LF lines, key first") << head + "key=q1w2e3r4t5y\r\nresult=0\r\n"
                                                    << 0 << QByteArray("q1w2e3r4t5y");
    // A result other than 0 does not suppress the key: the caller gets 14 and the ticket together.
    QTest::newRow("folder missing") << head + "result=14\nkey=abcdefghijk\n" << 14 << QByteArray("abcdefghijk");
    QTest::newRow("token refused") << head + "result=-99\n" << int(QVAPI_UPLOAD_INVALID_SESSION) << QByteArray();
    QTest::newRow("hash miscompare") << head + "result=-90\n" << int(QVAPI_UPLOAD_HASH_MISCOMPARE) << QByteArray();
    // This code comes back as the plain number, while the two rows above are compared with named
    // constants.
    QTest::newRow("size differs") << head + "result=-80\n" << -80 << QByteArray();
    // Result 0 does not guarantee a ticket, so a caller has to check the pointer as well.
    QTest::newRow("stored without key") << head + "result=0\n" << 0 << QByteArray();
    // The body alone would read as a success with a key; the HTTP status has to win, and the key
    // must not be handed out.
    QTest::newRow("HTTP 500") << QByteArray("HTTP/1.1 500 Internal Server Error\r\n\r\nresult=0\nkey=x\n")
                              << int(QVAPI_UPLOAD_UNREADABLE) << QByteArray();
    // Starts with the digits 200, so comparing only the first three digits would wrongly accept
    // it.
    QTest::newRow("status 2000") << QByteArray("HTTP/1.1 2000 X\r\n\r\nresult=0\n") << int(QVAPI_UPLOAD_UNREADABLE)
                                 << QByteArray();
    // Without the blank line that ends the head, the result line must not be taken for body text.
    QTest::newRow("no head end") << QByteArray("HTTP/1.1 200 OK\r\nresult=0\n") << int(QVAPI_UPLOAD_UNREADABLE)
                                 << QByteArray();
    QTest::newRow("body without result") << head + "key=abc\n" << int(QVAPI_UPLOAD_UNREADABLE) << QByteArray();
    QTest::newRow("result not a number") << head + "result=zero\n" << int(QVAPI_UPLOAD_UNREADABLE) << QByteArray();
    // The part after the blank line is a valid body, but the first line is not an HTTP status
    // line, so nothing is read from it.
    QTest::newRow("not HTTP") << QByteArray("result=0\r\n\r\nresult=0\n") << int(QVAPI_UPLOAD_UNREADABLE)
                              << QByteArray();
    QTest::newRow("empty") << QByteArray() << int(QVAPI_UPLOAD_UNREADABLE) << QByteArray();
}

void TestApiText::parseUploadResponse()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, result);
    QFETCH(QByteArray, ticket);
    char* out = kSentinel;
    QCOMPARE(parse_upload_response(reply.constData(), reply.size(), &out), result);
    // A null pointer also gives an empty QByteArray, so this check cannot tell null from an empty
    // string; the next one requires null.
    QCOMPARE(QByteArray(out), ticket);
    if (ticket.isEmpty())
        QVERIFY(out == nullptr);
    api_free(out);
}

void TestApiText::uploadUrl()
{
    // The third argument selects the scheme: 1 gives https and 0 gives http, although the
    // configured base says http. Host, port and path stay those of the base.
    char* url = get_upload_url("tok123", "Failed to retrieve default folder", 1);
    QVERIFY(url);
    QCOMPARE(QByteArray(url),
             "https://127.0.0.1:" + QByteArray::number(m_closedPort)
                 + "/prefix/api/lib/upload?session_token=tok123"
                   "&folder_key=Failed%20to%20retrieve%20default%20folder");
    api_free(url);
    url = get_upload_url("tok123", "myfiles", 0);
    QCOMPARE(QByteArray(url).left(7), QByteArray("http://"));
    api_free(url);
    // A null or empty session token gives null instead of a URL with an empty token.
    QVERIFY(get_upload_url(nullptr, "myfiles", 0) == nullptr);
    QVERIFY(get_upload_url("", "myfiles", 0) == nullptr);

    // Mode 1 takes the development base; the live base comes back with mode 0.
    set_mode(1);
    // A null folder key is allowed and leaves the parameter in place with an empty value.
    url = get_upload_url("t", nullptr, 0);
    QCOMPARE(QByteArray(url),
             "http://127.0.0.2:" + QByteArray::number(m_closedPort) + "/api/lib/upload?session_token=t&folder_key=");
    api_free(url);
    // The mode is kept inside the library, so it has to be reset for the slots that follow.
    set_mode(0);
}

// With nothing listening, every service call says "no connection" (-2) at once
// and still writes each out argument.
void TestApiText::noServiceListening()
{
    // Covers all calls of this slot together. The limit of 5000 ms at the end catches a call that
    // waits instead of failing on the refused connection.
    QElapsedTimer timer;
    timer.start();
    char* token = kSentinel;
    QCOMPARE(get_session_token("a@b.example", "pw", "10", "key", &token), int(QVAPI_NO_CONNECTION));
    QVERIFY(token == nullptr);

    // 7 is neither 0 nor -1, the values checked below, so a number the call left alone shows up.
    int pro = 7;
    long long second = 7, limit = 7, fourth = 7;
    char *text = kSentinel, *date = kSentinel, *further = kSentinel;
    QCOMPARE(get_user_info("t", &pro, &second, &limit, &fourth, &text, &date, &further), int(QVAPI_NO_CONNECTION));
    QCOMPARE(pro, 0);
    QCOMPARE(limit, -1LL);
    QVERIFY(!text && !date && !further);

    char *k1 = kSentinel, *k2 = kSentinel, *err = kSentinel;
    QCOMPARE(create_folder("t", "Quovra Tandro", "myfiles", &k1, &k2, &err), int(QVAPI_NO_CONNECTION));
    QVERIFY(!k1 && !k2 && !err);
    long long n1 = 7, n2 = 7;
    QCOMPARE(get_folder_info("t", "myfiles", &k1, &k2, &n1, &n2, &err), int(QVAPI_NO_CONNECTION));
    QVERIFY(!k1 && !k2 && !err && n1 == -1 && n2 == -1);
    // The cast only provides a non-null start value; the pointer is never followed.
    qv_file_info* info = reinterpret_cast<qv_file_info*>(kSentinel);
    QCOMPARE(get_file_info("qk", "t", &err, &info), int(QVAPI_NO_CONNECTION));
    QVERIFY(!info && !err);
    char* outs[5] = { kSentinel, kSentinel, kSentinel, kSentinel, kSentinel };
    QCOMPARE(upload_by_hash("t", "00", "f", "myfiles", "2000", &outs[0], &outs[1], &outs[2], &outs[3], &outs[4]),
             int(QVAPI_NO_CONNECTION));
    for (char* o : outs)
        QVERIFY(o == nullptr);
    QCOMPARE(poll_quickkey("t", "ticket", &k1), int(QVAPI_NO_CONNECTION));
    QVERIFY(!k1);
    QCOMPARE(renew_session_token("t"), int(QVAPI_NO_CONNECTION));

    char* body = kSentinel;
    long len = 7;
    // This call takes a complete address and returns 0 on failure, unlike the calls above with
    // their negative codes. Body and length must still be reset.
    QCOMPARE(get_response_from_url(("http://127.0.0.1:" + QByteArray::number(m_closedPort) + "/robots.txt").constData(),
                                   nullptr, 0, &body, &len, 15),
             0L);
    QVERIFY(body == nullptr);
    QCOMPARE(len, 0L);
    QCOMPARE(get_response_from_url("no scheme at all", nullptr, 0, &body, &len, 0), 0L);

    // The stubs of the calls nobody makes.
    qv_folder_key* list = reinterpret_cast<qv_folder_key*>(kSentinel);
    // A stub returns the general failure code, not "no connection", but still has to clear its out
    // arguments.
    QCOMPARE(get_folder_keys("t", "k", &list, &err), int(QVAPI_FAILED));
    QVERIFY(!list && !err);
    QVERIFY(folder_key_get_key(nullptr) == nullptr);
    QCOMPARE(api_thread_init(), 0);
    api_free(nullptr);
    QVERIFY(timer.elapsed() < 5000);
}

void TestApiText::traceMasksSecrets()
{
    char* token = nullptr;
    // Each secret in this slot is a distinctive string that occurs nowhere else in the trace, so a
    // plain text search is enough to find a leak.
    get_session_token("who@example.test", "Hunter2secret", "10", "appkey0123456789appkey0123456789appkey01", &token);
    set_user_proxy("proxy.example", 3128, "proxyuser", "ProxyPassw0rd");
    // Switches the proxy off again before the requests below.
    disable_user_proxy();
    char* body = nullptr;
    long len = 0;
    get_response_from_url(("http://127.0.0.1:" + QByteArray::number(m_closedPort)
                           + "/register.php?session_token=sessiontok42&system=linux")
                              .constData(),
                          nullptr, 0, &body, &len, 1);
    // The first token was in an address written by the caller; this one is in a URL built by the
    // library and then passed on to send_file_new.
    char* url = get_upload_url("sessiontok43", "myfiles", 0);
    qv_conn* conn = nullptr;
    send_file_new(&conn, url, 0, 1000);
    send_file_delete(&conn);
    api_free(url);

    // Read while the library is still initialised, so the lines must have reached the file without
    // a closing call.
    QFile trace(m_tmp.filePath(QStringLiteral("trace.log")));
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QByteArray text = trace.readAll();
    // These three checks prove that the calls were traced; otherwise an empty file would pass the
    // search for secrets. They also show that the e-mail address is not masked.
    QVERIFY(text.contains("get_session_token(\"who@example.test\""));
    QVERIFY(text.contains("set_user_proxy("));
    QVERIFY(text.contains("send_file_new("));
    // For the application key only the first ten characters are searched, so a trace that shows
    // just the start of the key fails too.
    for (const char* secret : { "Hunter2secret", "appkey0123", "ProxyPassw0rd", "sessiontok42", "sessiontok43" })
        QVERIFY2(!text.contains(secret), secret);
}

QTEST_GUILESS_MAIN(TestApiText)
#include "tst_apitext.moc"
