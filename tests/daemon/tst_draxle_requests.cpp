// The requests of the daemon protocol and their answers, sent to a real
// qv_draxle signed in to the reference service.

#include "daemontestutil.h"
#include "draxleclient.h"
#include "draxleprocess.h"
#include "refservice.h"

#include <QtTest>

using namespace daemontest;
namespace P = Draxle::Protocol;

// Drives one running daemon, signed in to a local reference service, through its message protocol
// and checks both the answers and what the service saw. The service, the daemon and the client are
// set up once and shared, so the sign-in, the request log and the inbox carry over from one test
// to the next. Most tests send through exchange(), which pairs an answer with its request by id,
// then decode the payload themselves or through readAnswer(). Tests that expect silence call the
// client directly, and clear its inbox first.
class TestDraxleRequests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test runs answers() once per row of this table, and runs the test slots in the order they
    // are declared here.
    void answers_data();
    void answers();
    void folderLifecycle();
    void quickKeyNotFoundCarriesNullRecord();
    void unansweredTypes_data();
    void unansweredTypes();
    void malformedListIsRefused();
    void listingDroppedByTheServiceIsAskedAgain();

private:
    // Sends a request and waits for its answer; checks id and sender.
    bool exchange(corvane::message_type_t type, const QByteArray& payload, corvane::message_type_t answerType,
                  DraxleClient::Message* answer, int timeoutMs = 60000);

    // Members are destroyed in reverse order: the client goes first, then the daemon, and the
    // service they depend on last. Keep this order when adding members.
    RefService m_service;
    std::unique_ptr<DraxleProcess> m_daemon;
    std::unique_ptr<DraxleClient> m_client;
};

void TestDraxleRequests::initTestCase()
{
    // A failed check inside the helper leaves only the helper, so the test state has to be asked
    // before going on. Without that, the log-in below would run against a daemon that may not be
    // there.
    startServiceAndDaemon(m_service, m_daemon);
    if (QTest::currentTestFailed())
        return;
    m_client = std::make_unique<DraxleClient>();

    // A log-in answered with 0 means the session token is in place.
    DraxleClient::Message answer;
    // The leading 1 goes with credentials sent in the message; the row "log-in with the stored
    // account" sends 0 and empty strings instead.
    QVERIFY(exchange(corvane::MESSAGE_TYPE_RELOGIN,
                     P::encode(P::Relogin { 1, QString::fromLatin1(Email), QString::fromLatin1(Password) }),
                     corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, &answer));
    P::ReloginResponse login;
    QVERIFY(P::decode(answer.payload, login));
    QCOMPARE(login.failure, 0);
}

void TestDraxleRequests::cleanupTestCase()
{
    // Qt Test calls this even when initTestCase() failed, so the daemon may never have been
    // created.
    if (m_daemon)
        QVERIFY(m_daemon->stop());
}

// Returns false alike for a request that could not be sent, a timeout and an answer from the wrong
// sender; callers use *answer only after true.
bool TestDraxleRequests::exchange(corvane::message_type_t type, const QByteArray& payload,
                                  corvane::message_type_t answerType, DraxleClient::Message* answer, int timeoutMs)
{
    // The id ties the answer to this request. An empty one means there is nothing to wait for.
    const QByteArray id = m_client->request(type, payload);
    if (id.isEmpty())
        return false;
    // Waiting by id as well as by type keeps a late answer to an earlier request of the same type
    // from being taken for this one.
    if (!m_client->waitFor(answerType, answer, timeoutMs, id))
        return false;
    return answer->id == id && answer->sender == corvane::LISTENER_DRAXLE;
}

