#ifndef QV_TARVIK_HIDDENSYSTRAYWINDOW_H
#define QV_TARVIK_HIDDENSYSTRAYWINDOW_H

#include "corvane/draxle/enums.h"
#include "corvane/ipc/receivers.h"

#include <QDialog>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class DesktopProbe;
class DragAndDropPopup;
class IconTrayMenu;
class ProcessMaintainer;
class QAction;
class QVSystemTrayIcon;

namespace corvane {
class Communication;
}
namespace Draxle {
class Communication;
}

// The tray program's hub once the suite runs. Never shown itself, it owns the
// tray icon with its menu and the drop zone, holds the tray's daemon client,
// handles the messages for the tray (receiver 6) and turns menu entries and icon
// clicks into requests to the services manager, the process table and the
// desktop's URL opener.
class HiddenSystrayWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr quint32 AlertMask = 0x13; // session, upload status, batch status
    static constexpr int MyFilesHoldMs = 1500;

    HiddenSystrayWindow(ProcessMaintainer* processes, corvane::Communication* channel);
    ~HiddenSystrayWindow() override;

    void buildMenu();
    void connectSignals();
    void reRegisterAlerts();
    void notifyFilesAdded(int totalFilesInBatch);
    void showUpToDateBox();

    // How web pages are opened; the desktop's URL opener unless replaced.
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }
    // Whether the quit question is asked (a test answers it itself).
    void setConfirmQuit(std::function<bool()> confirm) { m_confirmQuit = std::move(confirm); }

    QVSystemTrayIcon* trayIcon() const { return m_trayIcon.get(); }
    IconTrayMenu* trayMenu() const { return m_trayMenu; }
    DragAndDropPopup* dropZone() const { return m_dropZone; }
    DesktopProbe* desktopProbe() const { return m_desktop; }
    int lastDraxleStatus() const { return m_lastStatus; }
    // The pointer rests on the icon and the zone waits for its show delay.
    bool showPending() const { return m_showDelay.isActive(); }
    QAction* myFilesAction() const { return m_myFiles; }
    // The id of the "My Files" request still waiting for its answer.
    QByteArray pendingMyFilesRequest() const { return m_myFilesRequestId; }
    QList<QAction*> entryActions() const;

    // The address of a page of the service's web site.
    static QUrl serviceUrl(const QString& pathAndQuery);
    // Whether the daemon's status means there is no connection.
    static bool isOffline(int status) { return (status & Draxle::DRAXLE_STATUS_BAD_CONNECTION) != 0; }

Q_SIGNALS:
    void signal_setNetworkAvailable(bool available);

public Q_SLOTS:
    void HotkeyLaunchScreenshot();
    void setIconTimer();
    void setIcon();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void launchServicesManagerProc();
    void launchScreenShotProc();
    void exitAll();
    void batchUploadInitialized(QByteArray batchId, QString fileId, int totalFilesInBatch, qint64 totalBytesInBatch);
    void handleGUIMessages(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender,
                           QByteArray replyQueueName, QByteArray payload);
    void voidOlvexArea(QRect area);
    void systrayEntered(int x, int y, QRect geometry);
    void draxleStatusAlert(Draxle::session_status_t status);
    void showDnDPopup();
    void showHelpLink();
    void checkForUpdate();
    void showTakeATour();
    void MyfilesLinkResponse(QByteArray id, int failure, QByteArray responseText);
    void openMyfilesLink();
    void enableMyFilesButton();
    void sendShowAboutDialogMsg();
    void sendViewErrorsDialogMsg();
    void enableMenu();
    void sendProxySetting();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void makeDaemonClient();
    void sendTo(corvane::receivers_t receiver, corvane::message_type_t type);
    static bool firstRunComplete();
    bool captureRunning() const;

    ProcessMaintainer* m_processes;
    corvane::Communication* m_channel;
    // Made again when the daemon restarts.
    std::unique_ptr<Draxle::Communication> m_daemon;
    // Declared after the daemon client: the icon and its mouse hook go first.
    std::unique_ptr<QVSystemTrayIcon> m_trayIcon;
    IconTrayMenu* m_trayMenu = nullptr;
    DragAndDropPopup* m_dropZone = nullptr;
    DesktopProbe* m_desktop = nullptr;
    QAction* m_showDashboard = nullptr;
    QAction* m_capture = nullptr;
    QAction* m_myFiles = nullptr;
    QAction* m_checkUpdate = nullptr;
    int m_lastStatus = Draxle::DRAXLE_STATUS_INVALID_SESSION;
    int m_hoverX = 0;
    int m_hoverY = 0;
    QRect m_hoverGeometry;
    // Runs from the pointer's arrival on the icon, as the poll sees it, until
    // the zone's show delay has passed; the pointer leaving the icon stops it,
    // so the rest counts from the last arrival.
    QTimer m_showDelay;
    bool m_upToDateAllowed = true;
    bool m_networkFlagConnected = false;
    QByteArray m_myFilesRequestId;
    std::function<void(const QUrl&)> m_openUrl;
    std::function<bool()> m_confirmQuit;
};

#endif
