#pragma once

#include "corvane/draxle/foldernode.h"
#include "corvane/ipc/receivers.h"
#include "corvane/widgets/folderopening.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>
#include <memory>

class FolderInfoHandler;
class QCheckBox;
class QDialogButtonBox;
class QDropEvent;
class QLabel;
class QMimeData;
class QPushButton;
class QTimer;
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
//   loading ("Retrieving folders...") --listing--> tree shown, OK enabled
//        |                                  ^   \--expand--> listing of that folder
//        |                                  |                  (mouse selection off
//        \--no default folder--> create --answer, 1 s--/        until it is placed)
//
// Without a tree (a listing refused, not sent, empty or no listing, or no
// answer to a listing or creation within the time limit) the dialog says so
// and OK sends to the daemon's default folder, the stored choices untouched;
// Cancel alone would lose the upload.
class DialogDestinationFolder : public QDialog {
    Q_OBJECT
public:
    // Sorts folders by name without regard to case. Column 0 the name,
    // column 1 the upload key, column 2 the folder key.
    class TreeItem : public QTreeWidgetItem {
    public:
        using QTreeWidgetItem::QTreeWidgetItem;
        bool operator<(const QTreeWidgetItem& other) const override;
    };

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
    QString selectedPath() const { return m_selectedPath; }
    QString selectedUploadKey() const { return m_selectedUploadKey; }
    QString selectedFolderKey() const { return m_selectedFolderKey; }
    QTreeWidget* folderTree() const { return m_tree; }
    FolderInfoHandler* folderHandler() const { return m_handler; }

Q_SIGNALS:
    void signalFolderUpdate(QString path);

public Q_SLOTS:
    void onApply();
    void shutDown();
    void requestFolderListInfoByKey();
    void toggleIgnoreHiddenDialog(int state);
    void updateFolderListUI(bool defaultFolderAvailable, bool isMultipleChunks);
    void failedToReviewInfoList();
    void updateDefaultFolder(QByteArray id, int failure, QByteArray newFolderKey, QByteArray newUploadKey,
                             QString errorText);
    void userSelectedUploadFolder(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void userExpandedItem(QTreeWidgetItem* item);
    void setupFolderList();
    void setupFolderListConnection();
    void timeOutRequestFolderListInfoByKey();
    void requestDefaultFolderCreation();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void buildWidgets();
    // keptScroll: the scroll position of the tree it replaces (-1: none, the
    // preselected folder is centred).
    void buildFolderTree(int keptScroll);
    static QTreeWidgetItem* findFolderItem(QTreeWidgetItem* item, const QString& folderKey);
    void buildSubTree(QTreeWidgetItem* parent, QList<QByteArray>& ancestors);
    TreeItem* makeFolderItem(const FolderNode* node) const;
    void preselectIfWanted(QTreeWidgetItem* item);
    void reportFailedSend(const QString& what, const QString& path);
    void showLoading();
    void creationTimedOut();
    // No tree can be offered: say why, and let OK send to the default folder.
    void fallBackToDefaultFolder(const QString& why);
    // The screenshot, the shell batch or the drop, to that folder (empty: the default).
    void sendPendingUpload(const QByteArray& folderKey);

    int m_dragX = 0;
    int m_dragY = 0;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    const QString m_defaultFolderName;
    QString m_selectedPath;
    QString m_selectedUploadKey;
    QString m_selectedFolderKey;
    QByteArray m_creationId;
    std::unique_ptr<QMimeData> m_dropData;
    Qt::DropAction m_dropAction = Qt::CopyAction;
    Qt::DropActions m_dropActions = Qt::CopyAction;
    receivers_t m_dropSelf = LISTENER_NONE;
    bool m_hasDrop = false;
    QList<FolderNode*> m_records;
    FolderOpening m_opening;
    // Folder key of the user's latest choice (click, key or opening a
    // folder); empty until the user chose.
    QString m_userChoiceKey;
    bool m_selectionMade = false;
    QList<QTreeWidgetItem*> m_placeholderItems;
    bool m_firstBuild = true;
    bool m_treeBuilt = false;
    bool m_toDefaultFolder = false;
    bool m_screenshotMode = false;
    QString m_screenshotPath;
    bool m_defaultCreated = false;
    bool m_defaultSeen = false;
    bool m_defaultRequested = false;
    bool m_defaultAutoSelected = false;
    bool m_shellMode = false;
    QString m_shellLastPath;
    QStringList m_shellFiles;
    QByteArray m_shellBatchId;
    bool m_refreshPending = false;
    // Set during one build.
    QString m_preselectKey;
    QTreeWidgetItem* m_preselected = nullptr;

    Draxle::Communication* m_daemon = nullptr; // child
    FolderInfoHandler* m_handler = nullptr; // child
    QTimer* m_creationTimer = nullptr; // child; runs while the creation is unanswered

    QLabel* m_defaultFolderText = nullptr;
    QCheckBox* m_setDefault = nullptr;
    QCheckBox* m_hideDialog = nullptr;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_refresh = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QLabel* m_animationBackground = nullptr;
    QLabel* m_animation = nullptr;
};

} // namespace corvane
