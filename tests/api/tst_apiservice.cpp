// The library against the running reference service: every call the programs
// make, with the results they tell apart (-2 with the service stopped, 105 for a
// refused token), over plain HTTP and TLS, the raw upload exchange, and eight
// threads calling at once.
#include <QtTest>

#include "apitestutil.h"
#include "quovra-api/quovra_api_connect.h"
#include "refservice.h"

#include <QCryptographicHash>

#include <atomic>
#include <thread>

namespace {

// Exercises the library against one service process that is started once and shared by all tests.
// Most tests take a fresh token with token(), call the library and compare result codes and
// returned texts; upload() plays the uploader's raw exchange and can distort it on request. Texts
// returned by the library belong to the caller, and take() copies and frees them. Accounts,
// folders and files stay in the service from row to row, so names and contents are made different
// for each row.
const char kEmail[] = "apitest@example.test";
const char kPassword[] = "secret-pass";
const char kAppKey[] = "abcdefghij0123456789abcdefghij0123456789";
// Start value for output pointers. A call that forgets to set its output leaves this text behind,
// so a check for null or for a real value fails.
char kSentinel[] = "untouched";

// Null comes back as an empty array, so callers can test for "no text" with isEmpty(). The pointer
// is dead afterwards and must not be freed again.
QByteArray take(char* text)
{
    const QByteArray copy(text);
    api_free(text);
    return copy;
}

// Accepts lowercase ASCII letters and digits at one exact length. The tests use 40 for session
// tokens, 32 for login tokens, 15 for file keys, 13 for folders and 11 for upload tickets.
bool keyShape(const QByteArray& key, int length)
{
    if (key.size() != length)
        return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// What the uploader does over a raw connection, with the faults a test wants.
struct Upload {
    QByteArray content;
    QByteArray name = "report one.txt";
    QByteArray folderKey = "myfiles";
    QByteArray hash; // x-filehash; empty: none
    qint64 announced = -1; // Content-Length / x-filesize; -1: content size
    // Set apart from the field above so that x-filesize can contradict Content-Length; -1 follows
    // the announced size.
    qint64 announcedFileSize = -1;
    int pauses = 0; // paused trickle: 32 bytes every 500 ms, this many times
    // Counted from the start of the body, with the trickled bytes included.
    int stopAfter = -1; // close after this many body bytes
};

// The start values 1 for opened, lastRead and result are not successes, so a step that was not
// reached cannot pass for one.
struct UploadOutcome {
    int opened = 1;
    int lastWrite = 0;
    int lastRead = 1;
    QByteArray reply;
    int result = 1;
    QByteArray ticket;
};

// Performs one upload and records how far it got, without judging it; the calling test decides
// what is right. The connection is deleted on both ways out.
UploadOutcome upload(const QByteArray& token, const Upload& u, int ssl)
{
    UploadOutcome out;
    char* urlText = get_upload_url(token.constData(), u.folderKey.constData(), ssl);
    const QUrl url(QString::fromUtf8(urlText));
    api_free(urlText);
    qv_conn* conn = nullptr;
    out.opened = send_file_new(&conn, url.toString().toUtf8().constData(), ssl, 30000);
    if (out.opened != 0) {
        send_file_delete(&conn);
        return out;
    }
    // With content of 20015 bytes and announcedFileSize 20014, Content-Length says 20015 and
    // x-filesize 20014. With announced alone set to 15011, both say 15011.
    const qint64 size = u.announced >= 0 ? u.announced : u.content.size();
    const qint64 fileSize = u.announcedFileSize >= 0 ? u.announcedFileSize : size;
    QByteArray head = "POST " + url.path().toLatin1() + "?" + url.query(QUrl::FullyEncoded).toLatin1()
        + " HTTP/1.1\r\nHost: " + url.host().toLatin1()
        + "\r\nUser-Agent: Quovra Uploader\r\nContent-Type: application/octet-stream\r\nx-filename: " + u.name
        + "\r\nx-filesize: " + QByteArray::number(fileSize) + "\r\nx-filetype: text/plain\r\n";
    if (!u.hash.isEmpty())
        head += "x-filehash: " + u.hash + "\r\n";
    head += "Content-Length: " + QByteArray::number(size) + "\r\n\r\n";
    out.lastWrite = writeAll(conn, head);
    int off = 0;
    // Three pauses send 96 bytes in about 1.5 s. The loop ends early when a write fails or fewer
    // than 32 bytes are left, and off then marks where the rest begins.
    for (int i = 0; i < u.pauses && out.lastWrite >= 0 && off + 32 <= u.content.size(); ++i, off += 32) {
        out.lastWrite = writeAll(conn, u.content.mid(off, 32));
        QThread::msleep(500);
    }
    const QByteArray rest = u.stopAfter >= 0 ? u.content.mid(off, u.stopAfter - off) : u.content.mid(off);
    // After a 96-byte trickle, 70029 bytes of content leave 69933, which go out in five writes.
    for (int i = 0; i < rest.size() && out.lastWrite >= 0; i += 16384)
        out.lastWrite = writeAll(conn, rest.mid(i, 16384));
    // A body cut short on purpose gets no read: the connection is dropped at once, and result
    // keeps its start value.
    if (u.stopAfter < 0 && out.lastWrite >= 0) {
        char buf[16384];
        // Reads until the service closes, so lastRead ends as the code for that close and not as a
        // byte count.
        while ((out.lastRead = send_file_read(conn, buf, sizeof buf)) > 0)
            out.reply.append(buf, out.lastRead);
        char* ticket = kSentinel;
        out.result = parse_upload_response(out.reply.constData(), out.reply.size(), &ticket);
        out.ticket = take(ticket);
    }
    send_file_delete(&conn);
    return out;
}

// Lowercase hex, the form used both for the x-filehash header and for looking up stored files in
// the service's state.
QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

} // namespace

// Qt runs the slots in the order declared here, on the same service. A test that disturbs it has
// to leave it usable: serviceStopped() restarts it for eightThreads(), and tests after
// revokedToken() fetch tokens of their own.
class TestApiService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void session_data();
    void session();
    void accountsAndFolders_data();
    void accountsAndFolders();
    void uploadAndVerify_data();
    void uploadAndVerify();
    void uploadFaults_data();
    void uploadFaults();
    void fetchUrls_data();
    void fetchUrls();
    void rawGetFollowsScheme();
    void revokedToken();
    void serviceStopped();
    void eightThreads();

private:
    QByteArray token();
    RefService m_service;
    QByteArray m_token;
};

