/*
 * Links the tray icon, the drop zone, the daemon and the other programs. Clicks and menu entries
 * become messages on m_channel or starts through m_processes, while messages and daemon alerts
 * come back to change the menu, show balloons or mark the network as away. Hovering goes through a
 * short delay: systrayEntered() notes where the icon is, and showDnDPopup() checks again before
 * the zone comes up. The constructor builds menu and icon, but connectSignals() must follow before
 * icon clicks and messages are handled, and setIcon() before the icon is visible.
 */
#include "hiddensystraywindow.h"
#include "desktopprobe.h"
#include "draganddroppopup.h"
#include "icontraymenu.h"
#include "processhandler.h"
#include "processmaintainer.h"
#include "qvsystemtrayicon.h"

#include "corvane/ipc/communication.h"
#include "corvane/settings/deployment.h"
#include "corvane/draxle/communication.h"
#include "corvane/draxle/protocol.h"
#include "corvane/settings/registry.h"
#include "corvane/settings/servicehost.h"
#include "corvane/widgets/voidareareporter.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

HiddenSystrayWindow::HiddenSystrayWindow(ProcessMaintainer* processes, corvane::Communication* channel)
    : m_processes(processes)
    , m_channel(channel)
{
    // Its notices tell the status panel where they stand.
    corvane::VoidAreaReporter::setEndpoint(channel);
    m_openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    m_confirmQuit = [] {
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("Quovra Tandro"));
        box.setText(tr("This will exit Quovra Tandro."));
        box.setInformativeText(tr("Do you wish to quit?"));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setIcon(QMessageBox::Question);
        box.show();
        box.activateWindow();
        box.raise();
        return box.exec() == QMessageBox::Yes;
    };
    m_showDelay.setSingleShot(true);
    connect(&m_showDelay, &QTimer::timeout, this, &HiddenSystrayWindow::showDnDPopup);
    m_desktop = new DesktopProbe(this);
    // Runs in the background; until it answers, balloonsSuppressed() is false and a batch starting
    // meanwhile still gets its balloon.
    m_desktop->start(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    buildMenu();
}

HiddenSystrayWindow::~HiddenSystrayWindow() = default;

bool HiddenSystrayWindow::firstRunComplete()
{
    return corvane::registry().get_runonce();
}

QUrl HiddenSystrayWindow::serviceUrl(const QString& pathAndQuery)
{
    return QUrl(QStringLiteral("https://") + corvane::uploadServerHost() + pathAndQuery);
}

void HiddenSystrayWindow::buildMenu()
{
    m_trayMenu = new IconTrayMenu(this);
    m_showDashboard
        = m_trayMenu->addAction(tr("Show &Dashboard"), this, &HiddenSystrayWindow::launchServicesManagerProc);
    m_capture = m_trayMenu->addAction(tr("&Capture Screenshot (ctrl+alt+s)"), this,
                                      &HiddenSystrayWindow::launchScreenShotProc);
    m_trayMenu->addSeparator();
    m_myFiles = m_trayMenu->addAction(tr("&My Files"), this, &HiddenSystrayWindow::openMyfilesLink);
    m_checkUpdate = m_trayMenu->addAction(tr("Check for &Update"));
    // These stay grey until enableMenu(), called from connectSignals() once the first run is
    // complete, or on MESSAGE_TYPE_ENABLE_MENU. The update entry also has no slot until then.
    for (QAction* a : { m_showDashboard, m_capture, m_myFiles, m_checkUpdate })
        a->setEnabled(false);

    auto* help = new QMenu(tr("&Help && Support"), m_trayMenu);
    help->addAction(tr("Ta&ke a Tour"), this, &HiddenSystrayWindow::showTakeATour);
    help->addAction(tr("Contact &Support"), this, &HiddenSystrayWindow::showHelpLink);
    help->addAction(tr("View &Errors"), this, &HiddenSystrayWindow::sendViewErrorsDialogMsg);
    help->addAction(tr("Se&ttings"), this, &HiddenSystrayWindow::sendProxySetting);
    help->addSeparator();
    help->addAction(tr("&About"), this, &HiddenSystrayWindow::sendShowAboutDialogMsg);
    m_trayMenu->addMenu(help);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(tr("&Quit Quovra Tandro"), this, &HiddenSystrayWindow::exitAll);

    m_dropZone = new DragAndDropPopup(this);
    connect(m_trayMenu, &QMenu::aboutToShow, m_dropZone, &DragAndDropPopup::hideAtOnce);
    // The icon has no parent and belongs to the unique_ptr, while the menu and the drop zone are
    // given this window as parent. Members are destroyed before child objects, so the icon goes
    // before the menu it refers to; setContextMenu() does not take ownership.
    m_trayIcon = std::make_unique<QVSystemTrayIcon>(nullptr);
    m_trayIcon->setContextMenu(m_trayMenu);
    connect(m_trayIcon.get(), &QVSystemTrayIcon::systrayEntered, this, &HiddenSystrayWindow::systrayEntered);
    connect(m_trayIcon.get(), &QVSystemTrayIcon::systrayExited, m_dropZone, &DragAndDropPopup::systrayExited);
    // A delay left running would judge a later brief pass by the earlier
    // arrival and could show the zone for a visit the poll never saw, which
    // then no "left" would ever take down.
    connect(m_trayIcon.get(), &QVSystemTrayIcon::systrayExited, &m_showDelay, &QTimer::stop);
    connect(m_trayIcon.get(), &QVSystemTrayIcon::hidePopup, m_dropZone, &DragAndDropPopup::hide);
    connect(m_dropZone, &DragAndDropPopup::voidOlvexArea, this, &HiddenSystrayWindow::voidOlvexArea);
}

