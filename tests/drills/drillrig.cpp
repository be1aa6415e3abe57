/*
 * Builds and tears down the setting a drill runs in, and measures what came of it. start() goes
 * strictly in order: temporary folder, service, account, settings, daemon, then the client's alert
 * registration; a failed step returns at once with m_error set. A drill then makes files, hands
 * their paths to the daemon through the client and waits for the completion alert. The verdict
 * comes from the service's own state and not from what the daemon reports, so a false success
 * alert is still caught.
 */
#include "drillrig.h"

#include "corvane/ipc/communication.h"
#include "corvane/settings/registry.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace P = Draxle::Protocol;

// The seeded account, the daemon's settings and the session token in createFolder() all use this
// pair, so the three must keep agreeing.
const QString DrillRig::Email = QStringLiteral("drill@example.com");
const QString DrillRig::Password = QStringLiteral("drill-Pass-1");

bool DrillRig::start(const Options& options)
{
    // The comma operator stores the message and then yields false, so each early return leaves
    // lastError() filled.
    if (!files.isValid())
        return m_error = QStringLiteral("no temporary folder"), false;
    if (!service.start())
        return m_error = service.lastError(), false;
    service.applyToThisProcess();
    if (!service.seedAccount(Email, Password, options.pro, options.maxUpload))
        return m_error = QStringLiteral("cannot seed the account: ") + service.lastError(), false;
    // Settings have to be written before the daemon is launched below, so that they are already
    // there when it starts.
    DraxleProcess::seedSettings(Email, Password);
    corvane::registry reg;
    reg.set_runonce();
    reg.set_ssl("0");
    daemon = std::make_unique<DraxleProcess>();
    daemon->setEnvironment(service.env());
    if (!daemon->start())
        return m_error = QStringLiteral("daemon did not start: ") + QString::fromLocal8Bit(daemon->standardError()),
               false;
    client = std::make_unique<DraxleClient>();
    // An empty id means the request could not be sent. The daemon's answer is not checked here.
    if (client->request(corvane::MESSAGE_TYPE_REGISTER_ALERTS, P::encode(P::RegisterAlerts { options.alertMask }))
            .isEmpty())
        return m_error = QStringLiteral("alert registration not sent"), false;
    // Messages that arrive during registration are dropped, so a drill starts with an empty inbox.
    client->settle(300);
    client->clear();
    return true;
}

void DrillRig::stop()
{
    if (daemon)
        daemon->stop();
    // Dropping the pointer makes a second stop() harmless and makes daemonRssKiB() return 0 from
    // here on. The service and the client stay up.
    daemon.reset();
}

QString DrillRig::makeFile(const QString& relativePath, qint64 size, int seed)
{
    const QString path = files.filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    QByteArray data(int(size), Qt::Uninitialized);
    // Unsigned arithmetic wraps, which the generator relies on. The multiplier is odd, so two
    // seeds with the same size never start from the same state.
    quint32 x = quint32(seed) * 2654435761u + quint32(size) + 1u;
    for (int i = 0; i < data.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly. Seed 0
        // and size 20 start at x = 21, which becomes 1048859248, so the first byte is 62.
        data[i] = char(x >> 24);
    }
    // A short write gives the same empty string as a failed open; callers need only test
    // isEmpty().
    return f.write(data) == data.size() ? path : QString();
}

QString DrillRig::createFolder(const QString& name)
{
    const QString token = service.sessionToken(Email, Password);
    const RefService::Reply r = service.callLib(QStringLiteral("create_folder"),
                                                { { QStringLiteral("session_token"), token },
                                                  { QStringLiteral("name"), name },
                                                  { QStringLiteral("parent_key"), QString() } });
    return r.result() == 0 ? r.fields().value(QStringLiteral("folder_key")) : QString();
}

bool DrillRig::sendBatch(const QByteArray& batchId, const QStringList& paths, const QByteArray& folderKey)
{
    for (const QString& p : paths) {
        // Each request repeats the size of the whole batch: three paths make three requests that
        // all say 3. A failed send stops the loop, but the requests before it are already out.
        if (client
                ->request(corvane::MESSAGE_TYPE_BATCH_UPLOAD,
                          P::encode(P::BatchUpload { p, batchId, qint32(paths.size()), folderKey }))
                .isEmpty())
            return false;
    }
    return true;
}