void TestApiService::initTestCase()
{
    // The service comes first because the addresses put into the environment below are known only
    // once it runs.
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    // The library reads its configuration once: mode 0 speaks plain HTTP to the
    // service, mode 1 TLS to the same port.
    m_service.applyToThisProcess();
    qputenv("QVAPI_BASE_DEV", m_service.tlsBaseUrl().toLatin1());
    qputenv("QVAPI_DEFAULT_TIMEOUT", "10");
    api_global_init(0);
    // The limit of 209715200 and the name are what session() later expects from get_user_info().
    QVERIFY(m_service.seedAccount(QString::fromLatin1(kEmail), QString::fromLatin1(kPassword), false, 209715200,
                                  QStringLiteral("Api Tester")));
}

// Qt calls this before each row. Rows that switch to mode 1 do not switch back, so the mode is
// reset here.
void TestApiService::init()
{
    set_mode(0);
}

// Opens a new session for the seeded account. A failure gives an empty array, which the callers
// notice through their next check.
QByteArray TestApiService::token()
{
    char* out = nullptr;
    if (get_session_token(kEmail, kPassword, "10", kAppKey, &out) != 0) {
        api_free(out);
        return QByteArray();
    }
    return take(out);
}

void TestApiService::session_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("plain") << 0;
    QTest::newRow("TLS") << 1;
}

