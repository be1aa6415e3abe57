// A program with the shared signal handler for the signal tests. Prints
// "READY" once its event loop runs and "LOOP ENDED" after it returned.
// With the argument "segv" it dereferences a null pointer on a timer, with
// "abort" it calls abort(). With "early" it receives SIGTERM while still
// starting (delivering events before its loop runs, as the daemon's start-up
// does), then enters its loop, which must end at once.
#include "corvane/runtime/unixsignalhandler.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    struct rlimit noCore = { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore); // no core files from the crash cases

    QCoreApplication app(argc, argv);
    corvane::UnixSignalHandler::install();
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "early") {
        ::raise(SIGTERM);
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            ::usleep(10000);
        }
    }
    QTimer::singleShot(0, &app, [mode] {
        std::printf("READY\n");
        std::fflush(stdout);
        if (mode == "segv") {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        } else if (mode == "abort") {
            std::abort();
        }
    });
    const int rc = app.exec();
    std::printf("LOOP ENDED\n");
    std::fflush(stdout);
    return rc;
}
