// Throttle accuracy of the content uploader: with a budget of B bytes per
// second, the rate measured over 30 s of a transfer to the reference service
// on loopback should lie within 10 % of B.
//
//   bench_throttle [B ...]      (default: 102400 1048576)
#include "draxleprocess.h"
#include "refservice.h"

#include "corvane/settings/registry.h"
#include "draxle/Server/fileuploader.h"
#include "quovra-binding/quovraapi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

// Uploads one generated file per budget through a fresh uploader and compares the rate it reaches
// with the bandwidth it was given. The service, the account, the settings and the session token
// are set up once and shared by all budgets. Progress signals drive the measurement: they open the
// window, close it and then cancel the transfer, while main only pumps events until the uploader
// reports an end. The exit code is 1 if setup fails, or if any budget misses the tolerance or
// yields no full window.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<Draxle::upload_error_t>("Draxle::upload_error_t");
    QList<qint64> budgets;
    for (int i = 1; i < argc; ++i)
        budgets.append(QByteArray(argv[i]).toLongLong());
    if (budgets.isEmpty())
        budgets = { 102400, 1048576 };

    RefService service;
    if (!service.start()) {
        std::fprintf(stderr, "reference service: %s\n", qPrintable(service.lastError()));
        return 1;
    }
    service.applyToThisProcess();
    service.seedAccount("throttle@example.com", "bench-Pass1", true, qint64(20) << 30);
    service.knob("hash_miss", "1");
    DraxleProcess::seedSettings("throttle@example.com", "bench-Pass1");
    corvane::registry reg;
    reg.set_runonce();
    reg.set_ssl("0");
    if (loadApiLibrary())
        return 1;
    QuovraAPI::api_global_init(0);
    const QByteArray token = service.sessionToken("throttle@example.com", "bench-Pass1").toLatin1();

    QTemporaryDir dir;
    const int windowSeconds = 30;
    int status = 0;
    std::printf("bench_throttle: %d s per budget\n", windowSeconds);
    for (qint64 budget : budgets) {
        const QString path = dir.filePath(QString("t%1.bin").arg(budget));
        {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            QByteArray block(1 << 16, 'q');
            // Enough for 36 s at the exact budget: 2 s to settle, the 30 s window and 4 s to
            // spare, so the file does not run out while measuring. For 102400 B/s that is 3686400
            // bytes, written as 56 full blocks and one of 16384 bytes.
            const qint64 size = budget * (windowSeconds + 6);
            for (qint64 w = 0; w < size; w += block.size())
                f.write(block.constData(), qMin<qint64>(block.size(), size - w));
        }
        Draxle::FileUploader uploader(1);
        // Token and bandwidth are both set before uploadFile(), so the limit applies from the
        // first byte.
        uploader.handleSessionGood(token);
        uploader.setBandwidth(budget);
        QElapsedTimer clock;
        // A negative byte count means that end of the window has not been recorded yet; the
        // progress handler and the check after the loop rely on this.
        qint64 startBytes = -1, endBytes = -1, startMs = 0, endMs = 0;
        bool ended = false;
        QObject::connect(
            &uploader, &Draxle::FileUploader::uploadProgress, &app, [&](QByteArray, QString, qint64, qint64 sent) {
                // The clock starts at the first progress report, which keeps connection setup out
                // of the settling time.
                if (!clock.isValid())
                    clock.start();
                // Two seconds to settle, then 30 s measured.
                if (startBytes < 0 && clock.elapsed() >= 2000) {
                    startBytes = sent;
                    startMs = clock.elapsed();
                } else if (startBytes >= 0 && endBytes < 0 && clock.elapsed() - startMs >= windowSeconds * 1000) {
                    // The window closes at the first report that comes 30 s or more after its
                    // start, so it can run slightly over; the real end time is kept for the rate.
                    // Once endBytes is set neither branch matches again, and the cancel is issued
                    // once.
                    endBytes = sent;
                    endMs = clock.elapsed();
                    uploader.deleteFile("benchthr", path);
                }
            });
        QObject::connect(&uploader, &Draxle::FileUploader::uploadError, &app,
                         [&](QByteArray, QString, Draxle::upload_error_t) { ended = true; });
        QObject::connect(&uploader, &Draxle::FileUploader::uploadComplete, &app,
                         [&](QByteArray, QString, QByteArray, Draxle::upload_error_t) { ended = true; });
        uploader.uploadFile("benchthr", path, "myfiles", QByteArray());
        QElapsedTimer guard;
        guard.start();
        // Leaves only on an error or completion signal, or after 90 s, so that a stalled transfer
        // cannot hang the run.
        while (!ended && guard.elapsed() < (windowSeconds + 60) * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (endBytes < 0) {
            std::printf("  budget %9lld B/s: transfer ended before the window closed\n",
                        static_cast<long long>(budget));
            status = 1;
            continue;
        }
        // Uses the bytes sent between the two marks and the time that really passed: 3072000 bytes
        // in 30000 ms are 102400 B/s, a ratio of 1.000 for that budget.
        const double rate = double(endBytes - startBytes) * 1000.0 / double(endMs - startMs);
        const double ratio = rate / double(budget);
        std::printf("  budget %9lld B/s: measured %11.0f B/s over %.1f s, ratio %.3f (goal 0.9 to 1.1)\n",
                    static_cast<long long>(budget), rate, (endMs - startMs) / 1000.0, ratio);
        // One budget out of range fails the whole run, but the remaining ones are still measured.
        if (ratio < 0.9 || ratio > 1.1)
            status = 1;
    }
    return status;
}
