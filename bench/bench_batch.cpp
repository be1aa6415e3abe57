// Uploads through a real qv_draxle over IPC to the reference service on
// loopback, in one run:
//  1. one large file, unthrottled: the daemon's content transfer against the
//     curl command posting the same file to the same service (goal >= 0.9);
//  2. batches of small files: files per second end to end, and the daemon's
//     resident and peak memory after each batch, which must stay flat as
//     batches come and go (1,000-file batches three times, then 10,000);
//     the first 1,000 files are also posted by one curl command, one upload
//     request each (the service closes an upload's connection after its
//     reply), as the peer of the daemon's rate (goal >= 0.6). The daemon
//     makes three requests per file: the hash check and the confirmation go
//     over the library's kept connections, the content over a new one.
//
//   bench_batch [MiB] [small files]      (defaults 1024 and 10000)
#include "benchutil.h"
#include "draxleclient.h"
#include "draxleprocess.h"
#include "refservice.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/protocol.h"
#include "corvane/settings/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace P = Draxle::Protocol;

namespace {

const char kEmail[] = "batchbench@example.com";
const char kPassword[] = "bench-Pass1";

// VmRSS and VmHWM of a process, in KiB.
QPair<qint64, qint64> memoryOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    qint64 rss = -1, hwm = -1;
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).trimmed().split(' ').value(0).toLongLong();
            else if (line.startsWith("VmHWM:"))
                hwm = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return qMakePair(rss, hwm);
}

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const int small = argc > 2 ? QByteArray(argv[2]).toInt() : 10000;

    RefService service;
    if (!service.start()) {
        std::fprintf(stderr, "reference service: %s\n", qPrintable(service.lastError()));
        return 1;
    }
    service.applyToThisProcess();
    service.seedAccount(kEmail, kPassword, true, qint64(20) << 30);
    service.knob("hash_miss", "1");
    DraxleProcess::seedSettings(kEmail, kPassword);
    corvane::registry reg;
    reg.set_runonce();
    reg.set_ssl("0");
    DraxleProcess daemon;
    daemon.setEnvironment(service.env());
    if (!daemon.start()) {
        std::fprintf(stderr, "qv_draxle did not start\n");
        return 1;
    }
    DraxleClient client;
    corvane::Communication* channel = client.channel();

    QMap<QByteArray, P::BatchUploadComplete> completed;
    qint64 firstProgressNs = -1, transferDoneNs = -1;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(
        channel, &corvane::Communication::receivedMessage, &app,
        [&](corvane::message_type_t type, QByteArray, corvane::receivers_t, QByteArray, QByteArray payload) {
            if (type == corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE) {
                P::BatchUploadComplete c;
                if (P::decode(payload, c))
                    completed.insert(c.batchId, c);
            } else if (type == corvane::MESSAGE_TYPE_FILE_UPLOAD_PROGRESS && firstProgressNs < 0) {
                firstProgressNs = clock.nsecsElapsed();
            } else if (type == corvane::MESSAGE_TYPE_FILE_UPLOAD_COMPLETE) {
                transferDoneNs = clock.nsecsElapsed();
            }
            client.clear();
        });
    client.request(
        corvane::MESSAGE_TYPE_REGISTER_ALERTS,
        P::encode(P::RegisterAlerts { Draxle::ALERT_TYPE_BATCH_STATUS | Draxle::ALERT_TYPE_FILE_UPLOAD_DATA }));

    QTemporaryDir dir;
    int status = 0;

    // 1. One large file.
    if (mib > 0) {
        const QString big = dir.filePath("big.bin");
        bench::writeNoiseFile(big, mib << 20, 7 * 0x9e3779b97f4a7c15ULL + 1);
        const qint64 start = clock.nsecsElapsed();
        client.request(corvane::MESSAGE_TYPE_BATCH_UPLOAD,
                       P::encode(P::BatchUpload { big, "bigbatch", 1, QByteArray() }));
        if (!runUntil([&] { return completed.contains("bigbatch"); }, 900000)) {
            std::fprintf(stderr, "large upload did not complete\n");
            return 1;
        }
        const double endToEnd = (clock.nsecsElapsed() - start) / 1e9;
        const double transfer = (transferDoneNs - firstProgressNs) / 1e9;
        const QString token = service.sessionToken(kEmail, kPassword);
        const double curl = bench::curlUpload(token, service.baseUrl(), big, mib << 20, QStringLiteral("curl.bin"));
        std::printf("bench_batch: one file of %lld MiB\n", static_cast<long long>(mib));
        std::printf("  daemon transfer : %8.2f s  %8.1f MiB/s  (end to end with hashing and verification %.2f s)\n",
                    transfer, double(mib) / transfer, endToEnd);
        std::printf("  curl            : %8.2f s  %8.1f MiB/s\n", curl, double(mib) / curl);
        std::printf("  ratio (daemon/curl speed): %.3f (goal >= 0.9)\n", curl / transfer);
        if (completed.value("bigbatch").totalFilesUploaded != 1) {
            std::printf("  the large file did not upload (failed %d)\n", completed.value("bigbatch").totalFilesFailed);
            status = 1;
        }
        QFile::remove(big);
    }

    // 2. Batches of small files.
    QList<int> sizes { 1000, 1000, 1000 };
    if (small > 0)
        sizes.append(small);
    int serial = 0;
    quint64 seed = 100;
    std::printf("bench_batch: batches of small files (daemon pid %lld)\n", static_cast<long long>(daemon.pid()));
    const auto before = memoryOf(daemon.pid());
    std::printf("  before         : rss %7lld KiB, peak %7lld KiB\n", static_cast<long long>(before.first),
                static_cast<long long>(before.second));
    for (int count : sizes) {
        const QString sub = dir.filePath(QString("small%1").arg(++serial));
        QDir().mkpath(sub);
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString p = sub + QString("/f%1.txt").arg(i);
            bench::writeNoiseFile(p, 200 + (i % 500), ++seed * 0x9e3779b97f4a7c15ULL + 1);
            paths.append(p);
        }
        const QByteArray id = QByteArray("small") + QByteArray::number(serial).rightJustified(3, '0');
        QElapsedTimer t;
        t.start();
        const qint64 startNs = clock.nsecsElapsed();
        firstProgressNs = -1;
        for (const QString& p : paths)
            client.request(corvane::MESSAGE_TYPE_BATCH_UPLOAD,
                           P::encode(P::BatchUpload { p, id, count, QByteArray() }));
        const qint64 handedOverNs = clock.nsecsElapsed();
        if (!runUntil([&] { return completed.contains(id); }, 3600000)) {
            std::fprintf(stderr, "batch %s did not complete\n", id.constData());
            return 1;
        }
        const double seconds = t.nsecsElapsed() / 1e9;
        const auto mem = memoryOf(daemon.pid());
        const P::BatchUploadComplete c = completed.value(id);
        std::printf("  %6d files   : %7.1f files/s (%.1f s), uploaded %d failed %d; rss %7lld KiB, peak %7lld KiB\n",
                    count, count / seconds, seconds, c.totalFilesUploaded, c.totalFilesFailed,
                    static_cast<long long>(mem.first), static_cast<long long>(mem.second));
        // Where the time goes: handing the requests over, admission and
        // hashing until the first transfer, the transfers one after the other,
        // and the confirmations after the last one.
        const qint64 endNs = clock.nsecsElapsed();
        std::printf(
            "                   requests handed over %.2f s, first transfer at %.2f s, transfers %.2f ms per file,"
            " last confirmed %.2f s after the last transfer\n",
            (handedOverNs - startNs) / 1e9, (firstProgressNs - startNs) / 1e9,
            (transferDoneNs - firstProgressNs) / 1e6 / count, (endNs - transferDoneNs) / 1e9);
        if (c.totalFilesUploaded != count)
            status = 1;
        completed.remove(id);
        if (serial == 1) {
            const QString token = service.sessionToken(kEmail, kPassword);
            const double curl = bench::curlUploadMany(token, service.baseUrl(), paths, dir.filePath("curl.cfg"));
            if (curl > 0) {
                std::printf("  %6d files   : %7.1f files/s (%.1f s) by curl, one upload request each\n",
                            count, count / curl, curl);
                std::printf("  ratio (daemon/curl files per second): %.3f (goal >= 0.6)\n", curl / seconds);
            } else {
                status = 1;
            }
        }
    }
    daemon.stop();
    return status;
}
