#include "signalexit.h"
#include "suitestarter.h"
#include "task.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/files/nativepath.h"
#include "corvane/runtime/unixsignalhandler.h"

#include <QApplication>
#include <QSystemSemaphore>

#include <cstdio>
#include <exception>

namespace {

void say(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

} // namespace

// qv_pimsel <batch id> <folder key> <batch size> <path>...
// Runs from start to end without an event loop. Ends with 0 only when the daemon
// answered and every request could be sent.
int main(int argc, char* argv[])
{
    // A file manager may call the uploader where there is no display at all;
    // without one the application object could not be made.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    corvane::UnixSignalHandler::install();
    SignalExit::install();
    QSystemSemaphore semaphore(SuiteStarter::semaphoreKey(), 1, QSystemSemaphore::Open);

    // The paths exactly as their bytes came (QApplication has taken its own
    // options out of argv): arguments() would turn bytes that are not UTF-8
    // into U+FFFD, naming a file that does not exist.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(corvane::NativePath::fromNative(QByteArray(argv[i])));
    if (arguments.size() < 3) {
        say("Incorrect number of arguments supplied.\n");
        return -1;
    }
    const QString sizeProblem = Task::batchSizeProblem(arguments);
    if (!sizeProblem.isEmpty()) {
        std::fprintf(stderr, "Pimsel: %s; nothing was sent.\n", sizeProblem.toLocal8Bit().constData());
        return 2;
    }

    corvane::Communication* channel = nullptr;
    try {
        channel = corvane::Communication::instance(corvane::LISTENER_ANONYMOUS);
    } catch (const corvane::Communication::UnableToListenError&) {
        std::fputs("Pimsel: unable to open a message queue.\n", stderr);
        return 1;
    }
    SignalExit::setQueueToRemove(channel->ownQueueName());

    SuiteStarter starter(channel);
    starter.ensureSuiteRuns(semaphore);
    const bool daemonAnswered = starter.pingDaemon();

    auto* daemon = new Draxle::Communication(channel, nullptr);
    say("Starting task.\n");
    auto* task = new Task(channel, daemon, arguments, &app);
    task->setDaemonAnswered(daemonAnswered);
    task->setCanAskUser(Task::userCanBeAsked());
    say("Requested upload keys.\n");

    int status = 0;
    try {
        task->run();
    } catch (const std::exception& e) {
        std::printf("exception thrown in task->run():%s\n", e.what());
        std::fflush(stdout);
        status = 1;
    } catch (...) {
        say("exception thrown in task->run():unknown exception\n");
        status = 1;
    }

    if (status == 0) {
        say("say bye bye\n");
        if (!task->succeeded())
            status = 1;
    }
    delete daemon;
    corvane::Communication::closeAll();
    return status;
}
