#include "tarvikapplication.h"
#include "traystartup.h"

#include <QtGlobal>

#include <X11/Xlib.h>

// qv_tarvik: the tray, parent of the suite. Any arguments are accepted and ignored.
int main(int argc, char* argv[])
{
    XInitThreads();
    TarvikApplication app(argc, argv);
    Q_INIT_RESOURCE(qv_images);
    TrayStartup startup(&app);
    return startup.run();
}
