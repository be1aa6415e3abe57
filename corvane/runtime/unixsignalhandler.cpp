#include "corvane/runtime/unixsignalhandler.h"

#include <QCoreApplication>
#include <QThread>
#include <QSocketNotifier>
#include <QtGlobal>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

int UnixSignalHandler::socketPairFD[2] = { -1, -1 };

namespace {

// The capture shared by the handlers and the main thread.
void* g_frames[100];
volatile sig_atomic_t g_frameCount = 0;

void writeText(const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(2, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

// Async-signal-safe: no allocation, no stdio.
void reportFromHandler()
{
    const int frames = g_frameCount;
    if (frames <= 0)
        return;
    char line[64];
    // "Obtained %zd stack frames.\n" without snprintf.
    char digits[16];
    int d = 0;
    int v = frames;
    do {
        digits[d++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 && d < 15);
    size_t pos = 0;
    const char head[] = "Obtained ";
    std::memcpy(line, head, sizeof head - 1);
    pos = sizeof head - 1;
    while (d > 0)
        line[pos++] = digits[--d];
    const char tail[] = " stack frames.\n";
    std::memcpy(line + pos, tail, sizeof tail - 1);
    pos += sizeof tail - 1;
    writeText(line, pos);
    backtrace_symbols_fd(g_frames, frames, 2);
    g_frameCount = 0;
}

void reportFromMainThread()
{
    const int frames = g_frameCount;
    if (frames <= 0)
        return;
    std::fprintf(stderr, "Obtained %zd stack frames.\n", static_cast<ssize_t>(frames));
    char** strings = backtrace_symbols(g_frames, frames);
    if (strings) {
        for (int i = 0; i < frames; ++i)
            std::fprintf(stderr, "%s\n", strings[i]);
        std::free(strings);
    }
    std::fflush(stderr);
    g_frameCount = 0;
}

void onSignal(int signalNumber, const char* text, size_t length, bool fatal)
{
    const int savedErrno = errno;
    writeText(text, length);
    g_frameCount = backtrace(g_frames, 100);
    if (fatal)
        reportFromHandler();
    const char byte = static_cast<char>(signalNumber);
    if (UnixSignalHandler::socketPairFD[0] >= 0) {
        ssize_t rc;
        do {
            rc = ::write(UnixSignalHandler::socketPairFD[0], &byte, 1);
        } while (rc < 0 && errno == EINTR); // a full pair (EAGAIN) drops the byte
    }
    if (fatal) {
        // Returning would run the faulting instruction again (or carry on
        // after abort); end with the signal's own status instead.
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
    }
    errno = savedErrno;
}

void installHandler(int signalNumber, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

void UnixSignalHandler::intSignalHandler(int)
{
    onSignal(SIGINT, "\nSIGINT\n", 8, false);
}

void UnixSignalHandler::termSignalHandler(int)
{
    onSignal(SIGTERM, "\nSIGTERM\n", 9, false);
}

void UnixSignalHandler::segvSignalHandler(int)
{
    onSignal(SIGSEGV, "\nSIGSEGV\n", 9, true);
}

void UnixSignalHandler::abrtSignalHandler(int)
{
    onSignal(SIGABRT, "\nSIGABRT\n", 9, true);
}

namespace {

// quit() ends a running event loop and does nothing before exec(): a signal
// that arrives while a program is still starting (its start-up may deliver
// events, and with them this one) would be lost, and the program would run
// on. So until the main loop runs, the quit waits for it.
void quitWhenRunning(QCoreApplication* app)
{
    if (QThread::currentThread()->loopLevel() > 0)
        app->quit();
    else
        QMetaObject::invokeMethod(
            app, [app] { quitWhenRunning(app); }, Qt::QueuedConnection);
}

} // namespace

void UnixSignalHandler::install()
{
    g_frameCount = 0;
    // Loads the unwinder now, so its first use inside a handler allocates nothing.
    void* warm[2];
    backtrace(warm, 2);

    // The socket pair must exist before any handler can run.
    QCoreApplication* app = QCoreApplication::instance();
    auto* handler = new UnixSignalHandler(app);
    if (app) {
        QObject::connect(handler, &UnixSignalHandler::sigIntFired, app, [app] { quitWhenRunning(app); });
        QObject::connect(handler, &UnixSignalHandler::sigTermFired, app, [app] { quitWhenRunning(app); });
        QObject::connect(handler, &UnixSignalHandler::sigSegvFired, app, [app] { quitWhenRunning(app); });
        QObject::connect(handler, &UnixSignalHandler::sigAbrtFired, app, [app] { quitWhenRunning(app); });
    }

    installHandler(SIGINT, &UnixSignalHandler::intSignalHandler);
    installHandler(SIGTERM, &UnixSignalHandler::termSignalHandler);
    installHandler(SIGSEGV, &UnixSignalHandler::segvSignalHandler);
    installHandler(SIGABRT, &UnixSignalHandler::abrtSignalHandler);
}

UnixSignalHandler::UnixSignalHandler(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socketPairFD) != 0)
        qFatal("Couldn't create HUP socketpair");
    // A handler must never block on a pair the main thread has stopped reading.
    ::fcntl(socketPairFD[0], F_SETFL, ::fcntl(socketPairFD[0], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(socketPairFD[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalHandler::handleSignals);
}

UnixSignalHandler::~UnixSignalHandler() = default;

void UnixSignalHandler::handleSignals()
{
    m_notifier->setEnabled(false);
    char byte = 0;
    ssize_t rc;
    do {
        rc = ::read(socketPairFD[1], &byte, 1);
    } while (rc < 0 && errno == EINTR);
    reportFromMainThread();
    m_notifier->setEnabled(true);
    if (rc != 1)
        return;

    const int number = static_cast<unsigned char>(byte);
    Q_EMIT signalFired(number);
    switch (number) {
    case SIGINT: Q_EMIT sigIntFired(); break;
    case SIGTERM: Q_EMIT sigTermFired(); break;
    case SIGSEGV: Q_EMIT sigSegvFired(); break;
    case SIGABRT: Q_EMIT sigAbrtFired(); break;
    default: break;
    }
}

} // namespace corvane