// The result code of an answer and a text it carries (token, body, error).
static void readAnswer(corvane::message_type_t type, const QByteArray& payload, qint64* code, QByteArray* text)
{
    // QVERIFY returns from this function only. When a decode fails, the test is marked as failed
    // but the caller runs on with the code and text it passed in.
    switch (type) {
    case corvane::MESSAGE_TYPE_RELOGIN_RESPONSE: {
        P::ReloginResponse a;
        // This answer carries no text, so *text keeps what the caller put there.
        QVERIFY(P::decode(payload, a));
        *code = a.failure;
        break;
    }
    case corvane::MESSAGE_TYPE_LOGIN_TOKEN_RESPONSE: {
        P::LoginTokenResponse a;
        QVERIFY(P::decode(payload, a));
        *code = a.failure;
        *text = a.responseText;
        break;
    }
    case corvane::MESSAGE_TYPE_CREATE_ACCOUNT_RESPONSE: {
        P::CreateAccountResponse a;
        QVERIFY(P::decode(payload, a));
        *code = a.failure;
        *text = a.errorText.toUtf8();
        break;
    }
    case corvane::MESSAGE_TYPE_HTTP_URL_RESPONSE: {
        P::HttpUrlResponse a;
        QVERIFY(P::decode(payload, a));
        *code = a.httpResponseCode;
        *text = a.responseText;
        break;
    }
    // Every other type is read as an XML answer. In this table these are the folder listing, "my
    // files", the release description and the file links; a new row whose answer has another
    // layout needs a case of its own above.
    default: {
        P::XmlResponse a;
        QVERIFY(P::decode(payload, a));
        *code = a.httpResponseCode;
        *text = a.responseText;
        break;
    }
    }
}

void TestDraxleRequests::answers_data()
{
    // Message types are stored as plain int and cast back in answers().
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("answerType");
    QTest::addColumn<qint64>("code"); // -9999: any code but 0
    // Empty means that the text is not looked at.
    QTest::addColumn<QByteArray>("textContains");

    const QString email = QString::fromLatin1(Email);
    const QString password = QString::fromLatin1(Password);
    // The service already runs here, because initTestCase() comes before any data function.
    const QByteArray base = m_service.baseUrl().toUtf8();

    // A wrong password first: the right one below signs the daemon in again.
    QTest::newRow("log-in, wrong password")
        << int(corvane::MESSAGE_TYPE_RELOGIN) << P::encode(P::Relogin { 1, email, QStringLiteral("wrong") })
        << int(corvane::MESSAGE_TYPE_RELOGIN_RESPONSE) << qint64(-9999) << QByteArray();
    QTest::newRow("log-in, unknown account")
        << int(corvane::MESSAGE_TYPE_RELOGIN)
        << P::encode(P::Relogin { 1, QStringLiteral("nobody@example.com"), password })
        << int(corvane::MESSAGE_TYPE_RELOGIN_RESPONSE) << qint64(-9999) << QByteArray();
    QTest::newRow("log-in, right") << int(corvane::MESSAGE_TYPE_RELOGIN) << P::encode(P::Relogin { 1, email, password })
                                   << int(corvane::MESSAGE_TYPE_RELOGIN_RESPONSE) << qint64(0) << QByteArray();
    // No credentials are sent, yet the answer must be 0, so the daemon has to sign in with an
    // account it already holds.
    QTest::newRow("log-in with the stored account")
        << int(corvane::MESSAGE_TYPE_RELOGIN) << P::encode(P::Relogin { 0, QString(), QString() })
        << int(corvane::MESSAGE_TYPE_RELOGIN_RESPONSE) << qint64(0) << QByteArray();
    QTest::newRow("log-in token") << int(corvane::MESSAGE_TYPE_LOGIN_TOKEN) << QByteArray()
                                  << int(corvane::MESSAGE_TYPE_LOGIN_TOKEN_RESPONSE) << qint64(0) << QByteArray();
    QTest::newRow("folder listing, root")
        << int(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML) << P::encode(P::FolderListInfoXml { "myfiles", 1 })
        << int(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE) << qint64(200) << QByteArray("<");
    QTest::newRow("my files") << int(corvane::MESSAGE_TYPE_MY_FILES_XML) << QByteArray()
                              << int(corvane::MESSAGE_TYPE_MY_FILES_XML_RESPONSE) << qint64(200) << QByteArray("<");
    QTest::newRow("account creation") << int(corvane::MESSAGE_TYPE_CREATE_ACCOUNT)
                                      << P::encode(P::CreateAccount {
                                             QStringLiteral("new@example.com"), QStringLiteral("Another-pass1"),
                                             QStringLiteral("New"), QStringLiteral("Ny"), QStringLiteral("Konto") })
                                      << int(corvane::MESSAGE_TYPE_CREATE_ACCOUNT_RESPONSE) << qint64(0)
                                      << QByteArray();
    // This is the address the daemon itself signs in with, so the service is bound to know it
    // already.
    QTest::newRow("account creation, e-mail taken")
        << int(corvane::MESSAGE_TYPE_CREATE_ACCOUNT)
        << P::encode(
               P::CreateAccount { email, password, QStringLiteral("Dup"), QStringLiteral("D"), QStringLiteral("U") })
        << int(corvane::MESSAGE_TYPE_CREATE_ACCOUNT_RESPONSE) << qint64(-9999) << QByteArray();
    QTest::newRow("any URL") << int(corvane::MESSAGE_TYPE_HTTP_URL)
                             << P::encode(P::HttpUrl { base + "/robots.txt", QByteArray() })
                             << int(corvane::MESSAGE_TYPE_HTTP_URL_RESPONSE) << qint64(200) << QByteArray("User-agent");
    // An HTTP error is still a complete answer: the 404 must arrive as the code, not as a missing
    // reply.
    QTest::newRow("any URL, missing page")
        << int(corvane::MESSAGE_TYPE_HTTP_URL) << P::encode(P::HttpUrl { base + "/no/such/page", QByteArray() })
        << int(corvane::MESSAGE_TYPE_HTTP_URL_RESPONSE) << qint64(404) << QByteArray();
    QTest::newRow("release description") << int(corvane::MESSAGE_TYPE_UPDATE_XML) << QByteArray()
                                         << int(corvane::MESSAGE_TYPE_UPDATE_XML_RESPONSE) << qint64(200)
                                         << QByteArray();
    // Only the status is pinned here, not what the body says about the two keys.
    QTest::newRow("file links") << int(corvane::MESSAGE_TYPE_FILE_LINKS_XML) << P::encode(P::FileLinksXml { "abc,def" })
                                << int(corvane::MESSAGE_TYPE_FILE_LINKS_XML_RESPONSE) << qint64(200) << QByteArray();
}

