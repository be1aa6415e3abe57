#ifndef SELKOR_SELKORSTARTUP_H
#define SELKOR_SELKORSTARTUP_H

#include <functional>
#include <memory>

class MainWindow;
class msg_thd;
class QApplication;

namespace selkor {

class AutostartEntry;
class DocumentViewers;
class FirstRun;
class UpdateCheck;

// The parts of the first run and the update check that plug into the start-up;
// each factory may be empty, the base classes then stand in.
struct StartupParts {
    std::function<FirstRun*(MainWindow* window)> makeFirstRun;
    std::function<UpdateCheck*()> makeUpdateCheck;
    std::function<DocumentViewers*(MainWindow* window)> makeDocumentViewers;
    std::shared_ptr<AutostartEntry> autostart;
    // Called with the main window once it exists (tests look at it).
    std::function<void(MainWindow* window)> windowReady;
};

// The connections between the message thread and the main window.
void wireMessageThread(msg_thd* thread, MainWindow* window);
// The connections of the first run (log-in window, licence) to the main window
// and the message thread.
void wireFirstRun(msg_thd* thread, MainWindow* window, FirstRun* firstRun);

// The services manager's whole run: single instance on receiver 5, settings
// tidying, first run, event loop, teardown. Returns the exit status.
int runServicesManager(QApplication& app, const StartupParts& parts);

} // namespace selkor

#endif