bool DrillRig::waitComplete(const QByteArray& batchId, P::BatchUploadComplete* out, int timeoutMs)
{
    // One deadline covers all rounds, so completions of other batches cannot prolong the wait.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        DraxleClient::Message m;
        // The time can run out between the loop test and this call, hence the floor of 1 ms.
        if (!client->waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, &m,
                             int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        // Decoding writes into *out even for another batch, so its content counts only after true
        // is returned.
        if (P::decode(m.payload, *out) && out->batchId == batchId)
            return true;
    }
    return false;
}

bool DrillRig::daemonAnswersPing(int timeoutMs)
{
    corvane::Communication* ep = corvane::Communication::instance(corvane::LISTENER_ANONYMOUS);
    return ep->ping(corvane::LISTENER_DRAXLE, corvane::Communication::createRandomId(8), true, timeoutMs);
}

qint64 DrillRig::daemonRssKiB() const
{
    if (!daemon)
        return 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(daemon->pid()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // "VmRSS:" is six characters long; from "VmRSS:   5120 kB" the rest trims to "5120 kB" and
        // the first word gives 5120.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

QByteArray DrillRig::sha256Hex(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

QString DrillRig::checkArrivedOnce(const QString& folderKey, const QMap<QString, QString>& expected) const
{
    const ServiceState state(service.state());
    QMap<QString, QList<ServiceState::File>> byName;
    // Grouping by name keeps duplicates visible as a list longer than one.
    for (const ServiceState::File& f : state.filesIn(folderKey))
        byName[f.name] << f;
    QStringList problems;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // take() also removes the name, so whatever is left in byName afterwards was not expected.
        // With a and b expected but a, a and c stored, the result is "a stored 2 times; b stored 0
        // times; unexpected c (1 times)".
        const QList<ServiceState::File> stored = byName.take(it.key());
        if (stored.size() != 1) {
            problems << QStringLiteral("%1 stored %2 times").arg(it.key()).arg(stored.size());
            continue;
        }
        const QFileInfo local(it.value());
        if (stored.first().size != local.size())
            problems << QStringLiteral("%1 stored with %2 bytes, has %3")
                            .arg(it.key())
                            .arg(stored.first().size)
                            .arg(local.size());
        else if (stored.first().sha256.toLatin1() != sha256Hex(it.value()))
            problems << QStringLiteral("%1 stored with other content").arg(it.key());
    }
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        problems << QStringLiteral("unexpected %1 (%2 times)").arg(it.key()).arg(it.value().size());
    if (problems.size() > 20)
        problems = problems.mid(0, 20) << QStringLiteral("... and more");
    return problems.join(QStringLiteral("; "));
}

QMap<QString, int> DrillRig::resultsByName(const P::BatchUploadComplete& c)
{
    QMap<QString, int> results;
    // Files with the same name in different folders share one key, and the last one wins.
    for (const Draxle::FileUploadData& f : c.uploadDataList)
        results.insert(f.filePath.section(QLatin1Char('/'), -1), int(f.uploadError));
    return results;
}

QString DrillRig::diagnosis()
{
    QStringList alerts;
    // Client and daemon may both be missing after a failed start, so each is tested before use.
    if (client) {
        for (const DraxleClient::Message& m : client->inbox())
            alerts << QString::number(int(m.type));
    }
    QStringList requests;
    for (const RefService::LogEntry& e : service.requestLog())
        requests << e.method + QLatin1Char(' ') + e.path + QLatin1Char(' ') + QString::number(e.status);
    // Only the newest entries are kept: of 100 requests, the first 40 go.
    if (requests.size() > 60)
        requests = requests.mid(requests.size() - 60);
    QString text = QStringLiteral("alerts seen: ") + alerts.join(QLatin1Char(','))
        + QStringLiteral("\nlast service requests: ") + requests.join(QStringLiteral("; "));
    if (daemon) {
        text += QStringLiteral("\ndaemon output: ") + QString::fromLocal8Bit(daemon->standardOutput().right(1500))
            + QString::fromLocal8Bit(daemon->standardError().right(1500));
    }
    return text;
}
