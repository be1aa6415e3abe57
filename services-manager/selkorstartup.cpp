/*
 * Takes the services manager from its claim on the message channel through the first run and the
 * event loop to teardown. runServicesManager claims the channel first; when that fails it asks the
 * running instance to show itself and returns. Otherwise it builds the relay, problem list,
 * message thread and main window, connects them, and chooses between licence dialog, log-in page
 * and enabled menu. The message thread and the event loop start only if that choice lets the
 * program go on. The relay's shutdown flag is read again at several points, as a stop request can
 * come in while a dialog is open.
 */
#include "services-manager/selkorstartup.h"

#include "services-manager/firstrun/firstrunexit.h"

#include "corvane/client/breadcrumbs.h"
#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/log/log.h"
#include "corvane/settings/registry.h"
#include "corvane/runtime/unixsignalhandler.h"
#include "services-manager/autostartentry.h"
#include "services-manager/dialogmanager.h"
#include "services-manager/earlymessagerelay.h"
#include "services-manager/firstrun/firstrun.h"
#include "services-manager/mainwindow.h"
#include "services-manager/msgthd.h"
#include "services-manager/problemlist.h"
#include "services-manager/settingstidy.h"
#include "services-manager/suiteshutdown.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace selkor {

namespace {

int askRunningInstanceToShow()
{
    std::fprintf(stderr, "Instance of qv_selkor already running. Asking Selkor to show.\n");
    // Sent as the anonymous listener, because the services manager's own receiver is held by the
    // instance being addressed.
    corvane::Communication::instance(corvane::LISTENER_ANONYMOUS)
        ->send(corvane::LISTENER_SELKOR, corvane::MESSAGE_TYPE_SHOW, QByteArray(), QByteArray(), true);
    corvane::log::warning(__FILE__, __LINE__, QStringLiteral("Instance of qv_selkor already running."), QString());
    // A second start counts as a success, so the caller sees exit status 0.
    return 0;
}

void showLogInPage(FirstRun& firstRun, const QString& note)
{
    firstRun.showLogInPage();
    corvane::log::info(__FILE__, __LINE__, note);
}

} // namespace

// Connects both ways: the window's cancel, pause, resume and email signals go to the thread
// object, the rest come from it. Must run before the thread starts, or its first signals find no
// receiver. Signals emitted inside the running thread reach the window queued, on the GUI thread,
// as Qt's default connection type compares the emitting thread with the receiver's.
void wireMessageThread(msg_thd* t, MainWindow* w)
{
    QObject::connect(t, &msg_thd::bad_session, w, &MainWindow::handleBadSession);
    QObject::connect(t, &msg_thd::alertActivityState, w, &MainWindow::alertActivityState);
    QObject::connect(t, &msg_thd::batchUploadIncoming, w, &MainWindow::batchUploadIncoming);
    QObject::connect(t, &msg_thd::batchUploadInitialized, w, &MainWindow::batchUploadInitialized);
    QObject::connect(t, &msg_thd::batchUploadProgress, w, &MainWindow::batchUploadProgress);
    QObject::connect(t, &msg_thd::batchUploadComplete, w, &MainWindow::batchUploadComplete);
    QObject::connect(w, &MainWindow::cancel_upload, t, &msg_thd::cancelUploadAttempt);
    QObject::connect(w, &MainWindow::pause_batch, t, &msg_thd::pauseUploadAttempt);
    QObject::connect(w, &MainWindow::resume_batch, t, &msg_thd::resumeUploadAttempt);
    QObject::connect(t, &msg_thd::currentBatchChangedNotification, w, &MainWindow::currentBatchChangedNotification);
    QObject::connect(t, &msg_thd::set_network_connection_status, w, &MainWindow::set_network_connection_status);
    QObject::connect(w, &MainWindow::email_set, t, &msg_thd::email_set);
    QObject::connect(t, &msg_thd::exitAll, w, &MainWindow::shutdownSignalReceived);
}

// The network status goes to the first run as well as to the window, so the same signal feeds
// both.
void wireFirstRun(msg_thd* t, MainWindow* w, FirstRun* firstRun)
{
    QObject::connect(firstRun, &FirstRun::enableMenu, w, &MainWindow::enableMenu);
    QObject::connect(firstRun, &FirstRun::doneSuccessfulLogIn, w, &MainWindow::requestFolderListing);
    QObject::connect(t, &msg_thd::set_network_connection_status, firstRun, &FirstRun::set_network_connection_status);
}