void TestDraxleRequests::answers()
{
    QFETCH(int, type);
    QFETCH(QByteArray, payload);
    QFETCH(int, answerType);
    QFETCH(qint64, code);
    QFETCH(QByteArray, textContains);

    DraxleClient::Message answer;
    QVERIFY(exchange(corvane::message_type_t(type), payload, corvane::message_type_t(answerType), &answer));
    // Starts at -1, which matches no exact code in the table, so a value that was never filled in
    // cannot pass as 0, 200 or 404.
    qint64 got = -1;
    QByteArray text;
    readAnswer(corvane::message_type_t(answerType), answer.payload, &got, &text);
    // -9999 stands for a refusal whose exact number does not matter. A wrong password answered
    // with any nonzero code passes, and 0 fails.
    if (code == -9999)
        QVERIFY2(got != 0, qPrintable(QString::number(got)));
    else
        QCOMPARE(got, code);
    if (!textContains.isEmpty())
        QVERIFY2(text.contains(textContains), text.constData());
    // A row can only ask for contained text, so the token's length of 32 bytes is checked here by
    // answer type.
    if (answerType == corvane::MESSAGE_TYPE_LOGIN_TOKEN_RESPONSE)
        QCOMPARE(text.size(), 32);
}

// Takes one folder through creation, listing, update and removal. Each step uses the key from the
// creation answer, and the service's own state is read as well, since an answer of 0 alone does
// not show that anything changed.
void TestDraxleRequests::folderLifecycle()
{
    DraxleClient::Message answer;
    QVERIFY(exchange(corvane::MESSAGE_TYPE_CREATE_FOLDER,
                     P::encode(P::CreateFolder { QStringLiteral("Ferien & Co"), {} }),
                     corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE, &answer));
    P::CreateFolderResponse created;
    QVERIFY(P::decode(answer.payload, created));
    QCOMPARE(created.failure, 0);
    QCOMPARE(created.newFolderKey.size(), 13);
    QCOMPARE(created.newUploadKey, created.newFolderKey);
    QVERIFY(m_service.state().contains(QString::fromLatin1(created.newFolderKey)));

    // A key with characters that mean something in a URL stays one value.
    QVERIFY(exchange(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML,
                     P::encode(P::FolderListInfoXml { created.newFolderKey + "&folder_key=myfiles", 1 }),
                     corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE, &answer));
    // Were the key pasted in unescaped, the query would read folder_key=KEY&folder_key=myfiles and
    // count 2. Escaped, the second equals sign becomes %3D and the count stays 1.
    bool injected = false;
    // The log is not cleared in this test, so listings made by earlier tests go through the same
    // two checks.
    for (const RefService::LogEntry& e : m_service.requestLog()) {
        if (e.path == QLatin1String("/api/folder/get_content.php")) {
            QVERIFY2(e.tls, "the session token travels over https");
            if (e.query.count(QStringLiteral("folder_key=")) > 1)
                injected = true;
        }
    }
    QVERIFY(!injected);

    QMap<QString, QString> fields;
    fields.insert(QStringLiteral("privacy"), QStringLiteral("private"));
    fields.insert(QStringLiteral("description"), QStringLiteral("holiday pictures"));
    QVERIFY(exchange(corvane::MESSAGE_TYPE_UPDATE_FOLDER, P::encode(P::UpdateFolder { created.newFolderKey, fields }),
                     corvane::MESSAGE_TYPE_UPDATE_FOLDER_RESPONSE, &answer));
    P::UpdateFolderResponse updated;
    QVERIFY(P::decode(answer.payload, updated));
    QCOMPARE(updated.failure, 0);
    QVERIFY(m_service.state().contains(QStringLiteral("holiday")));

    QVERIFY(exchange(corvane::MESSAGE_TYPE_REMOVE_FOLDER, P::encode(P::RemoveFolder { created.newFolderKey }),
                     corvane::MESSAGE_TYPE_REMOVE_FOLDER_RESPONSE, &answer));
    P::RemoveFolderResponse removed;
    QVERIFY(P::decode(answer.payload, removed));
    QCOMPARE(removed.failure, 0);
    QVERIFY(!m_service.state().contains(QString::fromLatin1(created.newFolderKey)));

    // Removing it again: the service's refusal is passed on with its text.
    QVERIFY(exchange(corvane::MESSAGE_TYPE_REMOVE_FOLDER, P::encode(P::RemoveFolder { created.newFolderKey }),
                     corvane::MESSAGE_TYPE_REMOVE_FOLDER_RESPONSE, &answer));
    // The variable still holds the 0 of the first removal; this decode has to replace it before
    // the next check means anything.
    QVERIFY(P::decode(answer.payload, removed));
    QVERIFY(removed.failure != 0);
}