void TestApiService::session()
{
    QFETCH(int, mode);
    set_mode(mode);
    char* out = kSentinel;
    // A refused password and a refused application key have different codes. A failed call may
    // still hand back a text, so the output is freed after each one.
    QCOMPARE(get_session_token(kEmail, "wrong-password", "10", kAppKey, &out), int(QVAPI_FAILED));
    api_free(out);
    QCOMPARE(get_session_token(kEmail, kPassword, "10", "not-an-application-key", &out), int(QVAPI_BAD_REPLY));
    api_free(out);
    // An answer that is not HTTP 200 is unusable: -3 with an explaining text.
    QVERIFY(m_service.knob(QStringLiteral("status"), QStringLiteral("/api/lib/get_session_token:500:1")));
    QCOMPARE(get_session_token(kEmail, kPassword, "10", kAppKey, &out), int(QVAPI_BAD_REPLY));
    QVERIFY(!take(out).isEmpty());

    const QByteArray first = token();
    const QByteArray second = token();
    QVERIFY2(keyShape(first, 40), first.constData());
    QVERIFY(keyShape(second, 40));
    QVERIFY(first != second); // every attempt releases the callers that wait for a new token
    QCOMPARE(renew_session_token(first.constData()), 0);
    QCOMPARE(renew_session_token("unknowntoken"), int(QVAPI_INVALID_SESSION));

    QCOMPARE(get_login_token(kEmail, kPassword, "10", kAppKey, &out), 0);
    QVERIFY(keyShape(take(out), 32));

    // -7 is a value that none of the checks accept, so an output left unset is noticed.
    int pro = -7;
    long long used = -7, limit = -7, fourth = -7;
    char *text = nullptr, *date = nullptr, *further = nullptr;
    QCOMPARE(get_user_info(first.constData(), &pro, &used, &limit, &fourth, &text, &date, &further), 0);
    QCOMPARE(pro, 0);
    QCOMPARE(limit, 209715200LL);
    QVERIFY(used >= 0);
    QCOMPARE(take(text), QByteArray("Api Tester"));
    QVERIFY(QDate::fromString(QString::fromLatin1(take(date)), Qt::ISODate).isValid());
    api_free(further);
    // On a refused token the outputs are still written: numbers become -1 and texts null, so
    // nothing from the good call above remains.
    QCOMPARE(get_user_info("", &pro, &used, &limit, &fourth, &text, &date, &further), int(QVAPI_INVALID_SESSION));
    QCOMPARE(limit, -1LL);
    QVERIFY(!text && !date);
    api_free(further);
}

void TestApiService::accountsAndFolders_data()
{
    // Uses the same mode column and rows as session().
    session_data();
}

