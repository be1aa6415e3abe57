#include "screenshot/capture/x11capture.h"
#include "screenshot/manager.h"

#include "corvane/ipc/communication.h"
#include "corvane/runtime/unixsignalhandler.h"

#include <QApplication>
#include <QTextStream>
#include <memory>

#include <X11/Xlib.h>

namespace {

// The capture needs an X11 display; without one Qt would abort, so look first.
bool x11DisplayReachable()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    XCloseDisplay(dpy);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (!x11DisplayReachable()) {
        QTextStream(stderr) << "qv_yortel: no X11 display is reachable (DISPLAY is \""
                            << qEnvironmentVariable("DISPLAY") << "\"); screenshots need an X11 session.\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    XInitThreads();
    QApplication app(argc, argv);
    // A stop by signal (the tray quitting) still removes our queue.
    corvane::UnixSignalHandler::install();
    std::unique_ptr<X11Capture> capture(X11Capture::create());
    if (!capture) {
        QTextStream(stderr) << "qv_yortel: the display is not an X11 display.\n";
        return 2;
    }
    int rc = 0;
    {
        Manager manager(capture.get());
        // The endpoint's start handles events while it waits for its
        // listener: on a loaded machine the user's Escape may come then.
        rc = manager.exec([] { corvane::Communication::instance(corvane::LISTENER_ANONYMOUS); });
    }
    corvane::Communication::closeAll();
    return rc;
}