// An unknown key must still be answered, so that a waiting client is not left hanging. The payload
// is compared byte for byte, 1 + 9 * 4 = 37 bytes, which fixes the wire format and not just what
// decode() makes of it.
void TestDraxleRequests::quickKeyNotFoundCarriesNullRecord()
{
    DraxleClient::Message answer;
    QVERIFY(exchange(corvane::MESSAGE_TYPE_QUICKKEY, P::encode(P::QuickKeyRequest { "zzzzzzzzzzzzzzz" }),
                     corvane::MESSAGE_TYPE_QUICKKEY_RESPONSE, &answer));
    P::QuickKeyResponse info;
    QVERIFY(P::decode(answer.payload, info));
    QCOMPARE(int(info.found), 0);
    // found 0, then nine null byte arrays (length 0xFFFFFFFF each).
    QCOMPARE(answer.payload, QByteArray(1, '\0') + QByteArray(9 * 4, '\xff'));
}

void TestDraxleRequests::unansweredTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("upload keys") << int(corvane::MESSAGE_TYPE_UPLOAD_KEYS);
    QTest::newRow("an answer type") << int(corvane::MESSAGE_TYPE_RELOGIN_RESPONSE);
    QTest::newRow("an alert type") << int(corvane::MESSAGE_TYPE_SESSION_ALERT);
    QTest::newRow("outside the protocol") << 157;
    QTest::newRow("unknown") << 300;
}

