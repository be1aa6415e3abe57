/*
 * Keeps the account, network, activity and pause state in private fields that const getters
 * expose, and takes its input through slots, so other code can read the state but not write it
 * directly. Problems arrive through topProblemChanged() and problemResolved(), which
 * selkor::ProblemList::follow() ties to the warning system. Upload events are offered again as
 * signals that carry a batch id, so several batches can be told apart. The promotion dialog, the
 * two notices and the router are held by unique_ptr; the other parts are raw pointers. As with any
 * widget, all of it must run on the GUI thread.
 */
#ifndef SELKOR_MAINWINDOW_H
#define SELKOR_MAINWINDOW_H

#include "corvane/draxle/batchuploadprogress.h"
#include "corvane/draxle/enums.h"
#include "corvane/draxle/fileuploadlist.h"
#include "corvane/ipc/receivers.h"
#include "services-manager/destinationrouter.h"
#include "services-manager/errorlogfile.h"
#include "services-manager/selkortypes.h"

#include <QFrame>
#include <QMap>
#include <QPixmap>
#include <QStringList>
#include <QTimer>

#include <memory>

class DialogEventViewer;
class DialogSettings;
class DialogVersion;
class FolderListingRequest;
class QDialog;
class QLabel;
class QMenu;
class QMovie;
class QPushButton;
class QVBoxLayout;
class StatusGfx;
class UpSellDialog;
class batch_promotion_dialog;
class plugin_share;
class plugin_sync;
namespace corvane {
class Communication;
class Pulsator;
}
namespace Draxle {
class Communication;
}
namespace selkor {
class AutostartEntry;
class DocumentViewers;
}

// The services manager's main window: the state of the services, the share and
// sync panels, the account's pages, and the dialogs the other programs open
// through it. Hidden until the tray or another program asks for it.
class MainWindow : public QFrame, public selkor::DestinationAsker {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    // Must be defined where the dialog types are complete: this header only forward-declares
    // batch_promotion_dialog, UpSellDialog and QDialog, and unique_ptr cannot delete an incomplete
    // type.
    ~MainWindow() override;

    // True from the start, because m_networkStatus begins as NETWORK_STATUS_CONNECTED; before the
    // first report it is an assumption and not a measurement.
    bool isNetworkConnected() const { return m_networkStatus == NETWORK_STATUS_CONNECTED; }
    int accountStatus() const { return m_accountStatus; }
    int actionMode() const { return m_actionMode; }
    bool isPaused() const { return m_paused; }
    QString servicesText() const;
    QString actionText() const;
    int statusPictureState() const;

    DialogSettings* settingsDialog() const { return m_settings; }
    DialogEventViewer* eventViewer() const { return m_eventViewer; }
    DialogVersion* aboutBox() const { return m_about; }
    // This getter and the two below return what a unique_ptr holds: null while there is no such
    // dialog, and dangling once the window replaces or drops it. Callers should ask again instead
    // of storing the pointer, and must not delete it.
    batch_promotion_dialog* promotionDialog() const { return m_promotion.get(); }
    UpSellDialog* quotaNotice() const { return m_quotaNotice.get(); }
    QDialog* featureNotice() const { return m_featureNotice.get(); }
    plugin_share* sharePanel() const { return m_share; }
    // The drop area is the status background itself, so this is null until that widget has been
    // created.
    QWidget* dropArea() const { return m_statusBackground; }
    QPushButton* actionOverlay() const { return m_actionOverlay; }
    // Points to a member, not to a heap object: it must not be deleted and is valid only as long
    // as the window.
    QTimer* raiseTimer() { return &m_raiseTimer; }
    const selkor::DestinationRouter& destinationRouter() const { return *m_router; }

    // The class has no field for the entry or for the viewers below, so neither can be read back
    // from the window.
    void setAutostartEntry(std::shared_ptr<selkor::AutostartEntry> entry);
    void setDocumentViewers(selkor::DocumentViewers* viewers);

