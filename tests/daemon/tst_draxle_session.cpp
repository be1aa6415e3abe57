// Session and connection upkeep of a real qv_draxle: a start without account,
// calls held until a session exists, the connection lost and back (session
// status bit 4), and a revoked token renewed.

#include "daemontestutil.h"
#include "draxleclient.h"
#include "draxleprocess.h"
#include "refservice.h"

#include "corvane/ipc/communication.h"
#include "corvane/settings/registry.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace daemontest;
namespace P = Draxle::Protocol;

class TestDraxleSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startWithoutAccountHoldsCallsUntilLogIn();
    void connectionLostAndBack();
    void revokedTokenIsRenewed();
    void folderListAskedAgainAfterFirstSession();
    void unreachableForeignUrlDoesNotStickBit4();
    void logInWithAnotherAccountCancelsUploads_data();
    void logInWithAnotherAccountCancelsUploads();
    void pingsAnsweredWhileProbeRuns_data();
    void pingsAnsweredWhileProbeRuns();

private:
    void startDaemon();
    void logIn();
    int countRequests(const QString& path) const;

    RefService m_service;
    std::unique_ptr<DraxleProcess> m_daemon;
    std::unique_ptr<DraxleClient> m_client;
};

void TestDraxleSession::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    m_service.applyToThisProcess();
    QVERIFY(m_service.seedAccount(QString::fromLatin1(Email), QString::fromLatin1(Password)));
    m_client = std::make_unique<DraxleClient>();
}

void TestDraxleSession::init()
{
    if (!m_service.isRunning())
        QVERIFY(m_service.restart());
    m_service.clearRequestLog();
    m_client->clear();
}

void TestDraxleSession::cleanup()
{
    if (m_daemon)
        m_daemon->stop();
    m_daemon.reset();
}

void TestDraxleSession::startDaemon()
{
    m_daemon = std::make_unique<DraxleProcess>();
    m_daemon->setEnvironment(m_service.env());
    QVERIFY(m_daemon->start());
}

void TestDraxleSession::logIn()
{
    const QByteArray id
        = m_client->request(corvane::MESSAGE_TYPE_RELOGIN,
                            P::encode(P::Relogin { 1, QString::fromLatin1(Email), QString::fromLatin1(Password) }));
    DraxleClient::Message answer;
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, &answer, 60000, id));
    P::ReloginResponse login;
    QVERIFY(P::decode(answer.payload, login));
    QCOMPARE(login.failure, 0);
}

int TestDraxleSession::countRequests(const QString& path) const
{
    int n = 0;
    for (const RefService::LogEntry& e : m_service.requestLog())
        n += e.path == path ? 1 : 0;
    return n;
}

