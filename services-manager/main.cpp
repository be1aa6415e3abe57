/*
 * Builds the Qt application and a set of factories for the windows and the update checker, then
 * hands both to selkor::runServicesManager, whose return value becomes the exit code of the
 * process.
 */
#include "services-manager/firstrun/desktopautostart.h"
#include "services-manager/firstrun/firstrunwindows.h"
#include "services-manager/selkorstartup.h"
#include "services-manager/update/updatecheckmanager.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    selkor::StartupParts parts;
    parts.makeFirstRun = [](MainWindow* window) { return new FirstRunWindows(window); };
    parts.makeUpdateCheck = [] { return new UpdateCheckManager; };
    parts.makeDocumentViewers = [](MainWindow*) { return new DocumentViewerWindows; };
    parts.autostart = std::make_shared<DesktopAutostart>();
    return selkor::runServicesManager(app, parts);
}
