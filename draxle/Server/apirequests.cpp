/*
 * Carries out client requests against the service and sends each outcome back through
 * RequestHandler under the caller's queue name and request id. The do... functions call the
 * library or fetch a page, copy what it returned, free it and then answer; the api... functions
 * hold the library calls that need more preparation. The session token comes from
 * SessionTokenMaintainer, and folder jobs wait there when the session is not valid. Many requests
 * also tell ConnectionMaintainer whether the service answered, with a stamp taken before the call.
 */
#include "draxle/Server/apirequests.h"

#include "corvane/settings/deployment.h"
#include "corvane/draxle/enums.h"
#include "corvane/draxle/quickkeyfileinfo.h"
#include "corvane/files/nativepath.h"
#include "corvane/settings/registry.h"
#include "corvane/runtime/threadsanitizer.h"
#include "draxle/Server/connectionmaintainer.h"
#include "quovra-binding/quovraapi.h"
#include "draxle/Server/requesthandler.h"
#include "draxle/Server/sessiontokenmaintainer.h"
#include "corvane/settings/servicehost.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <boost/bind/bind.hpp>

namespace Draxle {

namespace {

// Copies a text the library returned and releases it.
QByteArray takeBytes(char* text)
{
    // A null text gives a null array, so callers may pass an output pointer the library left
    // unset. Otherwise the copy stops at the first zero byte and the original pointer is dead
    // afterwards. Several callers ignore the result and use this only to free.
    if (!text)
        return QByteArray();
    QByteArray result(text);
    QuovraAPI::api_free(text);
    return result;
}

QString takeUtf8(char* text)
{
    return QString::fromUtf8(takeBytes(text));
}

QByteArray currentToken()
{
    SessionTokenMaintainer* session = SessionTokenMaintainer::instance();
    // Without a maintainer the token is empty and the request still goes out; the folder jobs
    // check sessionValid() first instead.
    return session ? session->sessionToken() : QByteArray();
}

bool sessionValid()
{
    SessionTokenMaintainer* session = SessionTokenMaintainer::instance();
    return session && session->isSessionValid();
}

RequestHandler* handler()
{
    // Null when no handler exists, so the callers test it before answering.
    return RequestHandler::instance();
}

// A fetch of a page of the service; the body up to its first zero byte.
long fetch(const QByteArray& url, QByteArray* body)
{
    char* out = nullptr;
    long length = 0;
    // Callers in this namespace treat a status of 0 as no answer at all, and other values as HTTP
    // statuses.
    const long status = QuovraAPI::get_response_from_url(url.constData(), nullptr, 0, &out, &length, 0);
    *body = takeBytes(out);
    return status;
}

QByteArray queryValue(const QString& text)
{
    return percentEncode(text.toUtf8());
}

} // namespace

// Leaves letters, digits and - . _ ~ as they are and writes every other byte as % and two capital
// hex digits. It works on bytes, so the caller chooses the text encoding: "a b/" becomes
// "a%20b%2F", and a UTF-8 é becomes "%C3%A9".
QByteArray percentEncode(const QByteArray& value)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // In the worst case each byte becomes three, so the appends below do not reallocate.
    out.reserve(value.size() * 3);
    for (const char ch : value) {
        // char may be signed. Without the cast a byte such as 0xE9 would be negative and c >> 4
        // would index before the table; with it the digits are E and 9.
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out.append(char(c));
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xF]);
        }
    }
    return out;
}

// Any result other than QVAPI_NO_CONNECTION counts as an answer, including a refusal or an error
// code, because the service had to be reached to give it. The stamp has to be taken before the
// library call it belongs to.
void reportApiResult(int result, ConnectionMaintainer::Stamp started)
{
    ConnectionMaintainer* connection = ConnectionMaintainer::instance();
    if (!connection)
        return;
    if (result == QVAPI_NO_CONNECTION)
        connection->reportNoConnection(started);
    else
        connection->reportAnswered(started);
}