void TestDraxleSession::startWithoutAccountHoldsCallsUntilLogIn()
{
    DraxleProcess::seedSettings(QString(), QString());
    startDaemon();
    m_client->request(corvane::MESSAGE_TYPE_REGISTER_ALERTS, P::encode(P::RegisterAlerts { 1 }));
    // The first token attempt finds no account: the session is invalid, but
    // nobody asked for a log-in, so no failed one is reported (the services
    // manager would record "Invalid Login" in the event log of every first run).
    QVERIFY(waitForSessionBit(*m_client, Draxle::DRAXLE_STATUS_INVALID_SESSION, 60000));
    QTRY_VERIFY_WITH_TIMEOUT(debugLogText().contains(QStringLiteral("Empty email or password in getTokenFromAPI")),
                             30000);
    // A registration is answered with the status as it stands now.
    m_client->request(corvane::MESSAGE_TYPE_REGISTER_ALERTS, P::encode(P::RegisterAlerts { 1 }));
    DraxleClient::Message alert;
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_SESSION_ALERT, &alert, 30000));
    QCOMPARE(sessionStatus(alert), int(Draxle::DRAXLE_STATUS_INVALID_SESSION));

    // A folder request waits for a session instead of failing.
    const QByteArray folderId = m_client->request(corvane::MESSAGE_TYPE_CREATE_FOLDER,
                                                  P::encode(P::CreateFolder { QStringLiteral("held"), {} }));
    DraxleClient::Message answer;
    QVERIFY(!m_client->waitFor(corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE, &answer, 1500, folderId));

    // The log-in brings the session, clears both bits and releases the call.
    logIn();
    QVERIFY(waitForSessionStatus(*m_client, 0, 60000));
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE, &answer, 60000, folderId));
    P::CreateFolderResponse created;
    QVERIFY(P::decode(answer.payload, created));
    QCOMPARE(created.failure, 0);

    // A start without account reports the installation once, over https.
    QTRY_COMPARE_WITH_TIMEOUT(countRequests(QStringLiteral("/software/register.php")), 1, 60000);
    for (const RefService::LogEntry& e : m_service.requestLog()) {
        if (e.path == QLatin1String("/software/register.php")) {
            QVERIFY(e.tls);
            QVERIFY(e.query.contains(QStringLiteral("system=linux")));
            QVERIFY(e.query.contains(QStringLiteral("app_version=0.15.4.4888")));
        }
    }
    logIn();
    m_client->settle(500);
    QCOMPARE(countRequests(QStringLiteral("/software/register.php")), 1);
}

void TestDraxleSession::connectionLostAndBack()
{
    DraxleProcess::seedSettings(QString::fromLatin1(Email), QString::fromLatin1(Password));
    startDaemon();
    logIn();

    // The services manager's receiver, where the daemon sends its notice.
    corvane::Communication* manager = corvane::Communication::instance(corvane::LISTENER_SELKOR);
    DraxleClient managerInbox(manager);

    m_client->request(corvane::MESSAGE_TYPE_REGISTER_ALERTS, P::encode(P::RegisterAlerts { 1 }));
    QVERIFY(waitForSessionStatus(*m_client, 0, 60000));

    QVERIFY(m_service.stop());
    // A call that finds no connection: answered with the library's -2, and
    // the probe that follows sets bit 4.
    const QByteArray tokenId = m_client->request(corvane::MESSAGE_TYPE_LOGIN_TOKEN);
    DraxleClient::Message answer;
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_LOGIN_TOKEN_RESPONSE, &answer, 60000, tokenId));
    P::LoginTokenResponse token;
    QVERIFY(P::decode(answer.payload, token));
    QCOMPARE(token.failure, -2);
    QVERIFY(waitForSessionStatus(*m_client, Draxle::DRAXLE_STATUS_BAD_CONNECTION, 60000));

    // A log-in while offline: the notice to the services manager, no answer.
    const QByteArray loginId
        = m_client->request(corvane::MESSAGE_TYPE_RELOGIN,
                            P::encode(P::Relogin { 1, QString::fromLatin1(Email), QString::fromLatin1(Password) }));
    QVERIFY(managerInbox.waitFor(corvane::MESSAGE_TYPE_SHOW_FEATURE_UNAVAILABLE, &answer, 60000));
    QCOMPARE(answer.payload, QByteArray("No Message"));
    QCOMPARE(answer.id.size(), 8);
    QVERIFY(!m_client->waitFor(corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, &answer, 500, loginId));

    // Back: the frequent probe finds the service and clears the bit.
    QVERIFY(m_service.restart());
    QVERIFY(waitForSessionStatus(*m_client, 0, 60000));
    logIn();
    const QByteArray againId = m_client->request(corvane::MESSAGE_TYPE_LOGIN_TOKEN);
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_LOGIN_TOKEN_RESPONSE, &answer, 60000, againId));
    QVERIFY(P::decode(answer.payload, token));
    QCOMPARE(token.failure, 0);
    QCOMPARE(managerInbox.take(corvane::MESSAGE_TYPE_SHOW_FEATURE_UNAVAILABLE).size(), 0);
}

