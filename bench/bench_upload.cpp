// Upload throughput of the service library's raw connections against the curl
// command (streaming the file with -T, as --data-binary would hold it in memory), both posting the same file to the same reference service on
// loopback in one run. Prints both rates and their ratio (goal: >= 0.8).
//
//   qv_bench_upload [MiB]      (default 1024)
#include "benchutil.h"

#include "quovra-api/quovra_api_connect.h"
#include "refservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Times the same upload through the send_file_* calls and through curl, and turns the ratio of the
// two speeds into the exit code. The library side builds its HTTP request by hand over a raw
// connection: address from the library, head, file body, then the reply, which the library also
// parses. Service, account, session token and noise file have to be ready before the first round.
// It returns 0 when the goal is met, 1 when it is missed and 2 when setup or an upload fails.
const char kEmail[] = "bench@example.test";
const char kPassword[] = "bench-password";
const char kAppKey[] = "abcdefghij0123456789abcdefghij0123456789";

// A single write may take only part of the data, so it continues from the offset reached. The
// result is len on success or the negative code of the failed write; callers compare it with the
// length they passed.
int writeAll(qv_conn* conn, const char* data, int len)
{
    int off = 0;
    while (off < len) {
        const int n = send_file_write(conn, data + off, len - off);
        if (n < 0)
            return n;
        off += n;
    }
    return off;
}

// The daemon's exchange: head, then the file in 16384-byte pieces, then the reply.
double libraryUpload(const QByteArray& token, const QString& path, qint64 size)
{
    // The library allocates this string and the caller releases it with api_free(). QUrl has its
    // own copy by then, and the request line and Host header are built from that.
    char* urlText = get_upload_url(token.constData(), "myfiles", 0);
    const QUrl url(QString::fromLatin1(urlText));
    api_free(urlText);
    QElapsedTimer timer;
    // Started before connecting, so the figure includes connection setup, just as curl's includes
    // the start of its process.
    timer.start();
    qv_conn* conn = nullptr;
    if (send_file_new(&conn, url.toString().toLatin1().constData(), 0, 30000) != 0)
        return -1;
    // Content-Length has to equal the file's size exactly, because the body follows as raw bytes
    // and nothing else marks its end.
    const QByteArray head = "POST " + url.path().toLatin1() + "?" + url.query(QUrl::FullyEncoded).toLatin1()
        + " HTTP/1.1\r\nHost: " + url.host().toLatin1()
        + "\r\nUser-Agent: Quovra Uploader\r\nContent-Type: application/octet-stream\r\n"
          "x-filename: bench.bin\r\nx-filesize: "
        + QByteArray::number(size) + "\r\nx-filetype: text/plain\r\nContent-Length: " + QByteArray::number(size)
        + "\r\n\r\n";
    // Once a write fails, ok stays false and skips both the rest of the body and the reply, while
    // the file and the connection are still closed below.
    bool ok = writeAll(conn, head.constData(), head.size()) == head.size();
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    char buf[16384];
    ssize_t n;
    while (ok && (n = ::read(fd, buf, sizeof buf)) > 0)
        ok = writeAll(conn, buf, static_cast<int>(n)) == n;
    ::close(fd);
    QByteArray reply;
    int r;
    // Reads until the connection ends or fails, without looking at the reply's length, so it
    // depends on the service closing the connection after replying.
    while (ok && (r = send_file_read(conn, buf, sizeof buf)) > 0)
        reply.append(buf, r);
    send_file_delete(&conn);
    // Taken after the reply has arrived, so the time covers the service receiving the whole file
    // and not just the last local write.
    const double seconds = timer.nsecsElapsed() / 1e9;
    char* ticket = nullptr;
    // A completed exchange is not enough: the service can still refuse the file, and only result 0
    // counts as an upload.
    const int result = parse_upload_response(reply.constData(), reply.size(), &ticket);
    api_free(ticket);
    if (!ok || result != 0) {
        std::fprintf(stderr, "library upload failed (result %d)\n", result);
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const qint64 size = mib << 20;

    QTemporaryDir tmp;
    RefService service;
    if (!tmp.isValid() || !service.start()) {
        std::fprintf(stderr, "cannot start the reference service: %s\n", qPrintable(service.lastError()));
        return 2;
    }
    service.applyToThisProcess();
    api_global_init(0);
    service.seedAccount(QString::fromLatin1(kEmail), QString::fromLatin1(kPassword));
    char* tokenText = nullptr;
    if (get_session_token(kEmail, kPassword, "10", kAppKey, &tokenText) != 0) {
        std::fprintf(stderr, "no session token\n");
        return 2;
    }
    const QByteArray token(tokenText);
    api_free(tokenText);

    const QString path = tmp.filePath(QStringLiteral("bench.bin"));
    if (!bench::writeNoiseFile(path, size, 0x9e3779b97f4a7c15ULL)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 2;
    }
    // Alternate the two, twice each, and keep the best of each.
    double lib = 1e18, cmd = 1e18;
    // The start values are larger than any real time, so the first round always replaces them.
    // Keeping the best of two rounds lessens the effect of a passing load on either side.
    for (int round = 0; round < 2; ++round) {
        const double c
            = bench::curlUpload(QString::fromLatin1(token), service.baseUrl(), path, size, QStringLiteral("bench.bin"));
        const double l = libraryUpload(token, path, size);
        // Both functions return -1 on failure. That must not reach qMin, where it would win as the
        // shortest time.
        if (c < 0 || l < 0)
            return 2;
        cmd = qMin(cmd, c);
        lib = qMin(lib, l);
    }
    // 1024 MiB in 2 s gives 512 MiB/s. The size cancels out of the ratio, which equals curl's time
    // divided by the library's: 1.8 s against 2.0 s is 0.90, a pass.
    const double libRate = size / lib / (1 << 20);
    const double curlRate = size / cmd / (1 << 20);
    const double ratio = libRate / curlRate;
    std::printf("upload of %lld MiB over loopback\n", static_cast<long long>(mib));
    std::printf("  send_file_*: %8.1f MiB/s (%.2f s)\n", libRate, lib);
    std::printf("  curl       : %8.1f MiB/s (%.2f s)\n", curlRate, cmd);
    std::printf("  ratio      : %.2f (goal >= 0.80) %s\n", ratio, ratio >= 0.8 ? "PASS" : "FAIL");
    return ratio >= 0.8 ? 0 : 1;
}
