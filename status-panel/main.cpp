// qv_olvex: the upload status panel. The tray starts it without arguments.
#include "draggable_status.h"
#include "mainwindow.h"
#include "msg_thd.h"

#include "corvane/ipc/communication.h"
#include "corvane/log/log.h"
#include "corvane/log/serialwriter.h"
#include "corvane/runtime/unixsignalhandler.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace {

// The limits are inclusive: a width of 1280 gives 0.85 and 1281 gives 0.9.
double scaleForWidth(int width)
{
    if (width <= 1024)
        return 0.8;
    if (width <= 1280)
        return 0.85;
    if (width <= 1440)
        return 0.9;
    if (width <= 1680)
        return 0.95;
    return 1.0;
}

}

int main(int argc, char* argv[])
{
    qWarning("in Olvex main");
    QApplication app(argc, argv);
    // The main window is never shown and the status window hides when idle, so closing the last
    // visible window must not end the program.
    app.setQuitOnLastWindowClosed(false);
    corvane::UnixSignalHandler::install();

    corvane::Communication* endpoint = nullptr;
    try {
        endpoint = corvane::Communication::instance(corvane::LISTENER_OLVEX);
    } catch (const corvane::Communication::UnableToListenError&) {
        qWarning("Can't start more than one instance of Olvex.");
        corvane::log::critical("main", 90, QStringLiteral("Cannot start more than one instance of Olvex."), QString(),
                               corvane::log::SerialWriter::DefaultLogfile);
        // A second start ends with status 0, so the caller does not see it as a failure.
        return 0;
    }
    // A daemon that does not answer is only logged, and the panel starts anyway.
    if (!endpoint->ping(corvane::LISTENER_DRAXLE, corvane::Communication::createRandomId(8), true, 60000))
        corvane::log::critical("main", 97, QStringLiteral("Unable to find qv_draxle."), QString(),
                               corvane::log::SerialWriter::DefaultLogfile);

    auto* mainWindow = new MainWindow(nullptr);
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect full = primary ? primary->geometry() : QRect(0, 0, 1024, 768);
    // right() is the last column inside the rectangle, so a screen from 0 to 1919 needs the + 1 to
    // give 1920.
    const double scale = scaleForWidth(full.right() + 1 - full.left());
    auto* window = new draggable_status(mainWindow, scale);

    // Wired before it runs: the alerts that answer its registration must
    // find the window connected.
    auto* thread = new msg_thd;
    thread->attach(window);
    thread->start(QThread::InheritPriority);

    app.setStyleSheet(QStringLiteral("QDialog{ border: 1px solid rgba( 0, 0, 0, 60 ); }"));
    const int status = app.exec();

    // The message thread stops before the windows it feeds go.
    thread->exit(0);
    // exit only asks the event loop to end; wait returns once run has finished.
    thread->wait();
    delete thread;
    // Deleted before its parent, which would otherwise delete it too and leave this pointer
    // dangling.
    delete window;
    delete mainWindow;
    // Last, because the thread's clients were built on this endpoint.
    corvane::Communication::closeAll();
    return status;
}