void TestDraxleSession::revokedTokenIsRenewed()
{
    DraxleProcess::seedSettings(QString::fromLatin1(Email), QString::fromLatin1(Password));
    startDaemon();
    logIn();
    m_client->request(corvane::MESSAGE_TYPE_REGISTER_ALERTS, P::encode(P::RegisterAlerts { 1 }));
    QVERIFY(waitForSessionStatus(*m_client, 0, 60000));
    // Both token requests (the one at start and the log-in) must have been
    // served before the revocation: on a loaded machine the one at start can
    // still be on its way and would bring a token the revocation never saw.
    QTRY_VERIFY_WITH_TIMEOUT(countRequests(QStringLiteral("/api/lib/get_session_token")) >= 2, 60000);

    QVERIFY(m_service.knob(QStringLiteral("revoke_tokens"), QStringLiteral("all")));
    const QByteArray id = m_client->request(corvane::MESSAGE_TYPE_CREATE_FOLDER,
                                            P::encode(P::CreateFolder { QStringLiteral("after revoke"), {} }));
    // The refusal invalidates the session (bit 2), a new token follows at
    // once (bit cleared), and the held request goes through with it.
    QVERIFY(waitForSessionBit(*m_client, Draxle::DRAXLE_STATUS_INVALID_SESSION, 60000));
    QVERIFY(waitForSessionStatus(*m_client, 0, 60000));
    DraxleClient::Message answer;
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE, &answer, 60000, id));
    P::CreateFolderResponse created;
    QVERIFY(P::decode(answer.payload, created));
    QCOMPARE(created.failure, 0);
    QVERIFY(m_service.state().contains(QStringLiteral("after")));
}

void TestDraxleSession::folderListAskedAgainAfterFirstSession()
{
    // At start there is no session yet, so the folder list the batch
    // scheduler needs is asked for once more when the first session is good.
    DraxleProcess::seedSettings(QString::fromLatin1(Email), QString::fromLatin1(Password));
    startDaemon();
    auto withToken = [this]() {
        int n = 0;
        for (const RefService::LogEntry& e : m_service.requestLog()) {
            if (e.path == QLatin1String("/api/folder/get_content.php")
                && QRegularExpression(QStringLiteral("session_token=[a-z0-9]{40}")).match(e.query).hasMatch())
                ++n;
        }
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(withToken() >= 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(countRequests(QStringLiteral("/api/folder/get_content.php")), 2, 60000);
}

void TestDraxleSession::unreachableForeignUrlDoesNotStickBit4()
{
    DraxleProcess::seedSettings(QString::fromLatin1(Email), QString::fromLatin1(Password));
    startDaemon();
    logIn();
    m_client->request(corvane::MESSAGE_TYPE_REGISTER_ALERTS, P::encode(P::RegisterAlerts { 1 }));
    QVERIFY(waitForSessionStatus(*m_client, 0, 60000));

    // A page nobody answers: status 0 and bit 4, then the service's own
    // probe finds it reachable and clears the bit again.
    const QByteArray id
        = m_client->request(corvane::MESSAGE_TYPE_HTTP_URL, P::encode(P::HttpUrl { "http://127.0.0.1:1/page", {} }));
    DraxleClient::Message answer;
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_HTTP_URL_RESPONSE, &answer, 60000, id));
    P::HttpUrlResponse page;
    QVERIFY(P::decode(answer.payload, page));
    QCOMPARE(page.httpResponseCode, qint64(0));
    QVERIFY(waitForSessionStatus(*m_client, Draxle::DRAXLE_STATUS_BAD_CONNECTION, 60000));
    QVERIFY(waitForSessionStatus(*m_client, 0, 60000));
}