QList<QAction*> HiddenSystrayWindow::entryActions() const
{
    return m_trayMenu->actions();
}

// Called again when the daemon announces its start. Assigning to m_daemon destroys the former
// client and its connections, so an alert is not handled twice, and the new client registers
// afresh.
void HiddenSystrayWindow::makeDaemonClient()
{
    m_daemon = std::make_unique<Draxle::Communication>(m_channel, nullptr);
    m_daemon->registerAlerts(AlertMask, true);
    connect(m_daemon.get(), &Draxle::Communication::alertSessionStatus, this, &HiddenSystrayWindow::draxleStatusAlert);
    connect(m_daemon.get(), &Draxle::Communication::batchUploadInitialized, this,
            &HiddenSystrayWindow::batchUploadInitialized);
    connect(m_daemon.get(), &Draxle::Communication::responseLoginToken, this,
            &HiddenSystrayWindow::MyfilesLinkResponse);
}

// To be called once: a second call would connect the same slots again, and one click on the icon
// would be handled twice.
void HiddenSystrayWindow::connectSignals()
{
    makeDaemonClient();
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, &HiddenSystrayWindow::iconActivated);
    connect(m_channel, &corvane::Communication::gotShutdownRequest, qApp, &QCoreApplication::quit);
    connect(m_channel, &corvane::Communication::receivedMessage, this, &HiddenSystrayWindow::handleGUIMessages);
    connect(m_dropZone, &DragAndDropPopup::requestlaunchScreenShot, this, &HiddenSystrayWindow::launchScreenShotProc);
    if (firstRunComplete())
        enableMenu();
}

void HiddenSystrayWindow::reRegisterAlerts()
{
    makeDaemonClient();
}

void HiddenSystrayWindow::setIconTimer()
{
    QTimer::singleShot(1000, this, &HiddenSystrayWindow::setIcon);
}

void HiddenSystrayWindow::setIcon()
{
    const QIcon icon(QStringLiteral(":/images/qv_flame_icon.png"));
    m_trayIcon->setIcon(icon);
    setWindowIcon(icon);
    m_trayIcon->setVisible(true);
}

void HiddenSystrayWindow::sendTo(corvane::receivers_t receiver, corvane::message_type_t type)
{
    m_channel->send(receiver, type, QByteArray(), QByteArray(), false);
}

// A plain or middle click starts the program even before the first run is complete, but the toggle
// is sent only after it. A double click asks for showing, not hiding, and starts nothing. Context
// needs no work here, because the icon opens the menu set with setContextMenu().
void HiddenSystrayWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        if (firstRunComplete())
            sendTo(corvane::LISTENER_SELKOR, corvane::MESSAGE_TYPE_SHOW);
        break;
    case QSystemTrayIcon::Context: break;
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::MiddleClick:
        m_processes->start(ProcessMaintainer::SELKOR);
        if (firstRunComplete())
            sendTo(corvane::LISTENER_SELKOR, corvane::MESSAGE_TYPE_SHOW_HIDE_TOGGLE);
        break;
    default:
        std::printf("HiddenSystrayWindow::iconActivated(): uncaught reason:%d\n", int(reason));
        std::fflush(stdout);
        break;
    }
}

void HiddenSystrayWindow::launchServicesManagerProc()
{
    // Started first, so that there is a program to receive the message.
    m_processes->start(ProcessMaintainer::SELKOR);
    sendTo(corvane::LISTENER_SELKOR, corvane::MESSAGE_TYPE_SHOW);
}

void HiddenSystrayWindow::launchScreenShotProc()
{
    // The zone stays on top of other windows, so it is told to go before the capture tool starts.
    m_dropZone->fadeOut();
    m_processes->start(ProcessMaintainer::YORTEL);
}

void HiddenSystrayWindow::HotkeyLaunchScreenshot()
{
    launchScreenShotProc();
}

