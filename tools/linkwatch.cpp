// qv_linkwatch: its report goes to standard error, so that the transport's progress
// lines on standard output can go elsewhere. It registers with the daemon for batch and file alerts and prints one
// line when a batch starts and the batch's share link when it is complete, until
// SIGINT or SIGTERM. The daemon is pinged every two seconds; whenever it answers
// after a silence (first start, restart) the registration is sent again.
#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/draxle/fileuploadlist.h"
#include "corvane/runtime/unixsignalhandler.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    corvane::UnixSignalHandler::install();

    corvane::Communication* channel = corvane::Communication::instance(corvane::LISTENER_ANONYMOUS);
    Draxle::Communication daemon(channel);

    QObject::connect(&daemon, &Draxle::Communication::batchUploadInitialized, &app,
                     [](QByteArray batchId, QString, int files, qint64 bytes) {
                         std::fprintf(stderr, "batch %s: uploading %d file(s), %lld bytes\n", batchId.constData(),
                                      files, static_cast<long long>(bytes));
                         std::fflush(stderr);
                     });
    QObject::connect(&daemon, &Draxle::Communication::batchUploadComplete, &app,
                     [](QByteArray batchId, QString, QByteArray link, int uploaded, int failed, int canceled,
                        int ignored, QString, Draxle::FileUploadList files, corvane::md_upload_origin_t) {
                         std::fprintf(stderr, "batch %s: complete, %d uploaded, %d failed, %d canceled, %d ignored\n",
                                      batchId.constData(), uploaded, failed, canceled, ignored);
                         for (const Draxle::FileUploadData& f : files)
                             std::fprintf(stderr, "  %s  %s  (result %d)\n", f.quickKey.constData(),
                                          f.filePath.toLocal8Bit().constData(), int(f.uploadError));
                         std::fprintf(stderr, "  share link: %s\n", link.constData());
                         std::fflush(stderr);
                     });

    bool registered = false;
    QTimer upkeep;
    auto check = [&]() {
        const bool alive
            = channel->ping(corvane::LISTENER_DRAXLE, corvane::Communication::createRandomId(8), true, 1000);
        if (!alive) {
            if (registered)
                std::fprintf(stderr, "the daemon does not answer; waiting for it\n");
            registered = false;
        } else if (!registered) {
            const quint32 mask = Draxle::ALERT_TYPE_BATCH_STATUS | Draxle::ALERT_TYPE_FILE_UPLOAD_DATA;
            registered = daemon.registerAlerts(mask, true);
            if (registered)
                std::fprintf(stderr, "watching for finished uploads\n");
        }
        std::fflush(stderr);
    };
    QObject::connect(&upkeep, &QTimer::timeout, &app, check);
    upkeep.start(2000);
    QTimer::singleShot(0, &app, check);

    const int status = app.exec();
    corvane::Communication::closeAll();
    return status;
}