// Changes the library's proxy and sends no reply, which is why the first two arguments are
// unnamed. Values over the length limits leave the present proxy setting untouched, and a port
// below 1 becomes 80.
void doUpdateProxyRequest(QByteArray, QByteArray, QString host, int port, QString user, QString password, bool enable)
{
    if (host.size() > 512 || user.size() > 512 || password.size() > 1024)
        return;
    if (port < 1)
        port = 80;
    if (!enable) {
        QuovraAPI::disable_user_proxy();
        return;
    }
    const QByteArray hostBytes = host.toLatin1();
    // Null and empty differ here: a null user or password means a proxy without credentials, while
    // an empty but non-null one is passed on as an empty text.
    if (user.isNull() || password.isNull()) {
        QuovraAPI::set_user_proxy(hostBytes.constData(), port, nullptr, nullptr);
        return;
    }
    const QByteArray userBytes = user.toLatin1();
    const QByteArray passwordBytes = password.toLatin1();
    QuovraAPI::set_user_proxy(hostBytes.constData(), port, userBytes.constData(), passwordBytes.constData());
}

void doRelogin(QByteArray queueName, QByteArray id, QString email, QString password)
{
    SessionTokenMaintainer* session = SessionTokenMaintainer::instance();
    // Without a maintainer the client still gets an answer, with the code -1.
    const int result = session ? session->relogin(email, password) : -1;
    if (handler())
        handler()->sendReloginResponse(queueName, id, result);
}

void doQuickKeyRequest(QByteArray queueName, QByteArray id, QByteArray quickKey)
{
    const QByteArray token = currentToken();
    char* text = nullptr;
    qv_file_info* info = nullptr;
    const ConnectionMaintainer::Stamp started = ConnectionMaintainer::stamp();
    const int result = QuovraAPI::get_file_info(quickKey.constData(), token.constData(), &text, &info);
    reportApiResult(result, started);

    QuickKeyFileInfo record;
    bool found = false;
    if (info) {
        // Turns a null field into an empty text and copies the rest, so the record no longer
        // depends on info when that is deleted below.
        auto read = [](const char* value) { return value ? QByteArray(value) : QByteArray(""); };
        record.quickkey = read(QuovraAPI::file_info_get_quickkey(info));
        record.filename = read(QuovraAPI::file_info_get_filename(info));
        record.created = read(QuovraAPI::file_info_get_created(info));
        record.downloads = read(QuovraAPI::file_info_get_downloads(info));
        record.desc = read(QuovraAPI::file_info_get_desc(info));
        record.tags = read(QuovraAPI::file_info_get_tags(info));
        record.size = read(QuovraAPI::file_info_get_size(info));
        record.note_subject = read(QuovraAPI::file_info_get_note_subject(info));
        record.note_description = read(QuovraAPI::file_info_get_note_description(info));
        found = true;
    }
    // The text is not used; this only frees it.
    takeBytes(text);
    if (info)
        QuovraAPI::file_info_delete(info);
    // Sent even when no info came back: found is then false and the record holds its defaults.
    if (handler())
        handler()->sendQuickKeyResponse(queueName, id, found, record);
}

// A folder job whose token the service refused (QVAPI_INVALID_SESSION) renews
// the session and waits for it; it tries again at most this many times, then
// answers that code, so a service that keeps refusing cannot keep it (and the
// token upkeep) busy.
constexpr int MaxSessionRetries = 2;

