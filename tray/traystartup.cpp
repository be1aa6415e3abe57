/*
 * Brings the tray up step by step and takes it down again. run() wraps runGuarded() and turns a
 * std::exception into an error exit. runGuarded() owns the store, splash, process table and tray
 * window as locals, and hands the channel as a raw pointer to the stop callback and the window,
 * which is why the normal shutdown calls closeAll() last. The channel claim decides early whether
 * this is the only tray, and the daemon must answer before the other two programs start. Both
 * waits are bounded and pump events by hand, since exec() has not begun.
 */
#include "traystartup.h"
#include "hiddensystraywindow.h"
#include "processmaintainer.h"
#include "splashtimer.h"
#include "tarvikapplication.h"

#include "corvane/ipc/communication.h"
#include "corvane/settings/data_store.h"
#include "corvane/draxle/communication.h"
#include "corvane/log/log.h"
#include "corvane/settings/registry.h"
#include "corvane/log/serialwriter.h"
#include "corvane/runtime/unixsignalhandler.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <boost/shared_ptr.hpp>

#include <cstdio>
#include <memory>

namespace {

const char* const kVersion = QV_VERSION;

// Flushed each time, because stdout is block-buffered when it goes to a file or pipe and the text
// would otherwise show up late.
void say(const QByteArray& text)
{
    std::fputs(text.constData(), stdout);
    std::fflush(stdout);
}

void splashMessage(SplashTimer* splash, const QString& text)
{
    splash->showMessage(text, Qt::AlignLeft | Qt::AlignBottom, Qt::white);
}

QString versionText()
{
    return QStringLiteral("Version: ") + QLatin1String(kVersion);
}

} // namespace

void TrayStartup::storeInstallLocation()
{
    corvane::registry settings;
    settings.set_location(QDir::cleanPath(QCoreApplication::applicationDirPath()));
}

// An empty path or a missing file is skipped, and the result of the removal is ignored, so a log
// that stays behind does not stop the start-up.
void TrayStartup::removeLogFile(int logfile)
{
    const QString path = corvane::log::logFilePath(logfile);
    if (!path.isEmpty() && QFile::exists(path))
        QFile::remove(path);
}

void TrayStartup::tidyLogs()
{
    for (int logfile : { int(corvane::log::ERROR_LOG), int(corvane::log::DEBUG_LOG) }) {
        corvane::log::SerialWriter::resetLock(logfile);
        removeLogFile(logfile);
    }
}

// By the time the handler runs, unwinding has destroyed the locals of runGuarded(), so the window,
// process table and splash are gone before closeAll().
int TrayStartup::run()
{
    try {
        return runGuarded();
    } catch (const std::exception& e) {
        // A start-up that could not finish is a failure, whatever stopped it.
        corvane::log::critical(__FILE__, __LINE__, QStringLiteral("Exception: ") + QString::fromLocal8Bit(e.what()));
        std::fprintf(stderr, "tarvik: %s\n", e.what());
        corvane::Communication::closeAll();
        return ExitError;
    }
}

