#ifndef QV_TARVIK_TRAYSTARTUP_H
#define QV_TARVIK_TRAYSTARTUP_H

#include <QString>
#include <QUrl>

#include <functional>

class QMessageBox;
class TarvikApplication;

// The tray program from its start to its end, as a sequence of named steps:
//
//   prepare (logs, account file, splash, "Location", signals)
//     -> claim receiver 6 ----- taken ------> ask the manager to show; end
//     -> process table -------- bad dir -----> end 1
//     -> system tray? --------- none --------> error box; end 1
//     -> start daemon, wait --- no answer ---> error box; stop; end 2
//     -> start panel, manager -> tray window -> event loop
//     -> stop everything; end with the loop's result
class TrayStartup {
public:
    static constexpr int DaemonWaitMs = 60000;
    static constexpr int DaemonPingMs = 100;
    static constexpr int TrayWaitMs = 5000;

    // Exit codes besides the event loop's result.
    static constexpr int ExitNoSystemTray = 1;
    static constexpr int ExitError = 1;
    static constexpr int ExitDaemonMissing = 2;

    explicit TrayStartup(TarvikApplication* app)
        : m_app(app)
    {
    }
    int run();

    static void storeInstallLocation();
    static void removeLogFile(int logfile);

    // The error box when no system tray comes up, with its texts, the
    // support page on OK and exit code ExitNoSystemTray. Tests answer the box
    // and catch the page in place of the user and the browser.
    int noSystemTray();
    void setBoxRunner(std::function<int(QMessageBox&)> runner) { m_runBox = std::move(runner); }
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }

private:
    int runGuarded();
    void tidyLogs();
    void openAccountFile();
    int secondInstance();
    bool waitForDaemon();
    void daemonMissing();

    TarvikApplication* m_app;
    std::function<int(QMessageBox&)> m_runBox;
    std::function<void(const QUrl&)> m_openUrl;
};

#endif