namespace {

// Queues a folder job until the session is good. On a refusal the session is
// invalidated first: that forces a new token at once rather than at the next
// renewal minutes later.
void retryWhenSessionGood(corvane::VoidFunc again, bool refused)
{
    SessionTokenMaintainer* session = SessionTokenMaintainer::instance();
    if (!session)
        return;
    // Has to come before the queueing. The refused session would otherwise still count as good,
    // and the job could run again with the same token.
    if (refused)
        session->invalidateSession();
    session->queueUntilSessionGood(again);
}

// Runs once the session is valid, otherwise queues itself with the same arguments. boost::bind
// stores copies, so the job does not depend on its first caller's variables. Waiting for a session
// leaves attempt as it is; only a refusal raises it. With a limit of 2, attempts 0 and 1 are
// retried and a refusal at attempt 2 goes to the client, so the service sees at most three calls.
void createFolderJob(QByteArray queueName, QByteArray id, QString folderName, QByteArray parentKey, int attempt)
{
    if (!sessionValid()) {
        retryWhenSessionGood(boost::bind(&createFolderJob, queueName, id, folderName, parentKey, attempt), false);
        return;
    }
    QByteArray folderKey;
    QByteArray uploadKey;
    QString errorText;
    const ConnectionMaintainer::Stamp started = ConnectionMaintainer::stamp();
    const int result = apiCreateFolder(folderName, parentKey, &folderKey, &uploadKey, &errorText);
    // Reported before the retry check, so a refused token still shows the service as reachable.
    reportApiResult(result, started);
    if (result == QVAPI_INVALID_SESSION && attempt < MaxSessionRetries) {
        retryWhenSessionGood(boost::bind(&createFolderJob, queueName, id, folderName, parentKey, attempt + 1), true);
        return;
    }
    if (handler())
        handler()->sendCreateFolderResponse(queueName, id, result, folderKey, uploadKey, errorText);
}

void removeFolderJob(QByteArray queueName, QByteArray id, QByteArray folderKey, int attempt)
{
    if (!sessionValid()) {
        retryWhenSessionGood(boost::bind(&removeFolderJob, queueName, id, folderKey, attempt), false);
        return;
    }
    const QByteArray token = currentToken();
    char* error = nullptr;
    const ConnectionMaintainer::Stamp started = ConnectionMaintainer::stamp();
    const int result = QuovraAPI::delete_folder(token.constData(), folderKey.constData(), &error);
    // Copied and freed before the retry can return, so no path leaks the error text.
    const QString errorText = takeUtf8(error);
    reportApiResult(result, started);
    if (result == QVAPI_INVALID_SESSION && attempt < MaxSessionRetries) {
        retryWhenSessionGood(boost::bind(&removeFolderJob, queueName, id, folderKey, attempt + 1), true);
        return;
    }
    if (handler())
        handler()->sendRemoveFolderResponse(queueName, id, result, errorText);
}

// Follows the same retry scheme as createFolderJob(). It takes no stamp, because apiUpdateFolder()
// reports the connection outcome itself.
void updateFolderJob(QByteArray queueName, QByteArray id, QByteArray folderKey, QMap<QString, QString> fields,
                     int attempt)
{
    if (!sessionValid()) {
        retryWhenSessionGood(boost::bind(&updateFolderJob, queueName, id, folderKey, fields, attempt), false);
        return;
    }
    QString errorText;
    const int result = apiUpdateFolder(folderKey, fields, &errorText);
    if (result == QVAPI_INVALID_SESSION && attempt < MaxSessionRetries) {
        retryWhenSessionGood(boost::bind(&updateFolderJob, queueName, id, folderKey, fields, attempt + 1), true);
        return;
    }
    if (handler())
        handler()->sendUpdateFolderResponse(queueName, id, result, errorText);
}

} // namespace

// This and the next two start their job at attempt 0; the reply comes from the job, possibly much
// later if it has to wait for a session.
void doCreateFolderRequest(QByteArray queueName, QByteArray id, QString folderName, QByteArray parentKey)
{
    createFolderJob(queueName, id, folderName, parentKey, 0);
}

void doRemoveFolderRequest(QByteArray queueName, QByteArray id, QByteArray folderKey)
{
    removeFolderJob(queueName, id, folderKey, 0);
}

void doUpdateFolderRequest(QByteArray queueName, QByteArray id, QByteArray folderKey, QMap<QString, QString> fields)
{
    updateFolderJob(queueName, id, folderKey, fields, 0);
}

void doLoginTokenRequest(QByteArray queueName, QByteArray id)
{
    corvane::registry settings;
    const QByteArray email = settings.get_email().toUtf8();
    const QByteArray password = settings.get_password().toUtf8();
    SessionTokenMaintainer* session = SessionTokenMaintainer::instance();
    // The maintainer's id and key are preferred. Without a maintainer the id is "10" and the key
    // comes from the deployment settings.
    const QByteArray applicationId = session ? session->applicationId() : QByteArray("10");
    const QByteArray applicationKey = session ? session->applicationKey() : corvane::deployment::applicationKey();
    char* token = nullptr;
    const ConnectionMaintainer::Stamp started = ConnectionMaintainer::stamp();
    // Logs in with the stored email and password, so unlike the folder jobs it does not wait for a
    // valid session.
    const int result = QuovraAPI::get_login_token(email.constData(), password.constData(), applicationId.constData(),
                                                  applicationKey.constData(), &token);
    const QByteArray loginToken = takeBytes(token);
    reportApiResult(result, started);
    if (handler())
        handler()->sendLoginTokenResponse(queueName, id, result, loginToken);
}

