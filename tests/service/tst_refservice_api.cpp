// The reference service's library endpoints, listings, pages and fault knobs, driven
// over HTTP and HTTPS on the one port.
#include "refservice.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Forty characters of lower-case letters and digits. The sessionToken rows show that the service
// refuses a three-character key and the same key in upper case, so this value must be passed on
// exactly as written.
const QString kAppKey = QStringLiteral("0123456789abcdefghij0123456789abcdefghij");
using Fields = QMap<QString, QString>;
} // namespace

// Runs every case against one service process that initTestCase starts, so accounts, folders,
// files and edits pile up from case to case. Qt Test calls the private slots in the order they are
// declared, and that order matters: listingErrors looks for a folder that folders() created, the
// eula row of staticPages needs the text that staticFilesAreEditable later overwrites, and
// resetEmptiesState has to stay last because it wipes the accounts and the shared tokens. A slot
// named with _data fills the table of rows for the slot of the same name without that suffix.
class TestRefServiceApi : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase and shared by all cases. A case that changes a knob or a file
    // which later cases depend on has to put it back.
    RefService m_service;
    // Fetched once in initTestCase and used until the reset. Cases that revoke or expire a token
    // fetch their own, so that this one stays valid for the cases after them.
    QString m_token; // alice
    QString m_bobToken; // bob

    // Builds the form that get_session_token and get_login_token both take. The application id is
    // fixed here; only the key can be varied, which is what the -3 rows of sessionToken do.
    Fields login(const QString& email, const QString& password, const QString& key = kAppKey)
    {
        return { { "email", email }, { "password", password }, { "application_id", "10" }, { "application_key", key } };
    }
    // Returns the new folder's key, or a null string when the service answers with a non-zero
    // result, so callers check for emptiness before they use the key as a parent.
    QString createFolder(const QString& token, const QString& name, const QString& parent = QString())
    {
        Fields f { { "session_token", token }, { "name", name } };
        // Tests for null, not for empty: a caller that leaves the argument out sends no parent_key
        // field at all, while any string it does pass is sent as it is. folders() needs both forms
        // of request.
        if (!parent.isNull())
            f.insert("parent_key", parent);
        const RefService::Reply r = m_service.callLib("create_folder", f);
        return r.result() == 0 ? r.fields().value("folder_key") : QString();
    }
    // Reads a folder's listing chunk by chunk the way the clients do: a reply with
    // more than 99 records asks for the next chunk, fewer ends the folder; exactly
    // 99 would leave the client stuck, so it fails the test.
    QStringList listLikeClient(const QString& token, const QString& folderKey, int* chunks)
    {
        // Problems come back as a list with one descriptive entry. The QVERIFY macros return
        // without a value and cannot be used in a function that returns a list, and this way the
        // caller's comparison fails with the reason in its output.
        QStringList keys;
        *chunks = 0;
        // The bound stops a service that keeps sending full chunks from hanging the run: after 49
        // requests the result is "no end".
        for (int chunk = 1; chunk < 50; ++chunk) {
            // The two-string arg() fills %1 and %2 in a single pass, and the following arg() then
            // fills %3, the lowest marker left. An empty folder key leaves the folder_key
            // parameter out of the request.
            const RefService::Reply r = m_service.get(
                QStringLiteral("/api/folder/get_content.php?session_token=%1%2&content_type=folders&version=2&chunk=%3")
                    .arg(token, folderKey.isEmpty() ? QString() : "&folder_key=" + folderKey)
                    .arg(chunk));
            if (r.status != 200)
                return { QStringLiteral("status %1").arg(r.status) };
            // Only replies with status 200 are counted, and they are counted before parsing.
            // folderChunks compares this number with the expected number of requests.
            ++*chunks;
            QDomDocument doc;
            if (!doc.setContent(r.body))
                return { QStringLiteral("bad xml") };
            if (doc.documentElement().tagName() != "response")
                return { QStringLiteral("bad root") };
            int records = 0;
            // Finds the elements in document order, so the keys come out in the order the service
            // lists them and the caller can check that order too.
            const QDomNodeList folders = doc.elementsByTagName("folder");
            for (int i = 0; i < folders.size(); ++i) {
                const QDomElement f = folders.at(i).toElement();
                // folderkey must come before name, and folder_count must be there.
                const QDomElement first = f.firstChildElement();
                if (first.tagName() != "folderkey" || first.nextSiblingElement().tagName() != "name"
                    || f.firstChildElement("folder_count").isNull())
                    return { QStringLiteral("bad record order") };
                ++records;
                const QString key = first.text();
                // Repeated keys are dropped from the result but have already been counted in
                // records. A folder of 99 needs this: its first reply must hold at least 100
                // records to make the client go on, so at least one of them repeats a key.
                if (!keys.contains(key))
                    keys << key;
            }
            if (records == 99)
                return { QStringLiteral("ambiguous chunk of 99") };
            if (records < 99)
                return keys;
        }
        return { QStringLiteral("no end") };
    }