void TestDraxleSession::logInWithAnotherAccountCancelsUploads_data()
{
    QTest::addColumn<QStringList>("slowPaths");
    // The file is still on its way: its hash look-up is slow.
    QTest::newRow("hash look-up") << QStringList { QStringLiteral("/api/lib/upload_by_hash") };
    // The request is not yet part of its batch: it waits for the check that
    // the default folder exists (or for the folder being made).
    QTest::newRow("default-folder check")
        << QStringList { QStringLiteral("/api/lib/get_folder_info"), QStringLiteral("/api/lib/create_folder") };
}

void TestDraxleSession::logInWithAnotherAccountCancelsUploads()
{
    QFETCH(QStringList, slowPaths);
    const QString otherEmail = QStringLiteral("other@example.com");
    const QString otherPassword = QStringLiteral("0ther-Pass");
    QVERIFY(m_service.seedAccount(otherEmail, otherPassword));
    DraxleProcess::seedSettings(QString::fromLatin1(Email), QString::fromLatin1(Password));
    // An upload to the default folder checks first that it exists.
    corvane::registry().set_default_folder_path(QStringLiteral("My Files/Quovra Tandro"));
    startDaemon();
    logIn();
    m_client->request(corvane::MESSAGE_TYPE_REGISTER_ALERTS, P::encode(P::RegisterAlerts { 16 }));

    // The first account's file is still on its way when the user signs in
    // with another account.
    for (const QString& slow : slowPaths)
        QVERIFY(m_service.knob(QStringLiteral("delay"), slow + QStringLiteral(":3000")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("first-account.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(200000, 'a'));
    }
    QVERIFY(!m_client
                 ->request(corvane::MESSAGE_TYPE_BATCH_UPLOAD,
                           P::encode(P::BatchUpload { path, "acctbat1", 1, QByteArray() }))
                 .isEmpty());
    // Only once the slow call is under way does the other account sign in.
    const auto slowCallArrived = [&] {
        int n = 0;
        for (const QString& slow : slowPaths)
            n += m_service.delayedCount(slow);
        return n > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(slowCallArrived(), 30000);
    const QByteArray loginId
        = m_client->request(corvane::MESSAGE_TYPE_RELOGIN, P::encode(P::Relogin { 1, otherEmail, otherPassword }));
    DraxleClient::Message answer;
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, &answer, 60000, loginId));

    // The batch ends without a file uploaded, and nothing lands in the new account.
    P::BatchUploadComplete complete;
    QDeadlineTimer deadline(60000);
    bool done = false;
    while (!done
           && m_client->waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, &answer,
                                int(qMax<qint64>(1, deadline.remainingTime())))) {
        QVERIFY(P::decode(answer.payload, complete));
        done = complete.batchId == "acctbat1";
    }
    QVERIFY(done);
    QCOMPARE(complete.totalFilesUploaded, 0);
    m_client->settle(4000); // past the slow look-up
    QString otherId;
    const QStringList state = m_service.state().split(QLatin1Char('\n'));
    for (const QString& line : state) {
        if (line.startsWith(QLatin1String("account ")) && line.contains(QStringLiteral("email=other%40example.com")))
            otherId = line.section(QStringLiteral("id="), 1).section(QLatin1Char('&'), 0, 0);
    }
    QVERIFY(!otherId.isEmpty());
    for (const QString& line : state)
        QVERIFY2(!(line.startsWith(QLatin1String("file "))
                   && line.contains(QStringLiteral("account=") + otherId + QLatin1Char('&'))),
                 qPrintable(line));
    int slowCalls = 0;
    for (const QString& slow : slowPaths) {
        slowCalls += countRequests(slow);
        QVERIFY(m_service.knob(QStringLiteral("delay"), slow + QStringLiteral(":0")));
    }
    QVERIFY(slowCalls > 0);
}

