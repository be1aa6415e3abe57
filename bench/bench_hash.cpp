// Hashing speed: the daemon's file hasher (SHA-256 through corvane::Hasher on
// the hasher's worker, 4096-byte reads) against `openssl dgst -sha256` on the
// same file, in one run. Prints both rates and their ratio (goal: >= 0.9).
//
//   bench_hash [MiB]      (default 1024)
#include "benchutil.h"

#include "draxle/Server/filehasher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<Draxle::upload_error_t>("Draxle::upload_error_t");
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath("hash.bin");
    if (!bench::writeNoiseFile(path, mib << 20, 0x2545f4914f6cdd1dULL)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    // Warm the page cache for both contestants alike.
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QByteArray buf(1 << 20, '\0');
        while (f.read(buf.data(), buf.size()) > 0) { }
    }

    Draxle::FileHasher hasher;
    QByteArray ours;
    QEventLoop loop;
    QObject::connect(&hasher, &Draxle::FileHasher::fileHashed, &loop, [&](QByteArray, QString, QByteArray hash) {
        ours = hash;
        loop.quit();
    });
    QObject::connect(&hasher, &Draxle::FileHasher::fileHashingError, &loop,
                     [&](QByteArray, QString, Draxle::upload_error_t) { loop.quit(); });
    QElapsedTimer t;
    t.start();
    hasher.hashFile("benchbat", path);
    loop.exec();
    const double oursSec = t.nsecsElapsed() / 1e9;

    QProcess openssl;
    t.restart();
    openssl.start("openssl", { "dgst", "-sha256", "-r", path });
    openssl.waitForFinished(-1);
    const double sslSec = t.nsecsElapsed() / 1e9;
    const QByteArray theirs = openssl.readAllStandardOutput().left(64);

    const double mb = double(mib);
    std::printf("bench_hash: %lld MiB\n", static_cast<long long>(mib));
    std::printf("  daemon hasher : %8.3f s  %8.1f MiB/s\n", oursSec, mb / oursSec);
    std::printf("  openssl dgst  : %8.3f s  %8.1f MiB/s\n", sslSec, mb / sslSec);
    std::printf("  ratio (daemon/openssl speed): %.3f (goal >= 0.9)%s\n", sslSec / oursSec,
                ours == theirs ? "" : "  DIGESTS DIFFER");
    return ours == theirs ? 0 : 1;
}
