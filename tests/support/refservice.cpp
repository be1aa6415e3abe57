/*
 * Runs the reference service as a child process on a loopback port and talks to it with libcurl.
 * start() settles the data folder and port, launch() waits for the ready line in the output file,
 * and writeDeploymentFile() then points a copy of the deployment settings at that port. env() and
 * applyToThisProcess() pass the address, certificate and settings file on to other programs or to
 * the test itself. The control calls steer the service through paths under /_ctl/. Port, folder
 * and arguments are kept, so restart() brings the service back at the same address.
 */
#include "refservice.h"

#include "freeport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

#include <csignal>
#include <sys/prctl.h>

namespace {

// libcurl calls this once for each piece of a body, so the data is appended. It takes a return
// value other than the number of bytes passed as an error and ends the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

void initCurlOnce()
{
    // The global set-up should happen once per process, before the first handle; call_once also
    // holds when two threads make the first request together.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString binDir()
{
    const QByteArray dir = qgetenv("QV_BIN_DIR");
    return dir.isEmpty() ? QStringLiteral(".") : QString::fromLocal8Bit(dir);
}

QString percent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

// Reads the body as name=value lines. Only the first '=' splits, so "a=b=c" gives "b=c" for "a".
// Lines without a name are skipped, and of several lines with one name the first counts. Names are
// taken as they stand; only values are decoded.
QMap<QString, QString> RefService::Reply::fields() const
{
    QMap<QString, QString> out;
    for (const QByteArray& line : body.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QString name = QString::fromUtf8(line.left(eq));
        if (!out.contains(name))
            out.insert(name, decode(line.mid(eq + 1)));
    }
    return out;
}

RefService::RefService() = default;

RefService::~RefService()
{
    if (isRunning())
        stop();
}

QString RefService::decode(const QByteArray& value)
{
    // Plus signs must become spaces before the percent-decoding: "a+b%2Bc" then gives "a b+c",
    // while the other order would lose the encoded plus.
    QByteArray v = value;
    v.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(v));
}

bool RefService::start(const QString& dataDir, const QStringList& extraArgs)
{
    // The port and folder are about to be overwritten, so a service still running on the old ones
    // has to end first.
    if (isRunning())
        stop();
    if (dataDir.isEmpty()) {
        // Replacing the QTemporaryDir deletes the previous one with the data of the earlier run,
        // as reset() does below.
        m_tempDir = std::make_unique<QTemporaryDir>();
        if (!m_tempDir->isValid()) {
            m_lastError = QStringLiteral("cannot make a temporary folder");
            return false;
        }
        m_dataDir = m_tempDir->path() + QStringLiteral("/service");
    } else {
        m_tempDir.reset();
        m_dataDir = dataDir;
    }
    // Kept in a member because launch() reads it, so restart() passes the same arguments.
    m_extraArgs = extraArgs;
    // The port is free when picked; another program may still take it before the
    // service binds, so a failed start tries another one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A port of 0 uses up an attempt. Once the service runs there are no more attempts: the
        // result is then whether the deployment file could be written.
        m_port = freeLoopbackPort();
        if (m_port != 0 && launch())
            return writeDeploymentFile();
    }
    return false;
}