void TestApiService::accountsAndFolders()
{
    QFETCH(int, mode);
    set_mode(mode);
    // The service remembers accounts, so the TLS row needs an address of its own: new0 and new1.
    // With a shared one its first call would return 120.
    const QByteArray email = "new" + QByteArray::number(mode) + "@example.test";
    char* error = kSentinel;
    QCOMPARE(create_account("10", email.constData(), "longenough", "New", "", "", &error), 0);
    QVERIFY(error == nullptr);
    QCOMPARE(create_account("10", email.constData(), "longenough", "New", "", "", &error), 120);
    QVERIFY(!take(error).isEmpty());
    // "short" has five characters and is refused with 121, apart from the 120 for an address
    // already taken.
    QCOMPARE(create_account("10", "other@example.test", "short", "", "", "", &error), 121);
    api_free(error);

    const QByteArray t = token();
    const QByteArray name = "Quovra Tandro " + QByteArray::number(mode);
    char *key = kSentinel, *uploadKey = kSentinel;
    QCOMPARE(create_folder(t.constData(), name.constData(), nullptr, &key, &uploadKey, &error), 0);
    const QByteArray folder = take(key);
    QVERIFY2(keyShape(folder, 13), folder.constData());
    // The call returns the folder's key twice, once for the folder and once as the place to upload
    // to.
    QCOMPARE(take(uploadKey), folder);
    QVERIFY(error == nullptr);
    // The same name under the same parent is the same folder.
    QCOMPARE(create_folder(t.constData(), name.constData(), "myfiles", &key, &uploadKey, &error), 0);
    QCOMPARE(take(key), folder);
    api_free(uploadKey);
    // A text that is no folder key gives 110 and null keys, while a bad token further down gives
    // the session code.
    QCOMPARE(create_folder(t.constData(), "Sub", "Failed to retrieve default folder", &key, &uploadKey, &error), 110);
    QVERIFY(!key && !uploadKey);
    api_free(error);
    QCOMPARE(create_folder("badtoken", "X", nullptr, &key, &uploadKey, &error), int(QVAPI_INVALID_SESSION));
    api_free(error);

    char *t1 = nullptr, *t2 = nullptr, *further = nullptr;
    long long n1 = 0, n2 = 0;
    QCOMPARE(get_folder_info(t.constData(), folder.constData(), &t1, &t2, &n1, &n2, &further), 0);
    QCOMPARE(take(t1), folder);
    QCOMPARE(take(t2), name);
    QCOMPARE(n1, 0LL);
    QCOMPARE(n2, 0LL);
    QCOMPARE(get_folder_info(t.constData(), "myfiles", &t1, &t2, &n1, &n2, &further), 0);
    api_free(t1);
    QCOMPARE(take(t2), QByteArray("My Files"));
    QCOMPARE(get_folder_info(t.constData(), "Failed to retrieve default folder", &t1, &t2, &n1, &n2, &further), 110);
    QVERIFY(!t1 && !t2 && n1 == -1 && n2 == -1);
    api_free(further);

    // Null texts are accepted as fields not given. The second call sets them all, and the lookup
    // after it confirms the new name.
    QCOMPARE(
        update_folder(t.constData(), folder.constData(), nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, &error), 0);
    QCOMPARE(update_folder(t.constData(), folder.constData(), "Renamed", "d", "t", "s", "n", -1, 1, &error), 0);
    QCOMPARE(get_folder_info(t.constData(), folder.constData(), &t1, &t2, &n1, &n2, &further), 0);
    api_free(t1);
    QCOMPARE(take(t2), QByteArray("Renamed"));
    QCOMPARE(delete_folder(t.constData(), folder.constData(), &error), 0);
    // Deleting again gives 110, which proves that the first delete really removed the folder.
    QCOMPARE(delete_folder(t.constData(), folder.constData(), &error), 110);
    api_free(error);
}

void TestApiService::uploadAndVerify_data()
{
    QTest::addColumn<int>("ssl");
    QTest::newRow("plain") << 0;
    QTest::newRow("TLS") << 1;
}