int runServicesManager(QApplication& app, const StartupParts& parts)
{
    // Without this Qt would leave the event loop when the last visible window closes, for instance
    // a log-in page while the main window is hidden.
    app.setQuitOnLastWindowClosed(false);
    corvane::UnixSignalHandler::install();

    corvane::Communication* channel = nullptr;
    try {
        // Claiming the receiver doubles as the single-instance test. It comes before the window,
        // thread and settings work, so a second start has nothing to undo.
        channel = corvane::Communication::instance(corvane::LISTENER_SELKOR);
    } catch (const corvane::Communication::UnableToListenError&) {
        return askRunningInstanceToShow();
    }
    // From here on nothing addressed to the services manager is lost: a shutdown
    // ends even a first-run dialog, other messages wait for the main window.
    EarlyMessageRelay relay(channel);

    ProblemList::create(&app);

    // Qt keeps only a pointer to an installed translator, so it lives in this function's frame for
    // the whole run. It is installed before the window is built, so texts translated in
    // constructors already find it.
    QTranslator translator;
    installTranslation(translator, QLocale::system(), QCoreApplication::applicationDirPath());

    // Types carried by queued signals must be registered before the first such signal is emitted.
    Draxle::Communication::registerMetaTypes();
    qRegisterMetaType<corvane::md_upload_origin_t>("corvane::md_upload_origin_t");
    auto thread = std::make_unique<msg_thd>();
    auto window = std::make_unique<MainWindow>();
    window->setAutostartEntry(parts.autostart ? parts.autostart : std::make_shared<AutostartEntry>());
    // Ownership stays here; the window gets only a raw pointer.
    std::unique_ptr<DocumentViewers> viewers(parts.makeDocumentViewers ? parts.makeDocumentViewers(window.get())
                                                                       : new DocumentViewers);
    window->setDocumentViewers(viewers.get());
    QObject::connect(&relay, &EarlyMessageRelay::delivered, window.get(), &MainWindow::handleGUIMessages);
    if (parts.windowReady)
        parts.windowReady(window.get());
    // Comes after the connection to handleGUIMessages, since a message delivered earlier would
    // have no slot to go to.
    relay.attach();

    SettingsTidy::beforeFirstRun();

    std::unique_ptr<FirstRun> firstRun(parts.makeFirstRun ? parts.makeFirstRun(window.get()) : new FirstRun);
    MainWindow* w = window.get();
    msg_thd* t = thread.get();
    wireMessageThread(t, w);
    wireFirstRun(t, w, firstRun.get());

    corvane::BreadCrumbs usage;

    // The first-run decision.
    const bool eulaNeeded = firstRun->eulaNeedsAcceptance();
    // Read once, like eulaNeeded, before a dialog opens, so the branches below work on the same
    // pair of answers even if the stored values change meanwhile. With the run done but the
    // licence needed again, the user sees the licence dialog and then gets the menu, without the
    // log-in page.
    const bool firstRunDone = corvane::registry().get_runonce();
    bool goesOn = true;
    if (!firstRunDone) {
        corvane::registry reg;
        reg.create_installation_id();
        if (eulaNeeded)
            reg.set_dropzone_delay(QStringLiteral("1"));
        usage.track(QStringLiteral("launch"),
                    QStringLiteral("Step 1 of 5 - Launch Quovra Tandro from OS ") + usage.osDescription(),
                    QStringLiteral("Unknown"));
    }
    if (eulaNeeded) {
        // A shutdown that is already requested skips the dialog; goesOn then turns false although
        // nobody refused the licence.
        goesOn = relay.shutdownRequested() ? false : firstRun->showEulaDialog();
        // Tested again because the shutdown may have arrived while the dialog was open.
        if (goesOn && !relay.shutdownRequested()) {
            if (firstRunDone)
                w->enableMenu();
            else
                showLogInPage(*firstRun, QStringLiteral("Showing login dialog: First run"));
        }
    } else if (!firstRunDone) {
        showLogInPage(*firstRun, QStringLiteral("Showing login dialog: First run, but EULA already accepted."));
    } else {
        w->enableMenu();
    }
    SettingsTidy::afterFirstRunDecision();

    int result = 0;
    // Must be tested before goesOn: a shutdown that skipped the licence dialog also leaves goesOn
    // false and would otherwise be handled as a refusal.
    if (relay.shutdownRequested()) {
        // Asked to stop while a first-run dialog was open: the sender stops the
        // suite; this program only leaves.
        result = 0;
    } else if (!goesOn) {
        stopSuiteAfterRefusal(nullptr);
    } else {
        new DialogManager(&app);
        std::unique_ptr<UpdateCheck> update(parts.makeUpdateCheck ? parts.makeUpdateCheck() : new UpdateCheck);
        // The update object is the timer's context: if the user quits after two seconds, it is
        // destroyed first and the lambda, with its raw pointer, does not run.
        QTimer::singleShot(5000, update.get(), [u = update.get()] { u->checkForAutoUpdate(false); });
        QObject::connect(w, &MainWindow::checkForUpdate, update.get(), &UpdateCheck::checkForUpdate);
        QObject::connect(w, &MainWindow::checkForChangeLog, update.get(), &UpdateCheck::checkForChangeLog);
        QObject::connect(update.get(), &UpdateCheck::update_check_status, w, &MainWindow::update_check_status);
        QObject::connect(update.get(), &UpdateCheck::changelog_check_status, w, &MainWindow::changelog_check_status);
        QObject::connect(update.get(), &UpdateCheck::changelog_ready, w, &MainWindow::changelog_ready);
        QObject::connect(firstRun.get(), &FirstRun::checkForAutoUpdate, update.get(), &UpdateCheck::checkForAutoUpdate);
        // Started only now, when the connections are made and the first run has been decided.
        thread->start();
        // From here the window sees the application's events before their targets do; the filter
        // is taken off again before the window is destroyed.
        app.installEventFilter(w);
        // A shutdown that came after the first run but before the loop started.
        if (!relay.shutdownRequested())
            result = app.exec();
        app.removeEventFilter(w);
        update.reset();
        thread->exit(0);
        // exit() only asks; wait() blocks until the thread's run() has returned, so it no longer
        // emits signals while the objects below are destroyed.
        thread->wait();
    }
    // _exit runs no destructors and does not flush stdio, hence the explicit flush before it.
    if (SuiteShutdown::sendsLeftBehind()) {
        // A send into a dead program's queue is still blocked; destructors would
        // wait for it forever.
        std::fflush(nullptr);
        ::_exit(result);
    }
    // Reverse order of creation: the first run and the viewers may have been made by factories
    // that were given the window, so they go before it, and the thread goes last.
    firstRun.reset();
    viewers.reset();
    window.reset();
    thread.reset();
    return result;
}

} // namespace selkor