void doUpdateXmlRequest(QByteArray queueName, QByteArray id)
{
    // The release description decides what the user is offered to install,
    // so both fetches go over https.
    QByteArray body;
    const QByteArray first
        = QByteArray("https://") + corvane::updateServerHost().toLatin1() + "/software/tandro/update.php";
    long status = fetch(first, &body);
    // Any status but 200 leads to the second address, whose status and body then replace the first
    // ones. Only this second fetch is reported to ConnectionMaintainer.
    if (status != QVAPI_HTTP_OK) {
        const QByteArray fallback
            = QByteArray("https://") + corvane::updateServerHost().toLatin1() + "/software/uploader/update.php";
        const ConnectionMaintainer::Stamp started = ConnectionMaintainer::stamp();
        status = fetch(fallback, &body);
        // Translates an HTTP status into the library's codes: 0 means nobody answered, while a
        // 404, for example, is still an answer and becomes QVAPI_OK.
        reportApiResult(status == 0 ? QVAPI_NO_CONNECTION : QVAPI_OK, started);
    }
    if (handler())
        handler()->sendUpdateXmlResponse(queueName, id, int(status), body);
}

QByteArray myFilesUrl(const QByteArray& sessionToken)
{
    return QByteArray("https://") + corvane::uploadServerHost().toLatin1() + "/api/user/myfiles.php?"
        + "session_token=" + percentEncode(sessionToken) + "&content_filter=folders" + "&recursive=no" + "&version=2";
}

QByteArray folderContentUrl(const QByteArray& sessionToken, const QString& folderKey, int chunk)
{
    QByteArray url = QByteArray("https://") + corvane::uploadServerHost().toLatin1() + "/api/folder/get_content.php?"
        + "session_token=" + percentEncode(sessionToken);
    // The top folder is asked for by leaving folder_key out. That happens for an empty key and for
    // any key containing "myfiles"; a key of abc adds "&folder_key=abc".
    if (!folderKey.isEmpty() && !folderKey.contains(QLatin1String("myfiles")))
        url += "&folder_key=" + queryValue(folderKey);
    url += "&content_type=folders";
    url += "&version=2";
    url += "&chunk=" + QByteArray::number(chunk);
    return url;
}

QByteArray fileLinksUrl(const QString& quickKeys)
{
    // Several keys travel comma-joined; everything else is encoded.
    QByteArray encoded;
    const QStringList keys = quickKeys.split(QLatin1Char(','));
    // Encoding the whole list at once would turn its commas into %2C. Split first, "a b,c" becomes
    // "a%20b,c", and an empty part keeps its place between the commas.
    for (int i = 0; i < keys.size(); ++i) {
        if (i > 0)
            encoded += ',';
        encoded += queryValue(keys.at(i));
    }
    return QByteArray("http://") + corvane::uploadServerHost().toLatin1() + "/api/file/get_links.php?"
        + "quick_key=" + encoded;
}

void doMyFilesXmlRequest(QByteArray queueName, QByteArray id)
{
    QByteArray body;
    // The status is passed on as it is, so a failed fetch reaches the client as 0 or an HTTP
    // error, and ConnectionMaintainer is not told.
    const long status = fetch(myFilesUrl(currentToken()), &body);
    if (handler())
        handler()->sendMyFilesXmlResponse(queueName, id, int(status), body);
}

// The attempt number travels with the request, so the repeats end when it reaches
// RequestHandler::FolderListingAttempts; after that a status of 0 is sent to the client like any
// other result.
void doFolderListInfoXmlRequest(QByteArray queueName, QByteArray id, QString folderKey, int chunk, int attempt)
{
    QByteArray body;
    const ConnectionMaintainer::Stamp started = ConnectionMaintainer::stamp();
    const long status = fetch(folderContentUrl(currentToken(), folderKey, chunk), &body);
    RequestHandler* h = handler();
    if (!h)
        return;
    ConnectionMaintainer* connection = ConnectionMaintainer::instance();
    if (status == 0 && connection && attempt < RequestHandler::FolderListingAttempts) {
        // The service went away during the request: someone waits for this
        // listing, so it is asked again once the service is back rather than
        // failed now. The outcome goes first, so the hand-over below finds
        // the failure shown.
        connection->reportUnanswered(started);
        // The handler's method runs in the handler's own thread, not in this one. The lambda
        // captures copies, since this function returns at once and sends no reply itself.
        corvane::runInThreadOf(h, [h, queueName, id, folderKey, chunk, attempt] {
            h->askFolderListingWhenAnswered(queueName, id, folderKey, chunk, attempt + 1);
        });
        return;
    }
    // Other statuses are sent to the client without a report to the maintainer.
    if (connection && status == QVAPI_HTTP_OK)
        connection->reportAnswered(started);
    h->sendFolderListInfoXmlResponse(queueName, id, int(status), body);
}