private Q_SLOTS:
    // A failed check here makes Qt Test skip all the other cases, so they can take a running
    // service, both accounts and both tokens for granted.
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
        // Seeded first, which makes this account number 1; folders() looks for "account=1" in the
        // state text. The false and the 209715200 come back in userInfo as pro=0 and max_upload,
        // as do true and -1 for the second account.
        QVERIFY(m_service.seedAccount("alice@example.com", "alicepw", false, 209715200, "Alice"));
        QVERIFY(m_service.seedAccount("bob@example.com", "bobpass", true, -1, "Bob"));
        m_token = m_service.sessionToken("alice@example.com", "alicepw");
        m_bobToken = m_service.sessionToken("bob@example.com", "bobpass");
        QVERIFY(!m_token.isEmpty() && !m_bobToken.isEmpty());
    }

    // A wrong password and an unknown account share the result -1, so the reply does not tell
    // which of the two was wrong. An unacceptable application key gives -3 even though the e-mail
    // and password are right.
    void sessionToken_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("appKey");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("result");
        QTest::newRow("plain") << "alice@example.com"
                               << "alicepw" << kAppKey << false << 0;
        QTest::newRow("tls") << "alice@example.com"
                             << "alicepw" << kAppKey << true << 0;
        QTest::newRow("e-mail in other case") << "ALICE@Example.com"
                                              << "alicepw" << kAppKey << false << 0;
        QTest::newRow("wrong password") << "alice@example.com"
                                        << "alicepw2" << kAppKey << true << -1;
        QTest::newRow("unknown account") << "nobody@example.com"
                                         << "alicepw" << kAppKey << false << -1;
        QTest::newRow("short application key") << "alice@example.com"
                                               << "alicepw"
                                               << "abc" << false << -3;
        QTest::newRow("upper-case application key") << "alice@example.com"
                                                    << "alicepw" << kAppKey.toUpper() << false << -3;
    }
    void sessionToken()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, appKey);
        QFETCH(bool, tls);
        QFETCH(int, result);
        const RefService::Reply a = m_service.callLib("get_session_token", login(email, password, appKey), tls);
        // A refused login is still an HTTP 200; the refusal is only in the result field of the
        // body. The L suffix matches the type of status, because QCOMPARE wants both sides to have
        // the same type.
        QCOMPARE(a.status, 200L);
        QVERIFY(a.body.startsWith("result="));
        QCOMPARE(a.result(), result);
        // A refusal must not carry a token, and the remaining checks need two successful logins,
        // so the failing rows end here.
        if (result != 0) {
            QVERIFY(a.fields().value("session_token").isEmpty());
            return;
        }
        // Every request issues a fresh URL-safe token; the daemon relies on the change.
        const RefService::Reply b = m_service.callLib("get_session_token", login(email, password, appKey), tls);
        const QString t1 = a.fields().value("session_token"), t2 = b.fields().value("session_token");
        QVERIFY(QRegularExpression("^[a-z0-9]{40}$").match(t1).hasMatch());
        QVERIFY(t1 != t2);
        // Uses the first token after the second was issued: a new login must not invalidate the
        // tokens handed out before it.
        QCOMPARE(m_service.callLib("renew_session_token", { { "session_token", t1 } }).result(), 0);
    }

    void loginToken()
    {
        const RefService::Reply r = m_service.callLib("get_login_token", login("alice@example.com", "alicepw"));
        QCOMPARE(r.result(), 0);
        const QString token = r.fields().value("login_token");
        QVERIFY(QRegularExpression("^[a-z0-9]{32}$").match(token).hasMatch());
        // The token was issued over plain HTTP and is redeemed over TLS, so it is not tied to the
        // kind of connection. The page names the account, which is how the test sees that the
        // login took effect.
        const RefService::Reply page = m_service.get("/api/user/login_with_token.php?login_token=" + token, true);
        QCOMPARE(page.status, 200L);
        QVERIFY(page.body.contains("alice@example.com"));
        // One use only.
        QVERIFY(!m_service.get("/api/user/login_with_token.php?login_token=" + token).body.contains("alice@"));
        // A login token is no session token.
        QCOMPARE(m_service.callLib("renew_session_token", { { "session_token", token } }).result(), 105);
    }

    // Result 120 covers everything wrong with the e-mail address, including one already taken in
    // another letter case; 121 is a password that is too short and 122 an unknown application id.
    // Five characters are refused and seven accepted; no row tries six.
    void createAccount_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("result");
        QTest::newRow("new") << "10"
                             << "carol@example.com"
                             << "carolpw" << 0;
        QTest::newRow("taken, other case") << "10"
                                           << "Alice@EXAMPLE.com"
                                           << "whatever1" << 120;
        QTest::newRow("malformed") << "10"
                                   << "carol.example.com"
                                   << "carolpw" << 120;
        QTest::newRow("blank inside") << "10"
                                      << "ca rol@example.com"
                                      << "carolpw" << 120;
        QTest::newRow("short password") << "10"
                                        << "dave@example.com"
                                        << "12345" << 121;
        QTest::newRow("other application") << "11"
                                           << "erin@example.com"
                                           << "erinpw1" << 122;
    }
    void createAccount()
    {
        QFETCH(QString, appId);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, result);
        // The names are the same for each row. The non-ASCII last name has to pass through the
        // form encoding without spoiling the "new" row, which expects result 0.
        const RefService::Reply r = m_service.callLib("create_account",
                                                      { { "application_id", appId },
                                                        { "email", email },
                                                        { "password", password },
                                                        { "display_name", "Carol C" },
                                                        { "first_name", "" },
                                                        { "last_name", "Ç" } });
        QCOMPARE(r.result(), result);
        QCOMPARE(r.fields().value("error").isEmpty(), result == 0);
        // Logging in shows whether the account really exists with that password. For the "taken"
        // row the password differs from the seeded one, so an empty token here also shows that the
        // refused request did not overwrite the existing account's password.
        QCOMPARE(!m_service.sessionToken(email, password).isEmpty(), result == 0);
    }

    // Library calls keep their connection for the next call; a client that
    // asks to close gets the connection closed after the reply.
    void keptConnections()
    {
        // A plain socket is used because the test has to know that all the requests travel over
        // one and the same connection, and has to see the moment it is closed.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(m_service.port());
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const QByteArray body = "session_token=" + m_token.toLatin1();
        // Set by the lambda when the connection ends, fails or stays silent for ten seconds before
        // a full reply has arrived.
        bool closed = false;
        // Sends one request on the shared socket and reads exactly as far as the reply goes. The
        // text in extra is placed before the blank line that ends the head, so each header in it
        // must bring its own line end.
        auto call = [&](const QByteArray& extra) {
            const QByteArray request = "POST /api/lib/get_user_info HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
            ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
            QByteArray reply;
            for (;;) {
                // The body starts four bytes after this index, behind the blank line. With the
                // index at 120 and a Content-Length of 200, the reply is complete at 324 bytes.
                // Waiting for the end of the stream instead would never finish on a connection
                // that is kept open.
                const int headEnd = reply.indexOf("\r\n\r\n");
                if (headEnd >= 0) {
                    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(?i)content-length: *(\\d+)"))
                                                          .match(QString::fromLatin1(reply.left(headEnd)));
                    // Without a Content-Length the loop cannot tell where the reply ends, so it
                    // reads on until the close or the timeout and closed becomes true, which fails
                    // the kept-connection checks.
                    if (m.hasMatch() && reply.size() >= headEnd + 4 + m.captured(1).toInt())
                        break;
                }
                pollfd p { fd, POLLIN, 0 };
                char buf[4096];
                // poll limits each wait to ten seconds. A timeout is turned into -1 and so handled
                // like a receive error.
                const ssize_t n = ::poll(&p, 1, 10000) > 0 ? ::recv(fd, buf, sizeof buf, 0) : -1;
                if (n <= 0) {
                    closed = true;
                    break;
                }
                reply.append(buf, int(n));
            }
            return reply;
        };
        // Three rounds, because the first one alone would also succeed on a service that closes
        // after each reply.
        for (int i = 0; i < 3; ++i) {
            const QByteArray reply = call(QByteArray());
            QVERIFY2(reply.startsWith("HTTP/1.1 200") && reply.contains("result=0"), reply.constData());
            QVERIFY(!closed);
        }
        const QByteArray last = call("Connection: close\r\n");
        QVERIFY2(last.contains("result=0"), last.constData());
        pollfd p { fd, POLLIN, 0 };
        char byte;
        // Only a return of 0 counts, which is an orderly close by the other side. A timeout, a
        // reset connection or a stray extra byte after the reply all make this false.
        const bool ended = ::poll(&p, 1, 10000) > 0 && ::recv(fd, &byte, 1, 0) == 0;
        ::close(fd);
        // Checked only after the socket has been closed, since a failing QVERIFY returns at once.
        QVERIFY(ended);
    }

    void userInfo()
    {
        Fields f = m_service.callLib("get_user_info", { { "session_token", m_token } }).fields();
        QCOMPARE(f.value("result"), QString("0"));
        QCOMPARE(f.value("pro"), QString("0"));
        QCOMPARE(f.value("max_upload"), QString("209715200"));
        QCOMPARE(f.value("display_name"), QString("Alice"));
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d$").match(f.value("created")).hasMatch());
        f = m_service.callLib("get_user_info", { { "session_token", m_bobToken } }, true).fields();
        QCOMPARE(f.value("pro"), QString("1"));
        QCOMPARE(f.value("max_upload"), QString("-1"));
        // 105 is the result for a token the service does not accept; the revoked, expired and
        // post-reset tokens further down get the same number.
        QCOMPARE(m_service.callLib("get_user_info", { { "session_token", "nosuchtoken" } }).result(), 105);
        // An unknown function is an HTTP 404 when posted. Asked for by GET it is a 405 instead, as
        // the last row of staticPages shows.
        QCOMPARE(m_service.post("/api/lib/no_such_function", "session_token=" + m_token.toLatin1()).status, 404L);
    }

    void folders()
    {
        // Idempotent per (parent, name): the suite creates the default folder from several places.
        const QString a = createFolder(m_token, "Quovra Tandro");
        QVERIFY(QRegularExpression("^[a-z0-9]{13}$").match(a).hasMatch());
        // The listing treats any key that contains "myfiles" as the root, so a generated key with
        // that text in it would make its folder unreachable.
        QVERIFY(!a.contains("myfiles"));
        QCOMPARE(createFolder(m_token, "Quovra Tandro", "myfiles"), a);
        QCOMPARE(createFolder(m_token, "Quovra Tandro", ""), a);
        const RefService::Reply upload
            = m_service.callLib("create_folder", { { "session_token", m_token }, { "name", "Quovra Tandro" } });
        // create_folder reports the same key under a second name, upload_key. This call repeats
        // the creation, so the answer is also the existing folder's key.
        QCOMPARE(upload.fields().value("upload_key"), a);
        // Another account gets its own folder of the same name.
        const QString bobs = createFolder(m_bobToken, "Quovra Tandro");
        QVERIFY(!bobs.isEmpty() && bobs != a);

        // The name contains characters that are special in XML and in URLs. The state check
        // further down expects them percent-encoded, with & as %26 and < and > as %3C and %3E.
        const QString child = createFolder(m_token, "Photos & <Films>", a);
        QVERIFY(!child.isEmpty());
        const QString grandChild = createFolder(m_token, "2024", child);
        QVERIFY(!grandChild.isEmpty());

        Fields info
            = m_service.callLib("get_folder_info", { { "session_token", m_token }, { "folder_key", a } }).fields();
        QCOMPARE(info.value("result"), QString("0"));
        QCOMPARE(info.value("name"), QString("Quovra Tandro"));
        // The folder has a child and a grandchild by now, so the 1 shows that only direct children
        // are counted.
        QCOMPARE(info.value("folder_count"), QString("1"));
        info = m_service.callLib("get_folder_info", { { "session_token", m_token }, { "folder_key", "myfiles" } })
                   .fields();
        QCOMPARE(info.value("name"), QString("My Files"));
        QCOMPARE(info.value("folder_key"), QString("myfiles"));

        // A folder of another account, and the settings' failure text, are unknown keys.
        QCOMPARE(
            m_service.callLib("get_folder_info", { { "session_token", m_token }, { "folder_key", bobs } }).result(),
            110);
        QCOMPARE(m_service
                     .callLib("create_folder",
                              { { "session_token", m_token },
                                { "name", "x" },
                                { "parent_key", "Failed to retrieve default folder" } })
                     .result(),
                 110);
        // A name made only of blanks is refused with 111, a different result from the 110 for an
        // unknown parent.
        QCOMPARE(m_service.callLib("create_folder", { { "session_token", m_token }, { "name", "  " } }).result(), 111);

        // Rename and privacy; fields that are absent stay as they were.
        QCOMPARE(m_service
                     .callLib("update_folder",
                              { { "session_token", m_token },
                                { "folder_key", child },
                                { "description", "holiday" },
                                { "privacy", "1" },
                                { "recursive", "1" } })
                     .result(),
                 0);
        const QString state = m_service.state();
        QVERIFY(state.contains("folder_key=" + child + "&account=1&name=Photos%20%26%20%3CFilms%3E&parent=" + a
                               + "&privacy=1&description=holiday"));
        // The grandchild was never named in the update, so its privacy=1 can only come from the
        // recursive flag. The match stops there and says nothing about its description.
        QVERIFY(state.contains("folder_key=" + grandChild + "&account=1&name=2024&parent=" + child + "&privacy=1"));

        // Deleting takes the whole subtree.
        QCOMPARE(m_service.callLib("delete_folder", { { "session_token", m_token }, { "folder_key", child } }).result(),
                 0);
        QCOMPARE(m_service.callLib("get_folder_info", { { "session_token", m_token }, { "folder_key", grandChild } })
                     .result(),
                 110);
        // The root folder can be read under the key myfiles but not deleted; the attempt gets the
        // result of an unknown key.
        QCOMPARE(
            m_service.callLib("delete_folder", { { "session_token", m_token }, { "folder_key", "myfiles" } }).result(),
            110);
    }

    void revokedToken_data()
    {
        QTest::addColumn<QString>("function");
        QTest::newRow("renew_session_token") << "renew_session_token";
        QTest::newRow("get_user_info") << "get_user_info";
        QTest::newRow("create_folder") << "create_folder";
        QTest::newRow("update_folder") << "update_folder";
        QTest::newRow("delete_folder") << "delete_folder";
        QTest::newRow("get_folder_info") << "get_folder_info";
        QTest::newRow("get_file_info") << "get_file_info";
        QTest::newRow("upload_by_hash") << "upload_by_hash";
    }
    void revokedToken()
    {
        QFETCH(QString, function);
        // Two fresh tokens for the same account: one to revoke, the other to show that revoking is
        // per token. The shared token stays out of it because later cases need it.
        const QString token = m_service.sessionToken("alice@example.com", "alicepw");
        const QString other = m_service.sessionToken("alice@example.com", "alicepw");
        QVERIFY(m_service.knob("revoke_tokens", token));
        // One set of fields serves all eight functions, each picking out what it needs. Since the
        // same 105 is expected for every row, the token has to be judged before any complaint
        // about the other fields.
        const Fields f { { "session_token", token },   { "name", "n" },
                         { "folder_key", "myfiles" },  { "quick_key", "x" },
                         { "hash", QString(64, 'a') }, { "size", "1" },
                         { "filename", "f" } };
        QCOMPARE(m_service.callLib(function, f).result(), 105);
        // The listing address reports a bad token through the HTTP status, not through a result
        // field, hence 403 where the library functions say 105.
        QCOMPARE(m_service.get("/api/folder/get_content.php?session_token=" + token + "&chunk=1").status, 403L);
        // Only that token: the other one of the same account still works.
        QCOMPARE(
            m_service.callLib("get_folder_info", { { "session_token", other }, { "folder_key", "myfiles" } }).result(),
            0);
    }

    void tokenLifetime()
    {
        // Long enough that the first call lands inside the lifetime on a loaded machine.
        QVERIFY(m_service.knob("token_lifetime_s", "4"));
        QElapsedTimer issued;
        // Started before the token is requested, so the elapsed time is never less than the
        // token's real age. That makes the 3500 ms limit below a reliable sign that the token was
        // still alive.
        issued.start();
        const QString token = m_service.sessionToken("alice@example.com", "alicepw");
        // Restored at once so that later tokens live normally. The token above must still expire
        // after four seconds, which shows that the lifetime is fixed when a token is issued and
        // not looked up when it is used.
        QVERIFY(m_service.knob("token_lifetime_s", "600"));
        const int early = m_service.callLib("get_user_info", { { "session_token", token } }).result();
        // On a machine so slow that the answer came after 3.5 of the 4 seconds, the early result
        // could be either, so it is not checked.
        if (issued.elapsed() < 3500)
            QCOMPARE(early, 0);
        // Waits until 5.1 seconds have passed since the timer started, 1.1 more than the lifetime.
        // With 40 ms gone it waits 5060 ms; qMax keeps the wait from going negative if that moment
        // has already passed.
        QTest::qWait(int(qMax<qint64>(0, 5100 - issued.elapsed())));
        QCOMPARE(m_service.callLib("get_user_info", { { "session_token", token } }).result(), 105);
        // Renewing needs a token that is still valid; an expired one cannot be revived.
        QCOMPARE(m_service.callLib("renew_session_token", { { "session_token", token } }).result(), 105);
    }

    // The counts sit around the limit of the client's rule. 100 folders fill one chunk, and the
    // client asks once more and gets fewer than 99. 199 needs three requests: the first two must
    // hold at least 100 records each, which 199 different folders cannot fill without a repeat. An
    // empty folder still costs one request.
    void folderChunks_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("chunks");
        QTest::newRow("98") << 98 << 1;
        QTest::newRow("99 (padded)") << 99 << 2;
        QTest::newRow("100") << 100 << 2;
        QTest::newRow("101") << 101 << 2;
        QTest::newRow("199 (padded)") << 199 << 3;
        QTest::newRow("0") << 0 << 1;
    }
    void folderChunks()
    {
        QFETCH(int, count);
        QFETCH(int, chunks);
        // Each row gets its own parent, named after its count, in the second account. That way no
        // row sees another's folders and the first account's root listing stays short.
        const QString parent = createFolder(m_bobToken, QStringLiteral("chunks-%1").arg(count));
        QVERIFY(!parent.isEmpty());
        QStringList expected;
        // The folders are expected back in the order of creation, not by name: sorting by name
        // would put "sub 10" before "sub 2".
        for (int i = 0; i < count; ++i)
            expected << createFolder(m_bobToken, QStringLiteral("sub %1").arg(i), parent);
        int used = 0;
        const QStringList keys = listLikeClient(m_bobToken, parent, &used);
        QCOMPARE(keys, expected);
        QCOMPARE(used, chunks);
    }

    void listingErrors()
    {
        QCOMPARE(m_service.get("/api/folder/get_content.php?session_token=&content_type=folders&chunk=1").status, 403L);
        QCOMPARE(
            m_service.get("/api/folder/get_content.php?session_token=" + m_token + "&folder_key=zzzzzzzzzzzzz").status,
            404L);
        QCOMPARE(m_service
                     .get("/api/folder/get_content.php?session_token=" + m_token
                          + "&folder_key=Failed%20to%20retrieve%20default%20folder")
                     .status,
                 404L);
        // A key containing "myfiles" lists the root, as does myfiles.php.
        const RefService::Reply root
            = m_service.get("/api/folder/get_content.php?session_token=" + m_token + "&folder_key=myfiles&chunk=1");
        QCOMPARE(root.status, 200L);
        QVERIFY(root.body.contains("<name>Quovra Tandro</name>"));
        const RefService::Reply myfiles = m_service.get("/api/user/myfiles.php?session_token=" + m_token
                                                        + "&content_filter=folders&recursive=no&version=2");
        // The two addresses must give byte-identical replies although their parameters differ. The
        // second request has no chunk number, so leaving it out has to mean the first chunk.
        QCOMPARE(myfiles.body, root.body);
        // Past the end: 200 with no folders.
        const RefService::Reply past
            = m_service.get("/api/folder/get_content.php?session_token=" + m_token + "&chunk=7");
        QCOMPARE(past.status, 200L);
        QVERIFY(!past.body.contains("<folder>"));
    }

    // Rows with a status of 200 mostly look for a piece of the page as well. The two 404 rows
    // under the static directory cover an encoded slash that would lead out of it and a file name
    // starting with a dot. The two 405 rows show that the library addresses check the method
    // before the function name.
    void staticPages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contains");
        QTest::newRow("robots https") << "/robots.txt" << true << 200 << QByteArray("User-agent: *\nDisallow:\n");
        QTest::newRow("blank http") << "/blank.html" << false << 200 << QByteArray("<html>");
        QTest::newRow("blank https") << "/blank.html" << true << 200 << QByteArray("<html>");
        QTest::newRow("eula") << "/software/tandro/eula_en.html" << false << 200 << QByteArray("License Agreement");
        QTest::newRow("update") << "/software/tandro/update.php" << false << 200 << QByteArray("<ubuntu64-package>");
        QTest::newRow("update fallback") << "/software/uploader/update.php" << true << 200 << QByteArray("<update>");
        QTest::newRow("change log") << "/software/tandro/changelog.html" << false << 200 << QByteArray("<html>");
        QTest::newRow("register") << "/software/register.php?session_token=x&system=linux" << true << 200
                                  << QByteArray();
        QTest::newRow("tour") << "/software/tandro/tour.php?install=true" << true << 200 << QByteArray("<html>");
        QTest::newRow("lost password") << "/lost_password.php" << false << 200 << QByteArray("<html>");
        QTest::newRow("ticket") << "/support/submit_ticket.php" << false << 200 << QByteArray("<html>");
        QTest::newRow("about") << "/about/quovra_team.php" << false << 200 << QByteArray("<html>");
        QTest::newRow("upgrade") << "/upgrade" << true << 200 << QByteArray("<html>");
        QTest::newRow("account type") << "/select_account_type.php" << false << 200 << QByteArray("<html>");
        QTest::newRow("unknown") << "/nothing/here" << false << 404 << QByteArray();
        QTest::newRow("no escape from static") << "/software/tandro/..%2Fstate.sqlite" << false << 404 << QByteArray();
        QTest::newRow("hidden static") << "/software/tandro/.eula_en.html" << false << 404 << QByteArray();
        QTest::newRow("library by GET") << "/api/lib/get_user_info" << false << 405 << QByteArray();
        QTest::newRow("unknown function by GET") << "/api/lib/nothing" << false << 405 << QByteArray();
    }
    void staticPages()
    {
        QFETCH(QString, path);
        QFETCH(bool, tls);
        QFETCH(int, status);
        QFETCH(QByteArray, contains);
        const RefService::Reply r = m_service.get(path, tls);
        // The column is an int while the reply's status is a long, so the cast gives QCOMPARE two
        // values of one type.
        QCOMPARE(r.status, long(status));
        QVERIFY(r.body.contains(contains));
    }

    void staticFilesAreEditable()
    {
        // The service must read these files anew for each request: every change made here is
        // expected to show at once, without a restart.
        const QString dir = m_service.dataDir() + "/static/";
        QFile eula(dir + "eula_en.html");
        QVERIFY(eula.open(QIODevice::WriteOnly | QIODevice::Truncate));
        eula.write("<html><body>Changed terms é</body></html>");
        // Closing flushes the buffered text to disk; before that the service could still read an
        // empty file.
        eula.close();
        QCOMPARE(m_service.get("/software/tandro/eula_en.html").body,
                 QByteArray("<html><body>Changed terms é</body></html>"));
        // Both update addresses are answered from this one file, so moving it away turns both into
        // 404. It has to be moved back, because faultKnobs later expects a 200 from one of them.
        QVERIFY(QFile::rename(dir + "update.xml", dir + "update.xml.keep"));
        QCOMPARE(m_service.get("/software/tandro/update.php").status, 404L);
        QCOMPARE(m_service.get("/software/uploader/update.php").status, 404L);
        QVERIFY(QFile::rename(dir + "update.xml.keep", dir + "update.xml"));
        // A file the service did not have when it started is served as soon as it lies in the
        // directory.
        QFile package(dir + "qvtandro_0.15.5.5000_amd64.deb");
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.write(QByteArray(3000, 'p'));
        package.close();
        QCOMPARE(m_service.get("/software/tandro/qvtandro_0.15.5.5000_amd64.deb").body.size(), 3000);
    }

    void linksAndSharePages()
    {
        // Two files through upload by hash of content uploaded by plain POST.
        const QByteArray content("links content");
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        // The content is the raw request body here, so the token travels in the URL and not in a
        // form.
        const RefService::Reply up = m_service.post("/api/lib/upload?session_token=" + m_token, content);
        QCOMPARE(up.result(), 0); // no folder key: the root
        QStringList keys;
        for (const QString& name : { QStringLiteral("one.txt"), QStringLiteral("two.png") }) {
            // Creates a file without sending its content again: the service finds the content by
            // its SHA-256 hash. Both names refer to the same bytes and must still get keys of
            // their own.
            const RefService::Reply r = m_service.callLib("upload_by_hash",
                                                          { { "session_token", m_token },
                                                            { "hash", hash },
                                                            { "filename", name },
                                                            { "folder_key", "myfiles" },
                                                            { "size", QString::number(content.size()) } });
            QCOMPARE(r.result(), 0);
            keys << r.fields().value("quickkey");
            QVERIFY(QRegularExpression("^[a-z0-9]{15}$").match(keys.last()).hasMatch());
        }
        // As the clients send them: comma-joined, trailing comma, an empty item, an unknown key.
        const RefService::Reply links = m_service.get("/api/file/get_links.php?quick_key=" + keys.at(0) + ",,"
                                                      + keys.at(1) + ",zzzzzzzzzzzzzzz,");
        QCOMPARE(links.status, 200L);
        QDomDocument doc;
        QVERIFY(doc.setContent(links.body, true));
        const QDomElement root = doc.documentElement();
        QCOMPARE(root.tagName(), QString("response"));
        const QDomNodeList children = root.childNodes();
        // The container below is picked by its position, so even a line break between the elements
        // would count as a child and shift it.
        for (int i = 0; i < children.size(); ++i)
            QVERIFY(children.at(i).isElement());
        const QDomNode container = children.at(1);
        // Five items were asked for in effect, but only the two known files give records; blank
        // and unknown keys are skipped without an error.
        QCOMPARE(container.childNodes().size(), 2);
        QStringList listed;
        for (int i = 0; i < 2; ++i) {
            const QDomElement rec = container.childNodes().at(i).toElement();
            listed << rec.firstChildElement("quickkey").text();
            QCOMPARE(rec.firstChildElement("view").text(), m_service.baseUrl() + "/?" + listed.last());
            QVERIFY(!rec.firstChildElement("normal_download").text().isEmpty());
        }
        // The records have to come in the order of the request, so that a client can match links
        // to files by position.
        QCOMPARE(listed, keys);
        // Nothing known: still 200 and the same shape.
        const RefService::Reply none = m_service.get("/api/file/get_links.php?quick_key=,");
        QCOMPARE(none.status, 200L);
        QVERIFY(doc.setContent(none.body, true));
        // With no known key the reply still has both top-level children, so code that takes the
        // second one keeps working.
        QCOMPARE(doc.documentElement().childNodes().size(), 2);

        const QString folder = createFolder(m_token, "Quovra Tandro");
        // One share address can mix folder and file keys, separated by commas.
        const RefService::Reply share = m_service.get("/?" + folder + "," + keys.at(0) + "," + keys.at(1));
        QCOMPARE(share.status, 200L);
        QVERIFY(share.body.contains("Quovra Tandro") && share.body.contains("one.txt")
                && share.body.contains("two.png"));
        QVERIFY(m_service.get("/i/?" + keys.at(1)).body.contains("two.png"));

        Fields info = m_service.callLib("get_file_info", { { "session_token", m_token }, { "quick_key", keys.at(0) } })
                          .fields();
        QCOMPARE(info.value("result"), QString("0"));
        QCOMPARE(info.value("filename"), QString("one.txt"));
        QCOMPARE(info.value("size"), QString::number(content.size()));
        // The share pages and links fetched above must not count as downloads.
        QCOMPARE(info.value("downloads"), QString("0"));
        // A file of another account is reported like an unknown key, as folders are.
        QCOMPARE(m_service.callLib("get_file_info", { { "session_token", m_bobToken }, { "quick_key", keys.at(0) } })
                     .result(),
                 110);
    }

    void faultKnobs()
    {
        // status=path:code:count answers that path with the code for count requests.
        QVERIFY(m_service.knob("status", "/software/tandro/update.php:404:2"));
        QCOMPARE(m_service.get("/software/tandro/update.php").status, 404L);
        QCOMPARE(m_service.get("/software/tandro/update.php").status, 404L);
        QCOMPARE(m_service.get("/software/tandro/update.php").status, 200L);
        // Without a count the fault stays until it is removed, on both HTTP and HTTPS; setting the
        // code to 0 removes it.
        QVERIFY(m_service.knob("status", "/robots.txt:503"));
        QCOMPARE(m_service.get("/robots.txt", true).status, 503L);
        QCOMPARE(m_service.get("/robots.txt").status, 503L);
        QVERIFY(m_service.knob("status", "/robots.txt:0"));
        QCOMPARE(m_service.get("/robots.txt").status, 200L);

        // drop_next closes the next matching request without an answer, once.
        QVERIFY(m_service.knob("drop_next", "/api/lib/"));
        // Status 0 is how the helper reports a request that got no HTTP answer at all.
        QCOMPARE(m_service.callLib("get_user_info", { { "session_token", m_token } }).status, 0L);
        QCOMPARE(m_service.callLib("get_user_info", { { "session_token", m_token } }).result(), 0);

        // delay holds the answer on that path only.
        QVERIFY(m_service.knob("delay", "/blank.html:700"));
        QElapsedTimer t;
        t.start();
        QCOMPARE(m_service.get("/blank.html").status, 200L);
        // The limit is 50 ms below the 700 ms asked for, as an allowance for timer differences.
        // The 600 ms limit on the other page is below the delay as well, so a delay applied to
        // every path would be noticed.
        QVERIFY(t.elapsed() >= 650);
        t.restart();
        QCOMPARE(m_service.get("/robots.txt").status, 200L);
        QVERIFY(t.elapsed() < 600);
        QVERIFY(m_service.knob("delay", "/blank.html:0"));

        // refuse_connections_s: a true "no connection" from its reply on, then
        // service as before.
        QVERIFY(m_service.knob("refuse_connections_s", "3"));
        QCOMPARE(m_service.get("/robots.txt").status, 0L);
        // Repeats the request until it succeeds, because the exact end of the three seconds is not
        // known here. The wide limit of 15 seconds leaves room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.get("/robots.txt").status, 200L, 15000);

        // Unknown knobs are refused rather than ignored.
        QCOMPARE(m_service.control("knob", "no_such_knob=1").status, 400L);
        // The knob exists but its value has no code, so a malformed value is refused with the same
        // 400 as an unknown name. An unknown control command gives 404.
        QCOMPARE(m_service.control("knob", "status=/x").status, 400L);
        QCOMPARE(m_service.control("nothing").status, 404L);
    }

    void requestLog()
    {
        // The cases before this one left many entries, and the checks below rely on an exact count
        // of two and on fixed positions.
        QVERIFY(m_service.clearRequestLog());
        // The usage tracker posts its query as the body too; the log keeps both.
        const QByteArray query = "machine_id=M&installation_id=I&app_id=10&user_id=Unknown&screen=launch";
        // The body is the query with a question mark in front. The log keeps that mark in the body
        // but not in the query field, which is why the expected length is the query's size plus
        // one.
        QCOMPARE(m_service.post("/software/tandro/track.php?" + QString::fromLatin1(query), "?" + query).status, 200L);
        QCOMPARE(m_service.get("/software/register.php?session_token=abc&system=linux", true).status, 200L);
        const QList<RefService::LogEntry> log = m_service.requestLog();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log.at(0).method, QString("POST"));
        QCOMPARE(log.at(0).path, QString("/software/tandro/track.php"));
        QCOMPARE(log.at(0).query, QString::fromLatin1(query));
        QCOMPARE(log.at(0).body, "?" + query);
        QCOMPARE(log.at(0).contentLength, qint64(query.size() + 1));
        QVERIFY(!log.at(0).tls);
        QCOMPARE(log.at(1).path, QString("/software/register.php"));
        QVERIFY(log.at(1).tls);
        QCOMPARE(log.at(1).status, 200L);
        QVERIFY(log.at(1).body.isEmpty());
        // Controls are not logged, and the file beside the state holds the same lines.
        QFile file(m_service.dataDir() + "/log/requests.log");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray onDisk = file.readAll();
        QVERIFY(onDisk.contains("path=%2Fsoftware%2Fregister.php"));
        // ... except that tokens are masked there.
        QVERIFY(onDisk.contains("query=session_token%3D%2A%2A%2A%26system%3Dlinux"));
        QVERIFY(!onDisk.contains(m_token.toLatin1()));
    }

    void restartKeepsEverything()
    {
        const QString folder = createFolder(m_token, "Kept");
        // The bytes are read before the restart, since a certificate generated anew would be
        // stored under the same path and look the same without this copy.
        const QByteArray cert = [&] {
            QFile f(m_service.certificatePath());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // Taken after the new folder was created, so that the comparison covers a change made just
        // before the restart.
        const QString before = m_service.state();
        QVERIFY(m_service.restart());
        QCOMPARE(m_service.state(), before);
        QFile f(m_service.certificatePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), cert);
        // Tokens, passwords and folders survive.
        QCOMPARE(
            m_service.callLib("get_folder_info", { { "session_token", m_token }, { "folder_key", folder } }).result(),
            0);
        QVERIFY(!m_service.sessionToken("bob@example.com", "bobpass").isEmpty());
        // Goes over TLS to show that the kept certificate is not only still on disk but also in
        // use again.
        QCOMPARE(m_service.get("/robots.txt", true).status, 200L);
    }

    // Has to remain the last case: after the reset the shared tokens are unknown and the accounts
    // they belong to are gone.
    void resetEmptiesState()
    {
        QCOMPARE(m_service.control("reset").status, 200L);
        QCOMPARE(m_service.state(), QString());
        QCOMPARE(m_service.callLib("get_user_info", { { "session_token", m_token } }).result(), 105);
        // The reset clears accounts and folders but leaves the static files in place. Only the
        // status is checked, because an earlier case has replaced the text of this page.
        QCOMPARE(m_service.get("/software/tandro/eula_en.html").status, 200L);
    }
};

// Runs the cases with a QCoreApplication, so no display is needed, while qWait and the retry macro
// still have an event loop. The moc file has to be included here because the class with Q_OBJECT
// is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRefServiceApi)
#include "tst_refservice_api.moc"