void TestApiService::uploadAndVerify()
{
    QFETCH(int, ssl);
    const QByteArray t = token();
    Upload u;
    // The row number in the content gives the two rows different hashes, so the second upload is
    // not a copy of the first.
    u.content = "content of the upload over " + QByteArray::number(ssl) + "\n" + QByteArray(70000, 'c');
    u.hash = sha256(u.content);
    u.pauses = 3; // a paused trickle keeps the request open
    const UploadOutcome out = upload(t, u, ssl);
    QCOMPARE(out.opened, 0);
    QVERIFY(out.lastWrite >= 0);
    QCOMPARE(out.lastRead, int(QVAPI_FAILED)); // the service closes after its reply
    QVERIFY2(out.reply.startsWith("HTTP/1.1 200"), out.reply.constData());
    QCOMPARE(out.result, 0);
    QVERIFY2(keyShape(out.ticket, 11), out.ticket.constData());

    QByteArray quickKey;
    QElapsedTimer timer;
    timer.start();
    // -10 stands for "no answer yet", so running out of time fails the comparison after the loop.
    int poll = -10;
    while (timer.elapsed() < 10000) {
        char* qk = kSentinel;
        poll = poll_quickkey(t.constData(), out.ticket.constData(), &qk);
        quickKey = take(qk);
        // A negative result means try again. Zero or more ends the wait, and a positive code then
        // fails the check below.
        if (poll >= 0)
            break;
        QThread::msleep(100);
    }
    QCOMPARE(poll, 0);
    QVERIFY(keyShape(quickKey, 15));

    char* error = kSentinel;
    qv_file_info* info = nullptr;
    QCOMPARE(get_file_info(quickKey.constData(), t.constData(), &error, &info), 0);
    QVERIFY(info);
    // The getters' texts are copied into arrays at once, so nothing refers to the info object
    // after its deletion.
    QCOMPARE(QByteArray(file_info_get_quickkey(info)), quickKey);
    QCOMPARE(QByteArray(file_info_get_filename(info)), u.name);
    QCOMPARE(QByteArray(file_info_get_size(info)), QByteArray::number(u.content.size()));
    file_info_delete(info);
    api_free(error);

    // The same content again is known by its hash.
    char* outs[5] = { kSentinel, kSentinel, kSentinel, kSentinel, kSentinel };
    const QByteArray size = QByteArray::number(u.content.size());
    QCOMPARE(upload_by_hash(t.constData(), u.hash.constData(), "copy.txt", "myfiles", size.constData(), &outs[0],
                            &outs[1], &outs[2], &outs[3], &outs[4]),
             0);
    QVERIFY(keyShape(take(outs[0]), 15));
    // take() has already freed this one; without the null the loop below would free it twice.
    outs[0] = nullptr;
    QVERIFY(outs[2] == nullptr);
    for (char* o : outs)
        api_free(o);
    // An unknown hash gives 111 and no key. The size 14 is the length of "never uploaded".
    QCOMPARE(upload_by_hash(t.constData(), sha256("never uploaded").constData(), "x", "myfiles", "14", &outs[0],
                            &outs[1], &outs[2], &outs[3], &outs[4]),
             111);
    QVERIFY(outs[0] == nullptr);
    for (char* o : outs)
        api_free(o);
    // The ticket has the right 11 characters but was not issued, so the answer is 20, a final code
    // and not a reason to keep polling.
    QCOMPARE(poll_quickkey(t.constData(), "nosuchtickt", &outs[0]), 20);
    api_free(outs[0]);
}

void TestApiService::uploadFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("ssl");
    QTest::addColumn<int>("result");
    for (int ssl : { 0, 1 }) {
        const char* suffix = ssl ? ", TLS" : "";
        QTest::newRow(qPrintable(QStringLiteral("hash miscompare%1").arg(suffix)))
            << "hash" << ssl << int(QVAPI_UPLOAD_HASH_MISCOMPARE);
        QTest::newRow(qPrintable(QStringLiteral("x-filesize differs%1").arg(suffix))) << "filesize" << ssl << -80;
        // 14 is a positive result: the upload is accepted and a ticket comes back, although the
        // folder is unknown.
        QTest::newRow(qPrintable(QStringLiteral("unknown folder goes to root%1").arg(suffix))) << "folder" << ssl << 14;
        // The 0 in this row and the next is not compared; uploadFaults() checks these two cases in
        // their own branches.
        QTest::newRow(qPrintable(QStringLiteral("body shorter than announced%1").arg(suffix))) << "short" << ssl << 0;
        QTest::newRow(qPrintable(QStringLiteral("body longer than announced%1").arg(suffix))) << "long" << ssl << 0;
    }
    QTest::newRow("HTTP 500 reply") << "http500" << 0 << int(QVAPI_UPLOAD_UNREADABLE);
}