void doFileLinksXmlRequest(QByteArray queueName, QByteArray id, QString quickKeys)
{
    QByteArray body;
    const long status = fetch(fileLinksUrl(quickKeys), &body);
    if (handler())
        handler()->sendFileLinksXmlResponse(queueName, id, int(status), body);
}

void doCreateAccountRequest(QByteArray queueName, QByteArray id, QString email, QString password, QString displayName,
                            QString firstName, QString lastName)
{
    char* error = nullptr;
    // The temporary byte arrays live until the end of this full expression, so their pointers are
    // valid during the call. Splitting the pointers off into variables of their own would leave
    // them dangling.
    const int result = QuovraAPI::create_account("10", email.toUtf8().constData(), password.toUtf8().constData(),
                                                 displayName.toUtf8().constData(), firstName.toUtf8().constData(),
                                                 lastName.toUtf8().constData(), &error);
    const QString errorText = takeUtf8(error);
    if (handler())
        handler()->sendCreateAccountResponse(queueName, id, result, errorText);
}

void doHttpUrlRequest(QByteArray queueName, QByteArray id, QByteArray url, QByteArray extra)
{
    char* out = nullptr;
    long length = 0;
    const ConnectionMaintainer::Stamp started = ConnectionMaintainer::stamp();
    // With no extra data the library gets a null pointer and a length of 0.
    const long status = QuovraAPI::get_response_from_url(url.constData(), extra.isEmpty() ? nullptr : extra.constData(),
                                                         extra.size(), &out, &length, 0);
    QByteArray body;
    if (out) {
        // Uses the length instead of stopping at a zero byte as fetch() does, so binary content
        // arrives whole. qMax() keeps a negative length from reaching the constructor.
        body = QByteArray(out, int(qMax(0L, length)));
        QuovraAPI::api_free(out);
    }
    ConnectionMaintainer* connection = ConnectionMaintainer::instance();
    if (connection && status == QVAPI_HTTP_OK)
        connection->reportAnswered(started);
    else if (connection && status == 0)
        // The URL may be anyone's: bit 4 now, and the service's own probe
        // decides soon, so a dead foreign host does not leave it set for good.
        connection->reportUnanswered(started);
    if (handler())
        handler()->sendHttpUrlResponse(queueName, id, qint64(status), body);
}

// Each output pointer may be null, and its target is written only when the library returned that
// text, so otherwise the caller's value stays. The connection outcome is left to the caller to
// report, unlike in apiUpdateFolder().
int apiCreateFolder(QString folderName, QByteArray parentKey, QByteArray* folderKey, QByteArray* uploadKey,
                    QString* errorText)
{
    const QByteArray token = currentToken();
    // A dropped folder keeps the bytes of its name even when they are not UTF-8.
    const QByteArray name = corvane::NativePath::toNative(folderName);
    char* newKey = nullptr;
    char* newUploadKey = nullptr;
    char* error = nullptr;
    const int result = QuovraAPI::create_folder(token.constData(), name.constData(),
                                                parentKey.isEmpty() ? nullptr : parentKey.constData(), &newKey,
                                                &newUploadKey, &error);
    if (newKey && folderKey)
        *folderKey = QByteArray(newKey);
    if (newUploadKey && uploadKey)
        *uploadKey = QByteArray(newUploadKey);
    if (error && errorText)
        *errorText = QString::fromUtf8(error);
    // Frees the originals after the copies above were made; each one may be null.
    takeBytes(newKey);
    takeBytes(newUploadKey);
    takeBytes(error);
    return result;
}

