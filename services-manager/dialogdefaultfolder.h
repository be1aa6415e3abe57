#ifndef SELKOR_DIALOGDEFAULTFOLDER_H
#define SELKOR_DIALOGDEFAULTFOLDER_H

#include "corvane/widgets/foldertreepane.h"

#include <QDialog>
#include <QPoint>

class FolderInfoHandler;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// The account's folder tree, from which the user picks the default upload
// folder. The tree (its loading, the creation of "Quovra Tandro" when the
// account has none, the failures) is the FolderTreePane's; this dialog keeps
// its buttons and says what OK chose.
class DialogDefaultFolder : public QDialog {
    Q_OBJECT
public:
    using TreeItem = corvane::FolderTreePane::TreeItem;

    explicit DialogDefaultFolder(QWidget* parent = nullptr);
    ~DialogDefaultFolder() override;
    DialogDefaultFolder(const DialogDefaultFolder&) = delete;
    DialogDefaultFolder& operator=(const DialogDefaultFolder&) = delete;

    QTreeWidget* tree() const { return m_folders->tree(); }
    FolderInfoHandler* reader() const { return m_folders->handler(); }
    corvane::FolderTreePane* folders() const { return m_folders; }
    QString chosenPath() const { return m_folders->path(); }
    QByteArray creationId() const { return m_folders->creationId(); }
    // "Loading..." while busy, or what failed.
    QLabel* animationLabel() const { return m_folders->messageLabel(); }

Q_SIGNALS:
    // OK with a folder: the folder chosen as the default, stored by whoever
    // opened the dialog.
    void folderChosen(QString path, QString folderKey, QString uploadKey);
    void signalFolderUpdate(QString path);

public Q_SLOTS:
    void requestFolderListInfoByKey();
    void onApply();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    corvane::FolderTreePane* m_folders;
    QPushButton* m_refresh;
    QDialogButtonBox* m_buttons;
    QPoint m_dragOffset;
};

#endif
