// The start-up while a first-run dialog is open: a shutdown request from
// another program ends the dialog and the program, and a show request is not
// lost. The licence dialog plugs in through the first-run seam.
#include "corvane/ipc/communication.h"
#include "corvane/settings/registry.h"
#include "services-manager/firstrun/firstrun.h"
#include "services-manager/mainwindow.h"
#include "services-manager/selkorstartup.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {

void sendToManager(corvane::message_type_t type)
{
    corvane::Communication::instance(corvane::LISTENER_ANONYMOUS)
        ->send(corvane::LISTENER_SELKOR, type, QByteArray(), QByteArray(), true);
}

// Lives in the test function, so the results can still be read after the start-up has returned,
// whatever became of the object that filled them.
struct Seen {
    bool eulaRan = false;
    bool eulaReturned = false;
    bool logInShown = false;
};

class DialogFirstRun : public selkor::FirstRun {
public:
    explicit DialogFirstRun(Seen& seen)
        : seen(seen)
    {
    }
    // Always true, so that the start-up takes the path through the licence dialog.
    bool eulaNeedsAcceptance() override { return true; }
    bool showEulaDialog() override
    {
        QDialog eula;
        // Both timers are set before exec, which blocks; they fire inside the dialog's own event
        // loop. Show goes out at 300 ms, well ahead of the shutdown at 1500 ms.
        QTimer::singleShot(300, [] { sendToManager(corvane::MESSAGE_TYPE_SHOW); });
        QTimer::singleShot(1500, [] { sendToManager(corvane::MESSAGE_TYPE_SHUTDOWN); });
        seen.eulaRan = true;
        // Nothing here answers the dialog, so exec returns only when something outside closes it.
        // Unless that yields Accepted, the method reports no acceptance.
        const int answer = eula.exec();
        seen.eulaReturned = true;
        return answer == QDialog::Accepted;
    }
    void showLogInPage() override { seen.logInShown = true; }
    Seen& seen;
};

} // namespace

class tst_selkor_firstrun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shutdownDuringTheLicenceDialogIsObeyed();
};

void tst_selkor_firstrun::shutdownDuringTheLicenceDialogIsObeyed()
{
    Seen seen;
    bool windowShown = false;
    selkor::StartupParts parts;
    parts.makeFirstRun = [&](MainWindow*) { return new DialogFirstRun(seen); };
    parts.windowReady = [&](MainWindow* w) {
        auto* poll = new QTimer(w);
        // The window may be visible only briefly before the shutdown, so it is sampled every 20 ms
        // and a single sighting is kept. The timer is a child of the window and goes with it.
        QObject::connect(poll, &QTimer::timeout, w, [w, &windowShown] { windowShown = windowShown || w->isVisible(); });
        poll->start(20);
    };
    QElapsedTimer clock;
    clock.start();
    // Blocks until the start-up and its event loop are over; the checks below look at what it left
    // behind.
    const int rc = selkor::runServicesManager(*qApp, parts);
    QCOMPARE(rc, 0);
    QVERIFY(clock.elapsed() < 60000);
    QVERIFY(seen.eulaRan && seen.eulaReturned);
    QVERIFY2(!seen.logInShown, "a dialog ended by a shutdown is no acceptance");
    corvane::registry reg;
    QVERIFY2(!reg.get_installation_id().isEmpty(), "a first run stores an installation id before the dialogs");
    QVERIFY(reg.get_dropzone_delay());
    QVERIFY(reg.get_launch_on_bootup());
    QVERIFY2(windowShown, "the show request sent during the dialog was handled");
}

QTEST_MAIN(tst_selkor_firstrun)
#include "tst_selkor_firstrun.moc"