// Changes just the fields present in the map and returns -1 without calling the service when the
// session is not valid.
int apiUpdateFolder(QByteArray folderKey, QMap<QString, QString> fields, QString* errorText)
{
    if (!sessionValid())
        return -1;
    const QByteArray token = currentToken();
    // Gives null for a field the map lacks, and a pointer to an empty text for one that is present
    // but empty, so the library can tell the two apart. The pointer leads into storage, which
    // therefore has to stay alive and unchanged until the call is over.
    auto field = [&fields](const char* key, QByteArray* storage) -> const char* {
        const QString name = QString::fromLatin1(key);
        if (!fields.contains(name))
            return nullptr;
        *storage = fields.value(name).toUtf8();
        return storage->constData();
    };
    QByteArray folderName, description, tags, noteSubject, noteDescription;
    const char* folderNameText = field("foldername", &folderName);
    const char* descriptionText = field("description", &description);
    const char* tagsText = field("tags", &tags);
    const char* noteSubjectText = field("note_subject", &noteSubject);
    const char* noteDescriptionText = field("note_description", &noteDescription);

    const QString privacyText = fields.value(QStringLiteral("privacy"));
    // Sent as -1 for public, 1 for private and 0 for anything else, including a missing field.
    int privacy = 0;
    if (privacyText == QLatin1String("public"))
        privacy = -1;
    else if (privacyText == QLatin1String("private"))
        privacy = 1;
    // The presence of privacy_recursive is what counts, not its value, and it is ignored when no
    // privacy was chosen.
    const int recursive = (privacy != 0 && fields.contains(QStringLiteral("privacy_recursive"))) ? 1 : 0;

    char* error = nullptr;
    const ConnectionMaintainer::Stamp started = ConnectionMaintainer::stamp();
    const int result
        = QuovraAPI::update_folder(token.constData(), folderKey.constData(), folderNameText, descriptionText, tagsText,
                                   noteSubjectText, noteDescriptionText, privacy, recursive, &error);
    reportApiResult(result, started);
    if (error && errorText)
        *errorText = QString::fromUtf8(error);
    takeBytes(error);
    return result;
}

s_FolderInfo_t apiGetFolderInfo(QByteArray sessionToken, QByteArray folderKey, int* resultOut)
{
    s_FolderInfo_t info;
    char* text1 = nullptr;
    char* text2 = nullptr;
    long long number1 = -1;
    long long number2 = -1;
    char* further = nullptr;
    const int result = QuovraAPI::get_folder_info(sessionToken.constData(), folderKey.constData(), &text1, &text2,
                                                  &number1, &number2, &further);
    if (resultOut)
        *resultOut = result;
    if (result == 0) {
        info.number1 = number2;
        info.number2 = number1;
    }
    // The texts are taken over even when the result is not 0, so whatever the library allocated
    // gets freed.
    if (text1)
        info.text1 = takeBytes(text1);
    if (text2)
        info.text2 = takeBytes(text2);
    // Not part of the returned record, so it is only released.
    takeBytes(further);
    return info;
}

// Renews a token unless the same one was renewed within the last 330000 ms. After a renewal at
// time 0, a call at 330000 is skipped and one at 330001 goes out. A negative nowMs selects the
// internal clock; any other value is used as the present time and should come from one steady time
// base.
void apiRenewSessionToken(QByteArray sessionToken, qint64 nowMs)
{
    // Renewals are remembered on the monotonic clock, so a change of the
    // wall clock neither blocks renewals nor lets them run unthrottled.
    static QMutex mutex;
    static QHash<QByteArray, qint64> renewed;
    static QElapsedTimer clock;
    constexpr qint64 MinIntervalMs = 330000;

    // Held across the library call too, so two threads cannot renew the same token at once; the
    // second waits and then finds it remembered.
    QMutexLocker lock(&mutex);
    if (!clock.isValid())
        clock.start();
    const qint64 now = nowMs >= 0 ? nowMs : clock.elapsed();
    // Drops expired entries for every token, not just this one, so tokens no longer in use do not
    // pile up. erase() returns the next position, so the iterator moves on only in the other
    // branch.
    for (auto it = renewed.begin(); it != renewed.end();) {
        if (now - it.value() > MinIntervalMs)
            it = renewed.erase(it);
        else
            ++it;
    }
    if (renewed.contains(sessionToken))
        return;
    // Only a success is remembered. After a failure the next call may try again immediately.
    if (QuovraAPI::renew_session_token(sessionToken.constData()) == 0)
        renewed.insert(sessionToken, now);
}

} // namespace Draxle