void TestApiService::uploadFaults()
{
    QFETCH(QString, fault);
    QFETCH(int, ssl);
    QFETCH(int, result);
    const QByteArray t = token();
    Upload u;
    // Fault name and flag make the content, and so its hash, different in each row; the searches
    // in the service's state below rely on that.
    u.content = "fault " + fault.toLatin1() + QByteArray::number(ssl) + QByteArray(20000, 'f');
    u.hash = sha256(u.content);
    if (fault == QLatin1String("hash"))
        u.hash = sha256("something else");
    else if (fault == QLatin1String("filesize"))
        u.announcedFileSize = u.content.size() - 1;
    else if (fault == QLatin1String("folder"))
        u.folderKey = "Failed to retrieve default folder";
    else if (fault == QLatin1String("short"))
        u.stopAfter = 1000;
    else if (fault == QLatin1String("long"))
        u.announced = u.content.size() - 5000;
    else if (fault == QLatin1String("http500"))
        QVERIFY(m_service.knob(QStringLiteral("upload_result_next"), QStringLiteral("-200")));

    const UploadOutcome out = upload(t, u, ssl);
    QCOMPARE(out.opened, 0);
    if (fault == QLatin1String("short")) {
        // The service drops the partial upload and stores nothing for it.
        QTRY_VERIFY(!m_service.state().contains(QString::fromLatin1(u.hash)));
    } else if (fault == QLatin1String("long")) {
        // The extra bytes are the caller's fault: the reply may come or the
        // connection may end; nothing is stored under the full content's hash.
        QVERIFY(out.result == 0 || out.result == -90 || out.result == -80 || out.lastWrite < 0 || out.result == -200);
        QVERIFY(!m_service.state().contains(QString::fromLatin1(u.hash)));
    } else {
        QCOMPARE(out.result, result);
        // A ticket goes with a result of zero or more; negative results must leave it empty.
        if (result >= 0)
            QVERIFY(keyShape(out.ticket, 11));
        else
            QVERIFY(out.ticket.isEmpty());
    }
    // Whatever happened, the next upload works.
    Upload next;
    next.content = "after " + fault.toLatin1() + QByteArray::number(ssl);
    // This upload carries no hash and no fault, and shows that the service did not stay upset.
    QCOMPARE(upload(t, next, ssl).result, 0);
}

void TestApiService::fetchUrls_data()
{
    QTest::addColumn<QString>("path");
    // A null array means GET. The test uses isNull(), because an empty but non-null body would
    // mean POST.
    QTest::addColumn<QByteArray>("post");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<long>("status");
    QTest::newRow("probe") << "/robots.txt" << QByteArray() << true << 200L;
    QTest::newRow("blank page") << "/blank.html" << QByteArray() << false << 200L;
    QTest::newRow("blank page, TLS") << "/blank.html" << QByteArray() << true << 200L;
    QTest::newRow("unknown path") << "/nothing/here" << QByteArray() << false << 404L;
    QTest::newRow("tracker with raw blanks and a line end")
        << "/software/tandro/track.php?machine_id=m&user_id=Jo Doe&screen=launch&os_minor=Debian 12\n"
        << QByteArray("?machine_id=m&user_id=Jo Doe") << false << 200L;
}

void TestApiService::fetchUrls()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, post);
    QFETCH(bool, tls);
    QFETCH(long, status);
    // The log is emptied first, so that its last entry belongs to this request.
    QVERIFY(m_service.clearRequestLog());
    const QByteArray url = ((tls ? m_service.tlsBaseUrl() : m_service.baseUrl()) + path).toUtf8();
    char* body = kSentinel;
    long len = -1;
    QCOMPARE(get_response_from_url(url.constData(), post.isNull() ? nullptr : post.constData(), post.size(), &body,
                                   &len, path == QLatin1String("/robots.txt") ? 15 : 0),
             status);
    QVERIFY(body);
    // The body ends with a zero byte that the length does not count.
    QCOMPARE(long(qstrlen(body)), len);
    api_free(body);
    const QList<RefService::LogEntry> log = m_service.requestLog();
    QVERIFY(!log.isEmpty());
    const RefService::LogEntry& last = log.last();
    QCOMPARE(last.method, post.isNull() ? QStringLiteral("GET") : QStringLiteral("POST"));
    QCOMPARE(last.tls, tls);
    // The raw blank has to arrive as %20 and the trailing line end as %0A; sent raw, either one
    // would break the request line.
    if (path.contains(QLatin1String("track.php")))
        QVERIFY2(last.query.contains(QLatin1String("user_id=Jo%20Doe")) && last.query.endsWith(QLatin1String("%0A")),
                 qPrintable(last.query));
}