    // DestinationAsker: the destination-folder dialog for handed-over files.
    void askForScreenshot(const QString& path) override;
    void askForShellBatch(const selkor::ShellBatchCollector::Batch& batch) override;

Q_SIGNALS:
    void batchUploadIncoming(QByteArray batchId, QString fileId, corvane::md_upload_origin_t origin);
    void batchUploadInitialized(QByteArray batchId, QString fileId, int totalFilesInBatch, qint64 totalBytesInBatch);
    void batchUploadProgress(Draxle::BatchUploadProgress progress);
    // The four counts stand in a row with the same type, in the order uploaded, failed, canceled,
    // ignored. A swapped pair would still compile, so keep this order in step with the signal of
    // the same name in msg_thd.
    void batchUploadComplete(QByteArray batchId, QString fileId, QByteArray uploadViewUrl, int totalFilesUploaded,
                             int totalFilesFailed, int totalFilesCanceled, int totalFilesIgnored,
                             QString baseUploadPath, Draxle::FileUploadList uploadDataList,
                             corvane::md_upload_origin_t origin);
    void resume_batch();
    void pause_batch();
    void closePromotionDialog();
    void cancel_upload();
    void error_resolved_event_viewer(QString text);
    void checkForUpdate(bool force);
    void update_check_status(bool success, QString info);
    void checkForChangeLog();
    void changelog_check_status(bool failed_download, QString info);
    void changelog_ready();
    void email_set(QString email);
    // The red text the log-in window shows after the daemon restarted.
    void temporaryErrorText(QString text);
    // The quit sequence is done: the program's loop is about to end.
    void quitRequested();

public Q_SLOTS:
    void alertActivityState(Draxle::activity_state_t state);
    // Called for each topProblem signal of the warning system once follow() has run;
    // problemResolved() is its counterpart for problemRemoved. The kind is the number the problem
    // was added under, for example ProblemList::InvalidLogin.
    void topProblemChanged(int kind, QString shortText, QString longText);
    void problemResolved(int kind, QString shortText, QString longText);
    void updateAccntStatus(accnt_status_t status);
    void set_network_connection_status(network_status_t status);
    void currentBatchChangedNotification(QByteArray batchId);
    void SLOT_recommendBatchPromotion(QByteArray batchId, qint64 batchSize, qint64 remaining);
    void SLOT_receivedBatchPromotionSettings(bool uploadNow);
    void cancelAllBatches();
    void actionButtonClick();
    void batchUploadInitializedSlot(QByteArray batchId, QString fileId, int totalFiles, qint64 totalBytes);
    void openMyfilesLink();
    void MyfilesLinkResponse(QByteArray id, int failure, QByteArray token);
    void launchAccountSettings();
    void launchEventViewer();
    void launchVersionDialog();
    void launchSupportPage();
    void launchQuovraTour();
    void shutdownSignalReceived();
    // QWidget's hide() and show() are not virtual, so these two hide them instead of overriding
    // them. A call through a QWidget or QFrame pointer runs the base version and skips whatever is
    // done here.
    void hide();
    void show();
    void requestFolderListing();
    void enableMenu();
    void handleGUIMessages(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender,
                           QByteArray replyAddress, QByteArray payload);
    void showDestinationFolderForSS(QString path);
    void showDestinationFolderForShell(QString path, int count, QByteArray batchId);
    void handleBadSession();
    bool IsUploadActive() const { return m_uploadActive; }
    void enableMyFilesButton();
    void refreshStatus();

protected:
    // Sees the events of the objects this filter is installed on, before they do; returning true
    // keeps an event from its target.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Qt delivers a drop only after the drag was accepted on entry, so what is accepted here
    // decides whether dropEvent() can run at all.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildForm();
    void connectParts();
    void reportArea(bool visible);
    void showAndRaise();
    void runNotice(QDialog* notice);
    void stopPulse();
    void requestPromotion(const QByteArray& batchId);

    // Pointers declared without a default value, such as this one, m_daemon, m_about,
    // m_eventViewer, m_settings and m_folderListing, are indeterminate until the constructor sets
    // them.
    corvane::Communication* m_channel;
    Draxle::Communication* m_daemon;
    // destinationRouter() dereferences this without a check, so it must be set before anybody can
    // call that getter and must stay set.
    std::unique_ptr<selkor::DestinationRouter> m_router;
    selkor::ErrorLogFile m_errorLog;
    QLabel* m_headerBackground = nullptr;
    StatusGfx* m_statusPicture = nullptr;
    bool m_uploadActive = false;
    DialogVersion* m_about;
    QTimer m_raiseTimer;
    plugin_share* m_share = nullptr;
    plugin_sync* m_sync = nullptr;
    DialogEventViewer* m_eventViewer;
    // Members are destroyed before the QWidget base deletes the child widgets, so this dialog goes
    // while the form still exists.
    std::unique_ptr<batch_promotion_dialog> m_promotion; // a window of its own
    QByteArray m_promotionBatch;
    QMovie* m_spinner = nullptr;
    QLabel* m_spinnerLabel = nullptr;
    QPushButton* m_actionOverlay = nullptr;
    DialogSettings* m_settings;
    QByteArray m_currentBatch;
    QMenu* m_helpMenu = nullptr;
    // Held as int, as are the activity and network states, and compared with the enumerators; the
    // start value counts the account as current until a status arrives.
    int m_accountStatus = ACCNT_STATUS_CURRENT;
    int m_activity = 0;
    int m_networkStatus = NETWORK_STATUS_CONNECTED;
    bool m_paused = false;
    int m_actionMode = 0;
    QPixmap m_pauseIcon, m_resumeIcon, m_fixIcon, m_warningIcon;
    // The keys are plain widget pointers and keep nothing alive: an entry must not outlast its
    // widget.
    QMap<QWidget*, corvane::Pulsator*> m_pulsators;
    FolderListingRequest* m_folderListing;
    std::unique_ptr<QDialog> m_featureNotice; // windows of their own
    std::unique_ptr<UpSellDialog> m_quotaNotice;
    QByteArray m_loginTokenId;

    // The form.
    QVBoxLayout* m_verticalLayout = nullptr;
    // The form's pointers start as null, so code that can run before the form is built has to
    // check them.
    QLabel* m_logo = nullptr;
    QPushButton* m_myFiles = nullptr;
    QPushButton* m_options = nullptr;
    QPushButton* m_support = nullptr;
    QPushButton* m_closeButton = nullptr;
    QLabel* m_servicesLabel = nullptr;
    QPushButton* m_actionButton = nullptr;
    QWidget* m_statusBackground = nullptr;
    QWidget* m_syncBackground = nullptr;
    QLabel* m_copyright = nullptr;
    QPushButton* m_licenseAgreement = nullptr;
};

#endif