void HiddenSystrayWindow::checkForUpdate()
{
    sendTo(corvane::LISTENER_SELKOR, corvane::MESSAGE_TYPE_UPDATE_REQUEST);
}

void HiddenSystrayWindow::sendShowAboutDialogMsg()
{
    sendTo(corvane::LISTENER_SELKOR, corvane::MESSAGE_TYPE_SHOW_ABOUTDIALOG_REQUEST);
}

void HiddenSystrayWindow::sendProxySetting()
{
    sendTo(corvane::LISTENER_SELKOR, corvane::MESSAGE_TYPE_SHOW_PROXY_SETTING);
}

void HiddenSystrayWindow::sendViewErrorsDialogMsg()
{
    sendTo(corvane::LISTENER_SELKOR, corvane::MESSAGE_TYPE_SHOW_EVENT_LOG);
}

void HiddenSystrayWindow::showTakeATour()
{
    m_openUrl(serviceUrl(QStringLiteral("/software/tandro/tour.php?install=true")));
}

void HiddenSystrayWindow::showHelpLink()
{
    const QString configured = corvane::deployment::value(QStringLiteral("links/support"));
    m_openUrl(configured.isEmpty() ? serviceUrl(QStringLiteral("/support/")) : QUrl(configured));
}

// The answer arrives later in MyfilesLinkResponse(), matched by the random id. The entry is greyed
// only if the request went out, and comes back after MyFilesHoldMs whether or not an answer came.
// Before connectSignals() there is no daemon client and nothing happens.
void HiddenSystrayWindow::openMyfilesLink()
{
    const QByteArray id = corvane::Communication::createRandomId(8);
    if (m_daemon && m_daemon->requestLoginToken(id, false)) {
        m_myFilesRequestId = id;
        m_myFiles->setEnabled(false);
        QTimer::singleShot(MyFilesHoldMs, this, &HiddenSystrayWindow::enableMyFilesButton);
    }
}

void HiddenSystrayWindow::enableMyFilesButton()
{
    m_myFiles->setEnabled(true);
}

void HiddenSystrayWindow::MyfilesLinkResponse(QByteArray id, int failure, QByteArray responseText)
{
    // Every client on this endpoint sees every answer: only the answer to the
    // request made here opens a page, and only once.
    if (m_myFilesRequestId.isEmpty() || id != m_myFilesRequestId)
        return;
    // Cleared before the result is looked at, so a failed answer also ends the request.
    m_myFilesRequestId.clear();
    if (failure != 0 || responseText.isEmpty())
        return;
    // The token is percent-encoded because characters such as + or & would change the query: a+b
    // is sent as a%2Bb.
    const QUrl url = serviceUrl(QStringLiteral("/api/user/login_with_token.php?login_token=")
                                + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(responseText))));
    m_openUrl(url);
}

// May run more than once, at start and again on a MESSAGE_TYPE_ENABLE_MENU. Qt::UniqueConnection
// keeps a single connection, or one click would send several update requests; it works with a
// member function but not with a lambda.
void HiddenSystrayWindow::enableMenu()
{
    for (QAction* a : { m_showDashboard, m_capture, m_myFiles, m_checkUpdate })
        a->setEnabled(true);
    connect(m_checkUpdate, &QAction::triggered, this, &HiddenSystrayWindow::checkForUpdate, Qt::UniqueConnection);
}

void HiddenSystrayWindow::handleGUIMessages(corvane::message_type_t type, QByteArray, corvane::receivers_t, QByteArray,
                                            QByteArray payload)
{
    // Only the drop zone message has its payload decoded, and one that cannot be decoded leaves
    // zone and menu as they are.
    switch (type) {
    case corvane::MESSAGE_TYPE_DRAXLE_START: reRegisterAlerts(); break;
    case corvane::MESSAGE_TYPE_DROPZONE_SHOW_DELAY: {
        Draxle::Protocol::DropZoneShowDelay delay;
        if (!Draxle::Protocol::decode(payload, delay))
            return;
        // One flag governs both: while suppressed, hovering does not bring up the zone, and the
        // menu is disabled and closed if open.
        const bool suppressed = delay.suppress;
        m_dropZone->setShowSuppressed(suppressed);
        m_trayMenu->setEnabled(!suppressed);
        if (suppressed) {
            m_trayMenu->hide();
        } else {
            m_trayMenu->raise();
            m_trayMenu->activateWindow();
        }
        break;
    }
    case corvane::MESSAGE_TYPE_ENABLE_MENU: enableMenu(); break;
    case corvane::MESSAGE_TYPE_SYSTEM_UP_TO_DATE: showUpToDateBox(); break;
    default: break;
    }
}