// The downloader passes 0 as the SSL flag whatever the URL says; https still
// means TLS.
void TestApiService::rawGetFollowsScheme()
{
    QVERIFY(m_service.clearRequestLog());
    qv_conn* conn = nullptr;
    // The flag says 0 but the URL says https; the service's log at the end tells which one was
    // followed.
    QCOMPARE(
        send_file_new(&conn, (m_service.tlsBaseUrl() + QStringLiteral("/robots.txt")).toLatin1().constData(), 0, 30000),
        0);
    const QByteArray request = "GET /robots.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Draxle Uploader\r\n\r\n";
    QCOMPARE(writeAll(conn, request), int(request.size()));
    QByteArray reply;
    char buf[131072];
    int n;
    while ((n = send_file_read(conn, buf, sizeof buf)) > 0)
        reply.append(buf, n);
    // The loop runs until the service closes the connection, and a finished reply ends with this
    // code.
    QCOMPARE(n, int(QVAPI_FAILED));
    send_file_delete(&conn);
    QVERIFY2(reply.startsWith("HTTP/1.1 200") && reply.contains("Content-Length:"), reply.constData());
    QVERIFY(m_service.requestLog().last().tls);
}

void TestApiService::revokedToken()
{
    const QByteArray t = token();
    Upload u;
    u.content = "revoked upload body" + QByteArray(30000, 'r');
    // The token and the upload were prepared before this point, so what follows uses a token that
    // was good and no longer is.
    QVERIFY(m_service.knob(QStringLiteral("revoke_tokens"), QStringLiteral("all")));

    QCOMPARE(renew_session_token(t.constData()), int(QVAPI_INVALID_SESSION));
    int pro;
    long long a, b, c;
    char *x = nullptr, *y = nullptr, *z = nullptr;
    QCOMPARE(get_user_info(t.constData(), &pro, &a, &b, &c, &x, &y, &z), int(QVAPI_INVALID_SESSION));
    api_free(z);
    char *k1 = nullptr, *k2 = nullptr, *error = nullptr;
    QCOMPARE(create_folder(t.constData(), "Quovra Tandro", "myfiles", &k1, &k2, &error), int(QVAPI_INVALID_SESSION));
    api_free(error);
    char* outs[5] = {};
    QCOMPARE(upload_by_hash(t.constData(), sha256("x").constData(), "x", "myfiles", "1", &outs[0], &outs[1], &outs[2],
                            &outs[3], &outs[4]),
             105);
    for (char* o : outs)
        api_free(o);
    // The service drains the body before it refuses, so the writes all succeed.
    const UploadOutcome out = upload(t, u, 0);
    QVERIFY(out.lastWrite >= 0);
    QCOMPARE(out.result, int(QVAPI_UPLOAD_INVALID_SESSION));
    // A poll never says 105.
    QCOMPARE(poll_quickkey(t.constData(), "nosuchtickt", &k1), 20);

    // Revoking hits existing tokens only: logging in again works at once.
    const QByteArray fresh = token();
    QVERIFY(keyShape(fresh, 40));
    QVERIFY(fresh != t);
    QCOMPARE(renew_session_token(fresh.constData()), 0);
}