bool RefService::launch()
{
    QDir().mkpath(m_dataDir);
    m_process = std::make_unique<QProcess>();
    // A test that dies (a failed check under a sanitizer, a time-out) takes
    // the program with it instead of leaving it running.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    const QString outPath = m_dataDir + QStringLiteral("/service.out");
    // Truncated on each launch because the ready line is looked for in this file, and one left by
    // an earlier run on the same port would pass for this run's. The error file is appended to, so
    // messages from before a restart stay.
    m_process->setStandardOutputFile(outPath, QIODevice::Truncate);
    m_process->setStandardErrorFile(m_dataDir + QStringLiteral("/service.err"), QIODevice::Append);
    QStringList args { QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--data"), m_dataDir,
                       QStringLiteral("--test-mode") };
    args += m_extraArgs;
    m_process->start(binDir() + QStringLiteral("/qv_refservice"), args);
    if (!m_process->waitForStarted(10000)) {
        m_lastError = QStringLiteral("qv_refservice did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    const QByteArray ready = "listening on 127.0.0.1:" + QByteArray::number(m_port);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        QFile out(outPath);
        if (out.open(QIODevice::ReadOnly) && out.readAll().contains(ready))
            return true;
        // The 20 ms wait is also the pause between two looks at the output file, and it returns
        // early when the process ends.
        if (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(20)) {
            QFile err(m_dataDir + QStringLiteral("/service.err"));
            err.open(QIODevice::ReadOnly);
            // The error file grows over several launches, so its newest messages are in the last
            // 400 bytes.
            m_lastError = QStringLiteral("qv_refservice ended: ") + QString::fromLocal8Bit(err.readAll().right(400));
            m_process.reset();
            return false;
        }
    }
    m_lastError = QStringLiteral("qv_refservice did not become ready");
    // Drops the process object like the other failing paths, so after a false return isRunning()
    // is false and the next attempt starts afresh.
    kill();
    return false;
}

// True when there is no process object, or when the service ended normally with exit code 0.
// Having to use SIGKILL gives false. A service that had already ended by itself is judged by its
// exit status in the same way.
bool RefService::stop()
{
    if (!m_process)
        return true;
    resume(); // a frozen service would never see the SIGTERM
    bool clean = true;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(15000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
            clean = false;
        }
    }
    // The exit status has to be read before reset() destroys the object that holds it.
    clean = clean && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
    m_process.reset();
    return clean;
}

// No resume() is needed here, since SIGKILL also ends a frozen process. The port and data folder
// stay, so restart() can follow to test recovery from a crash.
void RefService::kill()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

// Comes back on the same port and data folder, so addresses handed out earlier still hold. The
// deployment file is not written again, so values set with setDeploymentValue() survive.
bool RefService::restart()
{
    stop();
    if (m_port == 0 || m_dataDir.isEmpty())
        return false;
    // The old socket may linger for a moment; the service binds with address reuse.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (launch())
            return true;
        QThread::msleep(100);
    }
    return false;
}

// A frozen service keeps its listening socket open, so clients tend to wait for an answer, where a
// stopped service would refuse the connection.
bool RefService::pause()
{
    return isRunning() && ::kill(pid_t(m_process->processId()), SIGSTOP) == 0;
}

bool RefService::resume()
{
    return isRunning() && ::kill(pid_t(m_process->processId()), SIGCONT) == 0;
}

bool RefService::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString RefService::baseUrl() const
{
    return QStringLiteral("http://") + hostPort();
}

QString RefService::tlsBaseUrl() const
{
    return QStringLiteral("https://") + hostPort();
}

QString RefService::hostPort() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(m_port);
}

QString RefService::certificatePath() const
{
    return m_dataDir + QStringLiteral("/cert.pem");
}

// Copies the deployment file from the program folder, which stays unchanged, and sends three host
// entries to this service. If the original cannot be read, the copy starts empty and ends up with
// just the [hosts] section.
bool RefService::writeDeploymentFile()
{
    m_deploymentFile = m_dataDir + QStringLiteral("/tandro-deployment.ini");
    QByteArray source;
    QFile original(binDir() + QStringLiteral("/tandro-deployment.ini"));
    if (original.open(QIODevice::ReadOnly))
        source = original.readAll();
    QSaveFile out(m_deploymentFile);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(source);
    if (!out.commit())
        return false;
    const QString host = hostPort();
    return setDeploymentValue(QStringLiteral("hosts"), QStringLiteral("production"), host)
        && setDeploymentValue(QStringLiteral("hosts"), QStringLiteral("development"), host)
        && setDeploymentValue(QStringLiteral("hosts"), QStringLiteral("test"), host);
}