int TrayStartup::runGuarded()
{
    tidyLogs();
    corvane::log::info(QStringLiteral("Starting application..."), versionText());

    corvane::registry settings;
    const std::string storePath
        = (settings.get_user_data_path() + QStringLiteral("/.datastore")).toLocal8Bit().toStdString();
    boost::shared_ptr<corvane::data_store> store;
    if (QFile::exists(QString::fromLocal8Bit(storePath.c_str()))) {
        say("tarvik: opening existing datastore file.  \n");
        store.reset(new corvane::data_store(storePath, false));
    } else {
        say("tarvik: datastore(" + QByteArray(storePath.c_str())
            + " does not exist.  Initializing new datastore file.  \n");
        store.reset(new corvane::data_store(storePath, true));
    }
    say("tarvik: datastore open.  \n");

    // The splash may stay 15 s at most, while the wait for the daemon can last 60 s, so it can
    // vanish before the start-up is over.
    std::unique_ptr<SplashTimer> splash(
        new SplashTimer(QStringLiteral(":/images/qvtandro_splashscreen.png"), 1500, 15000));
    splash->show();
    QCoreApplication::processEvents();
    splashMessage(splash.get(), QStringLiteral("Loading Quovra Tandro"));

    storeInstallLocation();
    corvane::UnixSignalHandler::install();

    corvane::Communication* channel = nullptr;
    try {
        // This claim is what keeps the tray single. The key grab and the child programs must stay
        // below it, or a second tray would grab the keys and start the programs again before
        // noticing the first.
        channel = corvane::Communication::instance(corvane::LISTENER_TARVIK);
        say("Created corvane::Communication\n");
    } catch (const corvane::Communication::UnableToListenError&) {
        splash.reset();
        return secondInstance();
    }
    m_app->setupKeys();

    std::unique_ptr<ProcessMaintainer> processes;
    try {
        processes.reset(new ProcessMaintainer());
    } catch (const ProcessMaintainer::BadDir& e) {
        corvane::log::critical(__FILE__, __LINE__, QStringLiteral("Exception: ") + QString::fromLatin1(e.what()));
        corvane::Communication::closeAll();
        return ExitError;
    }

    // The callback keeps the channel pointer, so the channel must stay open as long as a stop may
    // be requested. An id outside the three gives false.
    processes->setStopRequest([channel](int id) {
        switch (id) {
        case ProcessMaintainer::DRAXLE: return Draxle::Communication(channel).shutdownDraxle(false);
        case ProcessMaintainer::SELKOR: return channel->shutdown(corvane::LISTENER_SELKOR, false);
        case ProcessMaintainer::OLVEX: return channel->shutdown(corvane::LISTENER_OLVEX, false);
        default: return false;
        }
    });

    // A tray started with the session may come up before the panel that
    // hosts it; give the panel a moment.
    QElapsedTimer trayClock;
    trayClock.start();
    // Sleeping 100 ms a round limits this to about 50 checks in 5000 ms, and pumping events lets
    // the splash repaint and its timers fire.
    while (!QSystemTrayIcon::isSystemTrayAvailable() && trayClock.elapsed() < TrayWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        QThread::msleep(100);
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        splash.reset();
        const int code = noSystemTray();
        corvane::Communication::closeAll();
        return code;
    }
    // Without this, closing the last visible window, such as a dialog, would end exec() and with
    // it the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    // The daemon is started before the wait because the wait pings it; the other two programs
    // follow only after an answer.
    processes->start(ProcessMaintainer::DRAXLE);
    if (!waitForDaemon()) {
        splash.reset();
        daemonMissing();
        // The stop callback sends over the channel, so the processes are stopped while it is still
        // open.
        processes->stopAll();
        corvane::Communication::closeAll();
        return ExitDaemonMissing;
    }

    splashMessage(splash.get(), QStringLiteral("Loading Status Viewer"));
    processes->start(ProcessMaintainer::OLVEX);
    QCoreApplication::processEvents();
    splashMessage(splash.get(), QStringLiteral("Dashboard loaded"));
    processes->start(ProcessMaintainer::SELKOR);
    QCoreApplication::processEvents();

    std::unique_ptr<HiddenSystrayWindow> window(new HiddenSystrayWindow(processes.get(), channel));
    // With the window as receiver, Qt drops the connection when window.reset() destroys it, so a
    // later key press cannot reach a dead object.
    QObject::connect(m_app, &TarvikApplication::shortcutLaunched, window.get(),
                     &HiddenSystrayWindow::HotkeyLaunchScreenshot);
    window->connectSignals();
    QCoreApplication::processEvents();
    // Only allows the splash to go: if fewer than 1500 ms have passed, it stays until
    // minReached().
    splash->finish();
    window->setIconTimer();
    QCoreApplication::processEvents();
    store->set_last_startup_timestamp(QDateTime::currentDateTime());

    const int result = QApplication::exec();

    processes->stopAll();
    processes->terminateAll();
    corvane::log::info(QStringLiteral("Stopping application..."), versionText());
    corvane::data_store::removeMutex();
    // The window was given the process table and the channel as raw pointers, so it goes before
    // either of them.
    window.reset();
    processes.reset();
    splash.reset();
    corvane::Communication::closeAll();
    return result;
}

// Returns 0 once the request to show has been handed to send(), and -1 when not even the anonymous
// listener could be opened. The tray's own listener is taken, so the message has to go out under
// another one.
int TrayStartup::secondInstance()
{
    say("Failed to create corvane::Communication\n");
    corvane::log::warning(__FILE__, __LINE__,
                          QStringLiteral("Failed to create corvane::Communication(LISTENER_TARVIK). "
                                         "Another process is probably already running."));
    int code = 0;
    try {
        corvane::Communication* anonymous = corvane::Communication::instance(corvane::LISTENER_ANONYMOUS);
        anonymous->send(corvane::LISTENER_SELKOR, corvane::MESSAGE_TYPE_SHOW, QByteArray(), QByteArray(), false);
    } catch (const corvane::Communication::UnableToListenError&) {
        say("FAILURE: Unable to create any shared memory.\n");
        corvane::log::critical(__FILE__, __LINE__, QStringLiteral("FAILURE: Unable to create any shared memory."));
        code = -1;
    }
    corvane::Communication::closeAll();
    return code;
}

