/*
 * Runs the launcher's command line: the arguments are checked, then dispatched in order, and the
 * event loop runs until the handler's finished signal hands its status to QCoreApplication::exit.
 * The handler's timed steps advance only inside that loop.
 */
#include "instructionshandler.h"

#include "corvane/ipc/communication.h"

#include <QCoreApplication>

#include <cstdio>

// qv_launcher --start | --shutdown | --shutdownsigterm | --shutdownsigkill
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 0;
    auto* handler = new InstructionsHandler(&app);
    QObject::connect(handler, &InstructionsHandler::finished, &app, &QCoreApplication::exit);

    const QStringList arguments = app.arguments().mid(1);
    bool anyOption = false;
    // A pass of its own before anything is dispatched, so --start followed by a misspelt option
    // starts nothing and returns 2.
    for (const QString& argument : arguments) {
        if (!InstructionsHandler::isOption(argument)) {
            std::fprintf(stderr,
                         "qv_launcher: unknown option %s\n"
                         "usage: qv_launcher --start | --shutdown | --shutdownsigterm | --shutdownsigkill\n",
                         qPrintable(argument));
            return 2;
        }
    }
    for (const QString& argument : arguments) {
        anyOption = true;
        if (handler->dispatchInstruction(argument, InstructionsHandler::suiteDirectory()))
            handler->awaitShutdown();
    }
    const int status = anyOption ? app.exec() : 0;
    corvane::Communication::closeAll();
    return status;
}