// Edits the file line by line, so comments and other entries stay. An existing entry is replaced,
// a missing key goes to the end of its section, and a missing section is added at the end of the
// file. With "[hosts]", "test = a", a blank line and "[x]", a new key lands right after "test =
// a".
bool RefService::setDeploymentValue(const QString& section, const QString& key, const QString& value)
{
    QFile in(m_deploymentFile);
    QStringList lines;
    if (in.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
    in.close();
    // A final newline makes split() return an empty last element; if it stayed, each save would
    // add a blank line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QString header = QLatin1Char('[') + section + QLatin1Char(']');
    const QString entry = key + QStringLiteral(" = ") + value;
    int sectionLine = -1;
    int insertAt = -1;
    bool done = false;
    for (int i = 0; i < lines.size() && !done; ++i) {
        const QString t = lines.at(i).trimmed();
        if (t.startsWith(QLatin1Char('['))) {
            // The next header ends the wanted section. Its index is where a new entry may go, and
            // stopping here leaves the same key in later sections alone.
            if (sectionLine >= 0) {
                insertAt = i;
                break;
            }
            if (t == header)
                sectionLine = i;
            continue;
        }
        // The whole key must match, so "test" does not replace "testing = x", and entries
        // commented out with # are passed over. The check for '=' is needed because section()
        // returns the full text when there is no separator, so a bare word would match.
        if (sectionLine >= 0 && !t.startsWith(QLatin1Char('#')) && t.section(QLatin1Char('='), 0, 0).trimmed() == key
            && t.contains(QLatin1Char('='))) {
            lines[i] = entry;
            done = true;
        }
    }
    if (!done) {
        if (sectionLine < 0) {
            lines << QString() << header << entry;
        } else {
            // No header followed, so the section runs to the end of the file.
            if (insertAt < 0)
                insertAt = lines.size();
            // Keep blank lines that end the section after the new entry.
            while (insertAt - 1 > sectionLine && lines.at(insertAt - 1).trimmed().isEmpty())
                --insertAt;
            lines.insert(insertAt, entry);
        }
    }
    // QSaveFile puts the new content in place only on commit(), so a program reading meanwhile
    // finds the old file or the new one, not half of it.
    QSaveFile out(m_deploymentFile);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return out.commit();
}

// Adds to a copy of the given environment. The port is fixed by start(), so an environment taken
// before that does not lead to the running service.
QProcessEnvironment RefService::env(const QProcessEnvironment& base) const
{
    QProcessEnvironment e = base;
    e.insert(QStringLiteral("QVAPI_BASE"), baseUrl());
    e.insert(QStringLiteral("QVAPI_CAINFO"), certificatePath());
    e.insert(QStringLiteral("QV_DEPLOYMENT_FILE"), m_deploymentFile);
    return e;
}

// Sets the same three variables as env(), so a change to one list belongs in the other too.
void RefService::applyToThisProcess() const
{
    qputenv("QVAPI_BASE", baseUrl().toUtf8());
    qputenv("QVAPI_CAINFO", QFile::encodeName(certificatePath()));
    qputenv("QV_DEPLOYMENT_FILE", QFile::encodeName(m_deploymentFile));
}

namespace {

// Makes one blocking request on a fresh handle: GET when postBody is null, otherwise POST, even
// with an empty body. When the transfer fails, the status stays as Reply initialises it, though
// the body may already hold a part.
RefService::Reply perform(const QString& url, const QByteArray* postBody, const QString& caFile)
{
    initCurlOnce();
    RefService::Reply reply;
    CURL* curl = curl_easy_init();
    if (!curl)
        return reply;
    const QByteArray u = url.toUtf8();
    const QByteArray ca = QFile::encodeName(caFile);
    curl_easy_setopt(curl, CURLOPT_URL, u.constData());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // The "*" exempts every host from proxies, so a proxy set in the environment does not catch
    // requests meant for the loopback address.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    // Without a CA folder, an HTTPS answer is checked against the certificate file above alone.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    // Keeps libcurl from using signals for its time-outs, which does not go well with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    // Takes out the Expect header that libcurl may add to larger POSTs, which can hold the body
    // back while it waits for a go-ahead.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy this buffer, so the caller's body must live until the transfer is
        // over. With the size given, a zero byte does not end the body early.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    }
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // The handle only points to this list, so it is freed after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

} // namespace

RefService::Reply RefService::get(const QString& pathAndQuery, bool tls) const
{
    return perform((tls ? tlsBaseUrl() : baseUrl()) + pathAndQuery, nullptr, certificatePath());
}

RefService::Reply RefService::post(const QString& pathAndQuery, const QByteArray& body, bool tls) const
{
    return perform((tls ? tlsBaseUrl() : baseUrl()) + pathAndQuery, &body, certificatePath());
}

// Posts the fields as a form, in key order because QMap iterates that way. Names and values are
// encoded, so "1&2" under "b" and "x" under "a" become "a=x&b=1%262" and the '&' inside the value
// splits nothing.
RefService::Reply RefService::callLib(const QString& function, const QMap<QString, QString>& fields, bool tls) const
{
    QStringList parts;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        parts << percent(it.key()) + QLatin1Char('=') + percent(it.value());
    return post(QStringLiteral("/api/lib/") + function, parts.join(QLatin1Char('&')).toUtf8(), tls);
}

// The query goes in as it stands, so callers encode their own values, as knob() does.
RefService::Reply RefService::control(const QString& name, const QString& query) const
{
    QString path = QStringLiteral("/_ctl/") + name;
    if (!query.isEmpty())
        path += QLatin1Char('?') + query;
    return post(path, QByteArray());
}

// A result of -1 means the call failed, which keeps it apart from a count of 0.
int RefService::delayedCount(const QString& path) const
{
    const Reply reply = control(QStringLiteral("delayed"), QStringLiteral("path=") + percent(path));
    return reply.status == 200 ? reply.body.trimmed().toInt() : -1;
}

bool RefService::knob(const QString& name, const QString& value) const
{
    return control(QStringLiteral("knob"), percent(name) + QLatin1Char('=') + percent(value)).status == 200;
}

bool RefService::seedAccount(const QString& email, const QString& password, bool pro, qint64 maxUpload,
                             const QString& display) const
{
    const QString query = QStringLiteral("email=") + percent(email) + QStringLiteral("&password=") + percent(password)
        + QStringLiteral("&pro=") + (pro ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral("&max_upload=")
        + QString::number(maxUpload) + QStringLiteral("&display=") + percent(display);
    return control(QStringLiteral("account"), query).status == 200;
}

QString RefService::sessionToken(const QString& email, const QString& password) const
{
    // Any 40-character key is accepted unless the service runs with --app-key.
    const QString appKey = QStringLiteral("0123456789abcdefghij0123456789abcdefghij");
    const Reply r = callLib(QStringLiteral("get_session_token"),
                            { { QStringLiteral("email"), email },
                              { QStringLiteral("password"), password },
                              { QStringLiteral("application_id"), QStringLiteral("10") },
                              { QStringLiteral("application_key"), appKey } });
    // Both the HTTP status and the result inside the reply must show success; otherwise the token
    // is a null string.
    return r.status == 200 && r.result() == 0 ? r.fields().value(QStringLiteral("session_token")) : QString();
}

// Fetches the whole log on each call, so a caller can poll it. The path must match exactly, and
// clearRequestLog() makes earlier answers count no longer.
bool RefService::hasAnswered(const QString& path, int status) const
{
    for (const LogEntry& e : requestLog())
        if (e.path == path && e.status == status)
            return true;
    return false;
}

// Each line is one request, made of name=value pairs joined by '&'. Unlike in decode(), a plus
// sign stays a plus. A failed fetch returns an empty list, which looks the same as an empty log.
QList<RefService::LogEntry> RefService::requestLog() const
{
    QList<LogEntry> entries;
    const Reply r = get(QStringLiteral("/_ctl/log"));
    if (r.status != 200)
        return entries;
    for (const QByteArray& line : r.body.split('\n')) {
        if (line.isEmpty())
            continue;
        LogEntry e;
        for (const QByteArray& pair : line.split('&')) {
            // Pairs are split before they are decoded, so an encoded '&' or '=' inside a value
            // stays part of it.
            const int eq = pair.indexOf('=');
            if (eq <= 0)
                continue;
            const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq)));
            // The raw bytes are kept for the body, because reading them as UTF-8 would change
            // those that are not valid text.
            const QByteArray raw = QByteArray::fromPercentEncoding(pair.mid(eq + 1));
            const QString value = QString::fromUtf8(raw);
            if (name == QLatin1String("method"))
                e.method = value;
            else if (name == QLatin1String("path"))
                e.path = value;
            else if (name == QLatin1String("query"))
                e.query = value;
            else if (name == QLatin1String("tls"))
                e.tls = value == QLatin1String("1");
            else if (name == QLatin1String("status"))
                e.status = value.toLong();
            else if (name == QLatin1String("content_length"))
                e.contentLength = value.toLongLong();
            else if (name == QLatin1String("body"))
                e.body = raw;
            else if (name.startsWith(QLatin1String("x-")))
                e.xHeaders.insert(name, value);
        }
        entries << e;
    }
    return entries;
}

bool RefService::clearRequestLog() const
{
    return control(QStringLiteral("clear_log")).status == 200;
}

QString RefService::state() const
{
    const Reply r = get(QStringLiteral("/_ctl/state"));
    // A null string means that the request failed.
    return r.status == 200 ? QString::fromUtf8(r.body) : QString();
}
