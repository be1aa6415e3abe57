#pragma once

#include "corvane/ipc/receivers.h"
#include "corvane/widgets/foldertreepane.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

class FolderInfoHandler;
class QCheckBox;
class QDialogButtonBox;
class QDropEvent;
class QLabel;
class QMimeData;
class QPushButton;
class QTreeWidget;

namespace Draxle {
class Communication;
}

namespace corvane {

// The modal dialog in which the user picks the folder of the account that an
// upload goes to. It lists the folders through the daemon as a tree under
// "My Files", creates the product's default folder "Quovra Tandro" when the
// account has none, can make the chosen folder the default, and on OK sends
// the pending upload: a drop (handed to uploadDroppedFiles), a screenshot's
// temporary file, or every file of one command-line batch. Exactly one mode is
// set before the dialog runs; screenshot wins over shell, drop applies when
// neither is set.
//
// The tree, its loading, the default folder's creation and the failures are
// the FolderTreePane's; OK is enabled once it built a tree.
//
// Without a tree (a listing refused, not sent, empty or no listing, or no
// answer to a listing or creation within the time limit) the dialog says so
// and OK sends to the daemon's default folder, the stored choices untouched;
// Cancel alone would lose the upload.
class DialogDestinationFolder : public QDialog {
    Q_OBJECT
public:
    using TreeItem = FolderTreePane::TreeItem;

    explicit DialogDestinationFolder(receivers_t self, QWidget* parent = nullptr);
    ~DialogDestinationFolder() override;
    DialogDestinationFolder(const DialogDestinationFolder&) = delete;
    DialogDestinationFolder& operator=(const DialogDestinationFolder&) = delete;

    // Drop mode. The dropped data is copied at once: the caller's event does
    // not outlive its drop handling, while this dialog runs modally.
    void setDropData(QDropEvent* event, receivers_t self);
    void setScreenshotFile(bool on, const QString& filePath);
    void setShellUpload(bool on, const QString& filePath, int batchSize, const QByteArray& batchId);
    void addShellFile(const QString& filePath);

    // How long the daemon may take to answer a listing or the creation of
    // the default folder before the dialog offers the default folder
    // (FolderInfoHandler::kAnswerTimeLimitMs unless set).
    void setAnswerTimeLimit(int ms);

    // The current choice (path from "My Files" down, upload key, folder key).
    QString selectedPath() const;
    QString selectedUploadKey() const;
    QString selectedFolderKey() const;
    QTreeWidget* folderTree() const;
    FolderInfoHandler* folderHandler() const;

Q_SIGNALS:
    void signalFolderUpdate(QString path);

public Q_SLOTS:
    void onApply();
    void shutDown();
    void requestFolderListInfoByKey();
    void toggleIgnoreHiddenDialog(int state);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void buildWidgets(receivers_t self);
    void reportFailedSend(const QString& what, const QString& path);
    // No tree can be offered: say why, and let OK send to the default folder.
    void fallBackToDefaultFolder(const QString& why);
    // The screenshot, the shell batch or the drop, to that folder (empty: the default).
    void sendPendingUpload(const QByteArray& folderKey);

    int m_dragX = 0;
    int m_dragY = 0;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    std::unique_ptr<QMimeData> m_dropData;
    Qt::DropAction m_dropAction = Qt::CopyAction;
    Qt::DropActions m_dropActions = Qt::CopyAction;
    receivers_t m_dropSelf = LISTENER_NONE;
    bool m_hasDrop = false;
    bool m_toDefaultFolder = false;
    bool m_screenshotMode = false;
    QString m_screenshotPath;
    bool m_shellMode = false;
    QString m_shellLastPath;
    QStringList m_shellFiles;
    QByteArray m_shellBatchId;

    Draxle::Communication* m_daemon = nullptr; // child

    QLabel* m_defaultFolderText = nullptr;
    QCheckBox* m_setDefault = nullptr;
    QCheckBox* m_hideDialog = nullptr;
    FolderTreePane* m_folders = nullptr;
    QPushButton* m_refresh = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

} // namespace corvane
