#ifndef DRAGGABLE_STATUS_H
#define DRAGGABLE_STATUS_H

#include "corvane/draxle/batchuploadprogress.h"
#include "corvane/draxle/enums.h"
#include "corvane/draxle/fileuploadlist.h"
#include "corvane/ipc/receivers.h"
#include "corvane/widgets/status.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;
class CUploadErrorDialog;
class PopupGuide;
class StatusQueueContainer;
class draggable_popup;
class FullScreenWatch;

namespace corvane {
class Communication;
}
namespace Draxle {
class Communication;
}

// The status panel's window: the shared status strip as a small frameless
// tool window in the free corner of the screen. It fades in while uploads
// run, dims after a while, fades out and hides when the daemon is idle, can
// be dragged, and folds out the batch queue. It obeys the show, hide and
// toggle requests of the tray and the services manager, keeps their void
// areas, and turns every completed batch into a placed completion popup.
//
//   FADE_OUT (hidden) ──fadeIn──► FADE_IN ──dimTimer / hide request──► FADE_DIM
//        ▲                                                                 │
//        └────────── dim level reached and the daemon idle (20 s) ◄────────┘
class draggable_status : public corvane::status {
    Q_OBJECT
public:
    enum fade_state_t { FADE_IN = 0, FADE_DIM = 1, FADE_OUT = 2 };

    draggable_status(QWidget* parent, double scale);
    ~draggable_status() override;

    // Where the window starts, from the side of the desktop panel on the
    // primary screen (0 bottom, 1 top, 2 right or none, 3 left).
    static int panelSide();
    static QPoint startPosition(double scale);

    fade_state_t fadeState() const { return m_fadeState; }
    double opacity() const { return m_opacity; }
    PopupGuide* guide() const { return m_guide; }
    FullScreenWatch* fullScreenWatch() const { return m_fullScreen; }
    StatusQueueContainer* queueContainer() const { return m_queue.get(); }
    CUploadErrorDialog* uploadSizeDialog() const { return m_sizeDialog.get(); }
    QPushButton* expanderButton() const { return m_expander; }
    bool isExpanded() const { return m_expanded; }
    int popupCount() const { return m_popupCounter; }
    QList<draggable_popup*> popups() const;
    Draxle::Communication* daemon() const { return m_daemon; }
    QString fileCountText() const;
    QString statusText() const;
    // How long a completion waits for the daemon's file-links reply.
    void setFileLinksReplyTimeout(int ms) { m_linksTimeout = ms; }

    // The upload-size message for a file, its name shown as text.
    static QString uploadSizeMessage(const QString& filePath);
    static QString virusHelpLink();
    static QString accountTypeLink();

Q_SIGNALS:
    void userMovedWidget(QWidget* self);
    void setVoidArea(QByteArray name, QRect area);
    void showEventLog(QByteArray batchId, QByteArray fileKey);

public Q_SLOTS:
    void fadeIn();
    void fadeDim();
    void fadeOut();
    void nudgeWindowOpacity();
    void procVisiblityState();
    void idleClose();
    void HandleMouseOutsideClientArea();
    void moveEventComplete();
    void expanderClicked();
    void updateExpanderIcon();

    void alertActivityState(Draxle::activity_state_t state);
    void batchUploadProgressAlert(Draxle::BatchUploadProgress progress);
    void currentBatchChangedNotification(QByteArray batchId);

    void handleGUIMessages(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender,
                           QByteArray replyQueueName, QByteArray payload);
    void handleVoidRequests(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender,
                            QByteArray replyQueueName, QByteArray payload);
    void registerForAlerts();
    void SLOT_batchUploadComplete(QByteArray batchId, QString fileId, QByteArray uploadViewUrl, int totalFilesUploaded,
                                  int totalFilesFailed, int totalFilesCanceled, int totalFilesIgnored,
                                  QString baseUploadPath, Draxle::FileUploadList uploadDataList,
                                  corvane::md_upload_origin_t origin);
    // Popups wait hidden while another program's window fills the screen
    // in front, and come back when it is gone or no longer full-screen.
    void holdPopupsForFullScreen(bool fullScreen);
    // Returns the popup it made.
    draggable_popup* addDraggablePopup(QByteArray batchId, QString fileId, QByteArray uploadViewUrl,
                                       int totalFilesUploaded, int totalFilesFailed, int totalFilesCanceled,
                                       int totalFilesIgnored, QString baseUploadPath,
                                       Draxle::FileUploadList uploadDataList, corvane::md_upload_origin_t origin);
    // Closes the batches the daemon held when it stopped, each with a popup
    // that says it was interrupted.
    void reset();

    void batchUploadInitialized(QByteArray batchId, QString fileId, int totalFilesInBatch,
                                qint64 totalBytesInBatch) override;
    void batchUploadComplete(QByteArray batchId, QString fileId, QByteArray uploadViewUrl, int totalFilesUploaded,
                             int totalFilesFailed, int totalFilesCanceled, int totalFilesIgnored,
                             QString baseUploadPath, Draxle::FileUploadList uploadDataList,
                             corvane::md_upload_origin_t origin) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void batchProgressHook(const Draxle::BatchUploadProgress& record, QString& shortTimeText,
                           QString batchTimeText) override;
    void batchUploadedHook(QByteArray batchId) override;

    // The modal boxes; tests replace them.
    virtual void showVirusAlert();
    virtual void showUploadSizeDialog(const QString& filePath);

private:
    void placeQueue();
    void showQueue();
    void setOpacityEverywhere();
    void handleFileUploadError(const QByteArray& payload);

    int m_dimDelay = 12000;
    int m_pointerDelayLong = 10000;
    int m_pointerDelayShort = 5000;
    int m_fadeStep = 10;
    int m_fadeOutStep = 1;
    int m_fadeOutDelay = 20000;
    double m_dimLevel = 0.5;
    double m_fadeFloor = 0.0;
    corvane::Communication* m_endpoint = nullptr;
    Draxle::Communication* m_daemon = nullptr;
    PopupGuide* m_guide = nullptr;
    QTimer* m_tickTimer = nullptr;
    QTimer* m_moveSettleTimer = nullptr;
    QPoint m_origin;
    QWidget* m_popupParent = nullptr;
    FullScreenWatch* m_fullScreen = nullptr;
    QList<QPointer<draggable_popup>> m_heldPopups;
    int m_popupCounter = 0;
    fade_state_t m_fadeState = FADE_OUT;
    double m_opacity = 0.0;
    QPoint m_dragOffset;
    QLabel* m_iconLabel = nullptr;
    QTimer* m_nudgeTimer = nullptr;
    QTimer* m_rehideTimer = nullptr;
    QTimer* m_dimTimer = nullptr;
    QTimer* m_fadeOutTimer = nullptr;
    QTimer* m_pointerCheckTimer = nullptr;
    QPushButton* m_expander = nullptr;
    bool m_fadeInOnNextProgress = false;
    bool m_dragging = false;
    bool m_reportedDrag = false;
    std::unique_ptr<CUploadErrorDialog> m_sizeDialog; // a window of its own
    QStringList m_oversizedFiles; // reported while the dialog is open
    bool m_sizeDialogOpen = false;
    bool m_expanded = false;
    std::unique_ptr<StatusQueueContainer> m_queue; // a window of its own
    QList<QPointer<draggable_popup>> m_popups;
    QHash<QByteArray, QString> m_batchNames; // of the batches under way, for a popup if the daemon stops
    int m_linksTimeout = 30000;
};

#endif