// An empty rectangle, sent when the zone goes, says that it no longer covers anything.
void HiddenSystrayWindow::voidOlvexArea(QRect area)
{
    m_channel->send(corvane::LISTENER_OLVEX, corvane::MESSAGE_TYPE_VOID_AREA, corvane::Communication::createRandomId(8),
                    Draxle::Protocol::encode(Draxle::Protocol::VoidArea { QByteArray("tarvikdnd"), area }), false);
}

bool HiddenSystrayWindow::captureRunning() const
{
    const QSharedPointer<ProcessHandler> tool = m_processes ? m_processes->handler(ProcessMaintainer::YORTEL) : nullptr;
    return tool && tool->isRunning();
}

void HiddenSystrayWindow::systrayEntered(int x, int y, QRect geometry)
{
    // The zone would cover the menu the user just opened on the icon; and while
    // a capture runs, the pointer rests on the frozen picture of the icon (the
    // capture was chosen from the menu by key), where the zone would come up
    // over the capture.
    if (m_trayMenu->isVisible() || captureRunning())
        return;
    // A zone that is up, even one fading out, is kept rather than placed again;
    // pointerBackOnIcon() stops its hide timer and turns a fade-out round.
    if (!m_dropZone->isHidden()) {
        m_dropZone->pointerBackOnIcon();
        return;
    }
    sendTo(corvane::LISTENER_OLVEX, corvane::MESSAGE_TYPE_SHOW_POPUP);
    m_hoverX = x;
    m_hoverY = y;
    m_hoverGeometry = geometry;
    // A second arrival during the delay updates the stored position but does not restart the wait,
    // which still counts 1050 or 50 ms from the first.
    if (!m_showDelay.isActive())
        m_showDelay.start(corvane::registry().get_dropzone_delay() ? 1050 : 50);
}

void HiddenSystrayWindow::showDnDPopup()
{
    // Connected once, as each repeated connect() would add another call of the slot for the same
    // signal.
    if (!m_networkFlagConnected) {
        connect(this, &HiddenSystrayWindow::signal_setNetworkAvailable, m_dropZone,
                &DragAndDropPopup::setNetworkAvailable);
        m_networkFlagConnected = true;
    }
    // Statuses that came before the connection was made never reached the zone, so the last one is
    // handed over directly.
    m_dropZone->setNetworkAvailable(!isOffline(m_lastStatus));
    // A brief pass over the icon on the way elsewhere brings nothing up: the
    // pointer must still rest on the icon when the delay ends.
    if (m_dropZone->isHidden() && !m_trayMenu->isVisible() && !captureRunning() && m_trayIcon->pointerRestsOnIcon())
        m_dropZone->systrayEntered(m_hoverX, m_hoverY, m_hoverGeometry);
}

void HiddenSystrayWindow::draxleStatusAlert(Draxle::session_status_t status)
{
    m_lastStatus = int(status);
    Q_EMIT signal_setNetworkAvailable(!isOffline(m_lastStatus));
}

void HiddenSystrayWindow::batchUploadInitialized(QByteArray, QString, int totalFilesInBatch, qint64)
{
    notifyFilesAdded(totalFilesInBatch);
}

void HiddenSystrayWindow::notifyFilesAdded(int totalFilesInBatch)
{
    if (m_desktop->balloonsSuppressed())
        return;
    m_trayIcon->showMessage(QString(), QString::number(totalFilesInBatch) + tr(" new file(s) added for upload"),
                            QSystemTrayIcon::Information, 3000);
}

void HiddenSystrayWindow::showUpToDateBox()
{
    // exec() runs its own event loop, so another up-to-date message can arrive while the box is
    // open. The flag drops it, so boxes do not pile up.
    if (!m_upToDateAllowed)
        return;
    m_upToDateAllowed = false;
    QMessageBox box;
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    box.setWindowTitle(QStringLiteral("Quovra Tandro Update"));
    box.setText(tr("Update Status"));
    box.setInformativeText(tr("The system is up-to-date.\n"));
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon2.png")));
    box.setIconPixmap(QPixmap(QStringLiteral(":/images/logo.png")));
    box.exec();
    m_upToDateAllowed = true;
}

void HiddenSystrayWindow::exitAll()
{
    if (!m_confirmQuit())
        return;
    // The shutdown requests go out over the channel before stopAll(), and exit() only ends the
    // event loop once control has returned to it.
    m_trayIcon->hide();
    m_channel->shutdown(corvane::LISTENER_OLVEX, true);
    m_channel->shutdown(corvane::LISTENER_SELKOR, true);
    {
        // A client of its own, since m_daemon is null until connectSignals() has run.
        Draxle::Communication daemon(m_channel);
        daemon.shutdownDraxle(false);
    }
    m_processes->stopAll();
    QCoreApplication::exit(0);
}

// The base version is not called, so the event stays accepted; QWidget's own would ignore it.
void HiddenSystrayWindow::mouseMoveEvent(QMouseEvent*)
{
}