void TestApiService::serviceStopped()
{
    // Fetched while the service still runs, and used again after the restart to show that sessions
    // are kept.
    const QByteArray t = token();
    QVERIFY(m_service.stop());
    QElapsedTimer timer;
    timer.start();
    char* out = kSentinel;
    QCOMPARE(get_session_token(kEmail, kPassword, "10", kAppKey, &out), int(QVAPI_NO_CONNECTION));
    api_free(out);
    QCOMPARE(renew_session_token(t.constData()), int(QVAPI_NO_CONNECTION));
    QCOMPARE(get_login_token(kEmail, kPassword, "10", kAppKey, &out), int(QVAPI_NO_CONNECTION));
    int pro;
    long long a, b, c;
    char *x = nullptr, *y = nullptr, *z = nullptr;
    QCOMPARE(get_user_info(t.constData(), &pro, &a, &b, &c, &x, &y, &z), int(QVAPI_NO_CONNECTION));
    char *k1 = nullptr, *k2 = nullptr, *error = kSentinel;
    QCOMPARE(create_account("10", "x@example.test", "longenough", "", "", "", &error), int(QVAPI_NO_CONNECTION));
    QVERIFY(error == nullptr); // the user then reads "The server did not return a response."
    QCOMPARE(create_folder(t.constData(), "Quovra Tandro", "myfiles", &k1, &k2, &error), int(QVAPI_NO_CONNECTION));
    long long n1, n2;
    QCOMPARE(get_folder_info(t.constData(), "myfiles", &k1, &k2, &n1, &n2, &error), int(QVAPI_NO_CONNECTION));
    char* outs[5] = {};
    QCOMPARE(upload_by_hash(t.constData(), sha256("x").constData(), "x", "myfiles", "1", &outs[0], &outs[1], &outs[2],
                            &outs[3], &outs[4]),
             -2);
    QCOMPARE(poll_quickkey(t.constData(), "nosuchtickt", &k1), int(QVAPI_NO_CONNECTION));
    char* body = nullptr;
    long len = 0;
    // This call returns an HTTP status, so a missing connection shows as 0 and not as a negative
    // code.
    QCOMPARE(get_response_from_url((m_service.tlsBaseUrl() + QStringLiteral("/robots.txt")).toLatin1().constData(),
                                   nullptr, 0, &body, &len, 15),
             0L);
    for (int ssl : { 0, 1 }) {
        Upload u;
        u.content = "x";
        // The open itself fails, so upload() returns before it sends anything.
        QCOMPARE(upload(t, u, ssl).opened, int(QVAPI_NO_CONNECTION));
    }
    // All the calls together stay under 5 s although the default timeout is 10 s: a refused
    // connection has to fail at once and not wait.
    QVERIFY(timer.elapsed() < 5000);

    QVERIFY2(m_service.restart(), qPrintable(m_service.lastError()));
    QCOMPARE(renew_session_token(t.constData()), 0); // state survives the restart
}

void TestApiService::eightThreads()
{
    // The workers only count their failures. The QtTest macros leave just the function they stand
    // in, which here would be the worker's, so the single comparison follows after the threads are
    // joined.
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    const QByteArray robots = (m_service.tlsBaseUrl() + QStringLiteral("/robots.txt")).toLatin1();
    for (int i = 0; i < 8; ++i) {
        // The index is copied because the loop goes on changing it; the other captured objects
        // outlive the threads, which are joined before the function returns.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                char* out = nullptr;
                if (get_session_token(kEmail, kPassword, "10", kAppKey, &out) != 0 || !out) {
                    ++failures;
                    api_free(out);
                    continue;
                }
                const QByteArray t = take(out);
                // Thread and round number make 40 different folder names and contents, so no two
                // workers share a folder.
                const QByteArray name = "thread " + QByteArray::number(i) + "." + QByteArray::number(round);
                char *k1 = nullptr, *k2 = nullptr, *error = nullptr;
                if (create_folder(t.constData(), name.constData(), nullptr, &k1, &k2, &error) != 0 || !k1)
                    ++failures;
                // If the folder was not created, the key is empty and the round goes on; the
                // failure has been counted already.
                const QByteArray folder = take(k1);
                api_free(k2);
                api_free(error);
                char* body = nullptr;
                long len = 0;
                if (get_response_from_url(robots.constData(), nullptr, 0, &body, &len, 15) != 200)
                    ++failures;
                api_free(body);
                Upload u;
                u.content = name + QByteArray(5000, 't');
                u.folderKey = folder;
                // Even threads upload over plain HTTP and odd ones over TLS, so both kinds run at
                // the same time.
                const UploadOutcome up = upload(t, u, i % 2);
                if (up.result != 0 || up.ticket.isEmpty())
                    ++failures;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(failures.load(), 0);
}

QTEST_GUILESS_MAIN(TestApiService)
#include "tst_apiservice.moc"