bool TrayStartup::waitForDaemon()
{
    corvane::Communication* anonymous = nullptr;
    try {
        // Asks for LISTENER_TARVIK, which runGuarded() has claimed by now; if that fails, the
        // caller treats it like a daemon that gave no answer.
        anonymous = corvane::Communication::instance(corvane::LISTENER_TARVIK);
    } catch (const corvane::Communication::UnableToListenError&) {
        return false;
    }
    const QByteArray id = corvane::Communication::createRandomId(8);
    QElapsedTimer clock;
    clock.start();
    // Bounded: a daemon that never answers (missing, or failing at every
    // start) ends in a message instead of a tray that waits for ever.
    while (clock.elapsed() < DaemonWaitMs) {
        if (anonymous->ping(corvane::LISTENER_DRAXLE, id, true, DaemonPingMs))
            return true;
        say("pinging draxle \n");
        // Lets the splash repaint and its 15 s limit take effect while this loop holds the main
        // thread.
        QCoreApplication::processEvents();
    }
    return false;
}

void TrayStartup::daemonMissing()
{
    corvane::log::critical(__FILE__, __LINE__, QStringLiteral("The upload service did not answer."),
                           QStringLiteral("qv_draxle gave no answer within 60 seconds."));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quovra Tandro - Critical Error!"),
                    QStringLiteral("Quovra Tandro could not start its upload service (qv_draxle)."), QMessageBox::Ok);
    box.setInformativeText(QStringLiteral("Please check that qv_draxle is installed beside qv_tarvik, "
                                          "see the log for details, and start Quovra Tandro again."));
    box.setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon2.png")));
    box.activateWindow();
    box.raise();
    box.exec();
}

int TrayStartup::noSystemTray()
{
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Quovra Tandro - Critical Error!"));
    // The variable may list several desktop names joined by colons, so XFCE is searched for rather
    // than compared. ps is asked only when it is not found there.
    bool xfce = qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("XFCE"), Qt::CaseInsensitive);
    if (!xfce) {
        QProcess ps;
        // "-opid=" prints process ids without a heading, so text left after trimming means that
        // xfce4-session is running.
        ps.start(QStringLiteral("ps"),
                 { QStringLiteral("-C"), QStringLiteral("xfce4-session"), QStringLiteral("-opid=") });
        if (ps.waitForFinished(5000)) {
            QByteArray out = ps.readAllStandardOutput();
            const int nul = out.indexOf('\0');
            if (nul >= 0)
                out.truncate(nul);
            xfce = !out.trimmed().isEmpty();
        } else {
            // Reached when ps could not be started or took longer than 5 s; xfce then stays false
            // and the general text is shown.
            ps.kill();
            ps.waitForFinished(1000);
        }
    }
    if (xfce) {
        box.setText(QStringLiteral("Quovra Tandro requires that the xfce panel (i.e., xfce's system tray) to be active "
                                   "before Tandro can launch. Please configure xfce so as to enable its panel and then "
                                   "launch Tandro."));
        box.setInformativeText(QStringLiteral("If necessary, please click OK to submit a support ticket for help "
                                              "enabling xfce's system tray. Quovra's customer service department will "
                                              "provide guidance for enabling the system tray."));
    } else {
        box.setText(QStringLiteral("Quovra Tandro requires that the system tray to be active before Tandro can launch. "
                                   "Please configure the theme settings so as to enable its system tray and then "
                                   "launch Tandro."));
        box.setInformativeText(QStringLiteral("If necessary, please click OK to submit a support ticket for help "
                                              "enabling system tray. Quovra's customer service department will "
                                              "provide guidance for enabling the system tray."));
    }
    box.setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon2.png")));
    box.setIconPixmap(QPixmap(QStringLiteral(":/images/qv_flame_icon2.png")));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.show();
    box.activateWindow();
    box.raise();
    box.setFocus(Qt::ActiveWindowFocusReason);
    // With no runner or opener set, the box runs its own modal loop and the desktop opens the
    // page. An answer other than OK only skips the page; the exit code is the same.
    const int answer = m_runBox ? m_runBox(box) : box.exec();
    if (answer == QMessageBox::Ok) {
        const QUrl page = HiddenSystrayWindow::serviceUrl(QStringLiteral("/support/submit_ticket.php"));
        if (m_openUrl)
            m_openUrl(page);
        else
            QDesktopServices::openUrl(page);
    }
    corvane::log::critical(__FILE__, __LINE__, QStringLiteral("No system tray."));
    return ExitNoSystemTray;
}
