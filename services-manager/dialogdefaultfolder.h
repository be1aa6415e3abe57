#ifndef SELKOR_DIALOGDEFAULTFOLDER_H
#define SELKOR_DIALOGDEFAULTFOLDER_H

#include "corvane/widgets/dialogdestinationfolder.h"
#include "corvane/widgets/folderopening.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QTreeWidgetItem>

class FolderInfoHandler;
class FolderNode;
class QDialogButtonBox;
class QLabel;
class QMovie;
class QPushButton;
class QTreeWidget;
namespace Draxle {
class Communication;
}

// The account's folder tree, from which the user picks the default upload
// folder; creates "Quovra Tandro" when the account has none.
class DialogDefaultFolder : public QDialog {
    Q_OBJECT
public:
    // Sorts case-insensitively by plain code-unit order, not by locale: the
    // same order as the destination-folder dialog's tree.
    using TreeItem = corvane::DialogDestinationFolder::TreeItem;

    explicit DialogDefaultFolder(QWidget* parent = nullptr);
    ~DialogDefaultFolder() override;
    DialogDefaultFolder(const DialogDefaultFolder&) = delete;
    DialogDefaultFolder& operator=(const DialogDefaultFolder&) = delete;

    QTreeWidget* tree() const { return m_tree; }
    FolderInfoHandler* reader() const { return m_reader; }
    QString chosenPath() const { return m_chosenPath; }
    QByteArray creationId() const { return m_creationId; }
    QLabel* animationLabel() const { return m_animation; }

Q_SIGNALS:
    void signalFolderUpdate(QString path);

public Q_SLOTS:
    void setupFolderList();
    void setupFolderListConnection();
    void timeOutRequestFolderListInfoByKey();
    void requestFolderListInfoByKey();
    void updateFolderList(bool defaultFolderAvailable, bool isMultipleChunks);
    void updateDefaultFolder(QByteArray id, int failure, QByteArray newFolderKey, QByteArray newUploadKey,
                             QString errorText);
    void userSelectedUploadFolder(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void userSelectedUploadFolder(QTreeWidgetItem* item);
    void userExpandedItem(QTreeWidgetItem* item);
    void failedToReviewInfoList();
    void onApply();
    void doCollapseItems() { }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void buildTree();
    QTreeWidgetItem* makeItem(const QString& name, const QByteArray& key);
    void addSubFolders(QTreeWidgetItem* item, const QString& target);
    static QTreeWidgetItem* findFolderItem(QTreeWidgetItem* item, const QString& key);
    void requestCreation();
    void startAnimation();
    void stopAnimation();

    QTreeWidget* m_tree;
    QPushButton* m_refresh;
    QDialogButtonBox* m_buttons;
    QLabel* m_backdrop;
    QLabel* m_animation;
    QMovie* m_movie;
    Draxle::Communication* m_daemon;
    FolderInfoHandler* m_reader;
    QList<FolderNode*> m_folders;
    QList<QTreeWidgetItem*> m_placeholders;
    QTreeWidgetItem* m_toSelect = nullptr;
    corvane::FolderOpening m_opening;
    bool m_selectionFound = false;
    bool m_firstLoad = true;
    QString m_chosenPath, m_chosenKey, m_chosenUploadKey;
    bool m_folderChosen = false;
    QByteArray m_creationId;
    bool m_defaultReady = false;
    bool m_defaultAutoSelected = false;
    bool m_refreshRequested = false;
    // True while a build opens the folders of the new tree.
    bool m_expandingAll = false;
    // True during a build.
    bool m_building = false;
    bool m_treeBuilt = false;
    // Key of the folder the user chose last (click, key or opening it); empty
    // until the user chose.
    QString m_userChoiceKey;
    QPoint m_dragOffset;
};

#endif