void TestDraxleSession::pingsAnsweredWhileProbeRuns_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("answerType");
    QTest::addColumn<QStringList>("slowPaths");
    const QStringList probe { QStringLiteral("/robots.txt") };
    QTest::newRow("log-in") << int(corvane::MESSAGE_TYPE_RELOGIN) << int(corvane::MESSAGE_TYPE_RELOGIN_RESPONSE)
                            << probe;
    QTest::newRow("folder list") << int(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML)
                                 << int(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE) << probe;
    QTest::newRow("upload") << int(corvane::MESSAGE_TYPE_BATCH_UPLOAD)
                            << int(corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE) << probe;
    QTest::newRow("upload's default-folder check")
        << int(corvane::MESSAGE_TYPE_BATCH_UPLOAD) << int(corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE)
        << QStringList { QStringLiteral("/api/lib/get_folder_info"), QStringLiteral("/api/lib/create_folder") };
}

// Log-in, folder list and upload admission probe the connection first; the
// tray judges the daemon alive by its ping, so a slow probe must never keep
// the daemon from answering.
void TestDraxleSession::pingsAnsweredWhileProbeRuns()
{
    QFETCH(int, type);
    QFETCH(int, answerType);
    QFETCH(QStringList, slowPaths);
    DraxleProcess::seedSettings(QString::fromLatin1(Email), QString::fromLatin1(Password));
    {
        // Uploads start only after the first run, and over plain http here;
        // an upload to the default folder checks first that it exists.
        corvane::registry settings;
        settings.set_runonce();
        settings.set_ssl(QStringLiteral("0"));
        settings.set_default_folder_path(QStringLiteral("My Files/Quovra Tandro"));
    }
    startDaemon();
    logIn();
    m_client->request(corvane::MESSAGE_TYPE_REGISTER_ALERTS, P::encode(P::RegisterAlerts { 16 }));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("probed.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("uploaded while the probe ran");
    }
    QByteArray payload;
    switch (type) {
    case corvane::MESSAGE_TYPE_RELOGIN:
        payload = P::encode(P::Relogin { 1, QString::fromLatin1(Email), QString::fromLatin1(Password) });
        break;
    case corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML: payload = P::encode(P::FolderListInfoXml { "myfiles", 1 }); break;
    default: payload = P::encode(P::BatchUpload { path, "probe001", 1, {} }); break;
    }

    // The probe's (or the check's) answer takes longer than the pings below may wait.
    for (const QString& slow : slowPaths)
        QVERIFY(m_service.knob(QStringLiteral("delay"), slow + QStringLiteral(":10000")));
    const QByteArray id = m_client->request(corvane::message_type_t(type), payload);
    QVERIFY(!id.isEmpty());
    corvane::Communication* anonymous = corvane::Communication::instance(corvane::LISTENER_ANONYMOUS);
    for (int i = 0; i < 3; ++i)
        QVERIFY(anonymous->ping(corvane::LISTENER_DRAXLE, corvane::Communication::createRandomId(8), true, 5000));
    // Other requests are served meanwhile too.
    const QByteArray tokenId = m_client->request(corvane::MESSAGE_TYPE_LOGIN_TOKEN);
    DraxleClient::Message answer;
    QVERIFY(m_client->waitFor(corvane::MESSAGE_TYPE_LOGIN_TOKEN_RESPONSE, &answer, 60000, tokenId));

    // And the request goes on once the probe ended.
    const QByteArray answerId = type == corvane::MESSAGE_TYPE_BATCH_UPLOAD ? QByteArray() : id;
    QVERIFY(m_client->waitFor(corvane::message_type_t(answerType), &answer, 60000, answerId));
    int slowCalls = 0;
    for (const QString& slow : slowPaths) {
        slowCalls += countRequests(slow);
        QVERIFY(m_service.knob(QStringLiteral("delay"), slow + QStringLiteral(":0")));
    }
    QVERIFY(slowCalls > 0);
}

QTEST_GUILESS_MAIN(TestDraxleSession)
#include "tst_draxle_session.moc"