void TestDraxleRequests::unansweredTypes()
{
    QFETCH(int, type);
    // Anything left from earlier tests would make the inbox check below fail.
    m_client->clear();
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. A non-empty id shows that the request did go out, so the silence is the daemon's.
    QVERIFY(!m_client->request(corvane::message_type_t(type), QByteArray("\0\0\0\1", 4)).isEmpty());
    // Silence can only be shown by waiting for a while; an empty inbox right after sending would
    // prove nothing.
    m_client->settle(700);
    QVERIFY(m_client->inbox().isEmpty());
    // The daemon still serves.
    DraxleClient::Message answer;
    // A normal round trip shows more than a living process: the unanswered message has not blocked
    // the requests behind it.
    QVERIFY(exchange(corvane::MESSAGE_TYPE_HTTP_URL,
                     P::encode(P::HttpUrl { m_service.baseUrl().toUtf8() + "/robots.txt", {} }),
                     corvane::MESSAGE_TYPE_HTTP_URL_RESPONSE, &answer));
}

void TestDraxleRequests::malformedListIsRefused()
{
    // A folder update whose map claims far more entries than its bytes hold
    // is refused as a whole: no answer, no service call, the daemon goes on.
    QByteArray payload = P::encode(P::RemoveFolder { "aaaaaaaaaaaaa" });
    // The encoded removal request supplies a well-formed folder key, the first field of an update.
    // The four bytes after it are read as the map's entry count, 0x7fffffff or 2147483647, and no
    // entry follows.
    payload += QByteArray("\x7f\xff\xff\xff", 4);
    // folderLifecycle() makes a genuine folder update, so the log must start empty for the check
    // below to concern this message alone.
    m_service.clearRequestLog();
    m_client->clear();
    QVERIFY(!m_client->request(corvane::MESSAGE_TYPE_UPDATE_FOLDER, payload).isEmpty());
    m_client->settle(700);
    QVERIFY(m_client->inbox().isEmpty());
    for (const RefService::LogEntry& e : m_service.requestLog())
        QVERIFY2(!e.path.contains(QLatin1String("update_folder")), qPrintable(e.path));
    // Reserving memory for the claimed count could have ended the process, so it is checked that
    // it still runs.
    QVERIFY(m_daemon->isRunning());
}

void TestDraxleRequests::listingDroppedByTheServiceIsAskedAgain()
{
    // The service closes the listing's request without an answer, as when it
    // goes away meanwhile: a folder dialog waits for this listing, so it is
    // asked again once the service answers, not failed at once.
    const auto listings = [this] {
        // Counts over the whole log, including listings by earlier tests, so only the difference
        // between two calls says something.
        int n = 0;
        for (const RefService::LogEntry& e : m_service.requestLog())
            n += e.path == QLatin1String("/api/folder/get_content.php") ? 1 : 0;
        return n;
    };
    const int before = listings();
    // Has to be set before the listing is sent, so that the first attempt is the one that gets
    // dropped.
    QVERIFY(m_service.knob("drop_next", "/api/folder/get_content.php"));
    DraxleClient::Message answer;
    // The 30 seconds must cover the dropped attempt, the daemon's wait and the second attempt.
    QVERIFY(exchange(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML, P::encode(P::FolderListInfoXml { "myfiles", 1 }),
                     corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE, &answer, 30000));
    qint64 code = -1;
    QByteArray text;
    readAnswer(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE, answer.payload, &code, &text);
    QCOMPARE(code, qint64(200));
    QVERIFY(text.contains("<folder_content"));
    // Exactly two: the dropped request and the one repeat. With 3 listings logged before, there
    // must be 5 now; 4 would mean that nothing was dropped or repeated, 6 that the daemon asked
    // once too often.
    QCOMPARE(listings() - before, 2);
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDraxleRequests)
#include "tst_draxle_requests.moc"
