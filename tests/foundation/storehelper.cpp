// Helper process for the multi-process tests of the account file and the logs.
//   qv_store_helper ids <account file> <count> <output file>
//       draws <count> upload request numbers and writes one per line to <output file>
//   qv_store_helper hold <account file>
//       takes the account file's lock, prints "locked" on stderr and sleeps
//   qv_store_helper log <logfile selector> <tag> <count>
//       appends <count> records "<tag> <n>" through SerialWriter
//   qv_store_helper setting <quit|exit> <upload slots>
//       sets "upload slots" while a file size limit refuses every write, lifts the limit
//       and ends at once: by returning from main (quit) or through exit() (exit)
#include "corvane/settings/data_store.h"
#include "corvane/files/filelock.h"
#include "corvane/log/serialwriter.h"
#include "corvane/settings/registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = args.at(1);
    if (mode == QLatin1String("ids") && args.size() == 5) {
        // The account file's progress lines would only slow this down.
        std::freopen("/dev/null", "w", stdout);
        corvane::data_store store(args.at(2).toStdString(), false);
        QFile out(args.at(4));
        if (!out.open(QIODevice::WriteOnly))
            return 3;
        const int count = args.at(3).toInt();
        for (int i = 0; i < count; ++i) {
            const QByteArray id = store.nextUploadRequestId();
            out.write(id.trimmed() + '\n');
        }
        return 0;
    }
    if (mode == QLatin1String("hold")) {
        corvane::data_store store(args.at(2).toStdString(), false);
        corvane::FileLock lock(store.lockFilePath());
        if (!lock.lock())
            return 3;
        std::fprintf(stderr, "locked\n");
        std::fflush(stderr);
        QThread::sleep(60);
        return 0;
    }
    if (mode == QLatin1String("log") && args.size() == 5) {
        const int logfile = args.at(2).toInt();
        const int count = args.at(4).toInt();
        for (int i = 0; i < count; ++i) {
            corvane::log::SerialWriter writer(logfile);
            corvane::log::record_t record;
            record[corvane::log::FIELD_MESSAGE] = args.at(3) + QLatin1Char(' ') + QString::number(i);
            record[corvane::log::FIELD_DESCRIPTION] = QString(200, QLatin1Char('x'));
            writer.write(corvane::log::LEVEL_INFO, record, true);
        }
        return 0;
    }
    if (mode == QLatin1String("setting") && args.size() == 4) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit old;
        ::getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit full = old;
        full.rlim_cur = 0;
        if (::setrlimit(RLIMIT_FSIZE, &full) != 0)
            return 3;
        corvane::registry().set_upload_slots(args.at(3).toInt());
        ::setrlimit(RLIMIT_FSIZE, &old);
        if (args.at(2) == QLatin1String("exit"))
            std::exit(0);
        return 0;
    }
    return 2;
}
