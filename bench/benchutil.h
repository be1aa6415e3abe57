// Helpers shared by the benchmark programs.
#ifndef QV_BENCH_BENCHUTIL_H
#define QV_BENCH_BENCHUTIL_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace bench {

// Writes `size` bytes of xorshift noise, started from `state`, in pieces of at
// most 1 MiB. The same state always gives the same content.
inline bool writeNoiseFile(const QString& path, qint64 size, quint64 state)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(int(qMin<qint64>(size, 1 << 20)), '\0');
    for (qint64 written = 0; written < size;) {
        for (int i = 0; i + 8 <= block.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(block.data() + i, &state, 8);
        }
        const qint64 n = qMin<qint64>(block.size(), size - written);
        if (file.write(block.constData(), n) != n)
            return false;
        written += n;
    }
    return file.flush();
}

// Posts the file to the reference service's upload endpoint with the curl
// command (streamed with -T, as --data-binary would hold it in memory), under
// the name `fileName`. Seconds taken, or -1 (the reason on stderr) when curl
// failed or the service refused the upload.
inline double curlUpload(const QString& token, const QString& base, const QString& path, qint64 size,
                         const QString& fileName)
{
    const QString url
        = base + QStringLiteral("/api/lib/upload?session_token=") + token + QStringLiteral("&folder_key=myfiles");
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(
        QStringLiteral("curl"),
        { QStringLiteral("-sS"), QStringLiteral("--noproxy"), QStringLiteral("*"), QStringLiteral("-H"),
          QStringLiteral("Expect:"), QStringLiteral("-H"), QStringLiteral("Content-Type: application/octet-stream"),
          QStringLiteral("-H"), QStringLiteral("x-filename: ") + fileName, QStringLiteral("-H"),
          QStringLiteral("x-filesize: %1").arg(size), QStringLiteral("-H"), QStringLiteral("x-filetype: text/plain"),
          QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-T"), path, url });
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return -1;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!curl.readAllStandardOutput().contains("result=0")) {
        std::fprintf(stderr, "curl upload refused\n");
        return -1;
    }
    return seconds;
}

// Posts every file to the upload endpoint with one curl command that keeps
// its connection: one request per file, each under its own name (a config
// file lists them, separated by "next"). Seconds taken, or -1 when curl failed
// or the service did not accept every file.
inline double curlUploadMany(const QString& token, const QString& base, const QStringList& paths,
                             const QString& configPath)
{
    const QString url
        = base + QStringLiteral("/api/lib/upload?session_token=") + token + QStringLiteral("&folder_key=myfiles");
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly))
        return -1;
    for (int i = 0; i < paths.size(); ++i) {
        const qint64 size = QFile(paths.at(i)).size();
        QByteArray entry;
        if (i > 0)
            entry += "next\n";
        entry += "noproxy = \"*\"\n";
        entry += "header = \"Expect:\"\n";
        entry += "header = \"Content-Type: application/octet-stream\"\n";
        entry += "header = \"x-filename: curl" + QByteArray::number(i) + ".txt\"\n";
        entry += "header = \"x-filesize: " + QByteArray::number(size) + "\"\n";
        entry += "header = \"x-filetype: text/plain\"\n";
        entry += "request = \"POST\"\n";
        entry += "upload-file = \"" + paths.at(i).toLocal8Bit() + "\"\n";
        entry += "url = \"" + url.toLatin1() + "\"\n";
        entry += "write-out = \"\\n\"\n";
        config.write(entry);
    }
    config.close();
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), { QStringLiteral("-sS"), QStringLiteral("-K"), configPath });
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return -1;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const int accepted = int(curl.readAllStandardOutput().count("result=0"));
    if (accepted != paths.size()) {
        std::fprintf(stderr, "curl: the service accepted %d of %d files\n", accepted, int(paths.size()));
        return -1;
    }
    return seconds;
}

} // namespace bench

#endif
