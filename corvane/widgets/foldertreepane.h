#pragma once

#include "corvane/draxle/foldernode.h"
#include "corvane/ipc/receivers.h"
#include "corvane/widgets/folderopening.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTreeWidgetItem>
#include <QWidget>

class FolderInfoHandler;
class QLabel;
class QMovie;
class QTimer;
class QTreeWidget;

namespace Draxle {
class Communication;
}

namespace corvane {

// The account's folder tree of both folder dialogs (the destination folder's
// and the default folder's): it lists the folders through the daemon under
// "My Files", opens a folder's listing when the user opens it, creates the
// product's default folder "Quovra Tandro" when the account has none, shows
// the busy sign while it loads and a panel when something failed, and keeps
// the folder the user chose. The dialogs keep only their buttons and what OK
// does with the choice.
//
//   start --delay--> load ("Retrieving folders...", busy sign)
//     load --listing--> tree built; no default folder: creation --answer, 1 s--> load
//     load --failed--> "Failed to retrieve folders."   creation --failed--> "could not be created"
//     tree --the user opens a folder--> its listing; the next listing placed ends the wait
//     refresh (any time) --> load, then the chosen folder's own listing
//
// Every listing is placed when it arrives. A failure concerns only the
// request that failed: the load or the opening that is still waited for. A
// listing that nothing waits for any more (a load a newer one replaced, a
// folder opening that a rebuild closed again) fails without a word.
class FolderTreePane : public QWidget {
    Q_OBJECT
public:
    // Sorts folders by name without regard to case, by plain code-unit order.
    // Column 0 the name, column 1 the upload key, column 2 the folder key; a
    // placeholder "..." and "Retrieving folders..." have no keys.
    class TreeItem : public QTreeWidgetItem {
    public:
        using QTreeWidgetItem::QTreeWidgetItem;
        bool operator<(const QTreeWidgetItem& other) const override;
    };

    static constexpr int kReloadDelayMs = 1000;

    explicit FolderTreePane(receivers_t self, QWidget* parent = nullptr);
    ~FolderTreePane() override;
    FolderTreePane(const FolderTreePane&) = delete;
    FolderTreePane& operator=(const FolderTreePane&) = delete;

    // Shows "Retrieving folders..." and the busy sign, and loads after delayMs.
    void start(int delayMs);
    // Loads again from the top; once the tree is rebuilt, the chosen folder's
    // own listing is asked for as well.
    void refresh();
    // How long the daemon may take to answer a listing or the creation.
    void setAnswerTimeLimit(int ms);
    // Forgets the records and empties the tree (the dialog is cancelled).
    void clear();
    // Shows `text` on a panel over the tree in place of the busy sign.
    void showMessage(const QString& text);

    // A tree was built: the choice below is a folder of the account.
    bool hasTree() const { return m_treeBuilt; }
    // The current choice: path from "My Files" down, upload key, folder key.
    QString path() const { return m_path; }
    QString uploadKey() const { return m_uploadKey; }
    QString folderKey() const { return m_folderKey; }

    QTreeWidget* tree() const { return m_tree; }
    FolderInfoHandler* handler() const { return m_handler; }
    // "Loading..." while busy, or what failed.
    QLabel* messageLabel() const { return m_message; }
    QLabel* busyLabel() const { return m_busy; }
    QByteArray creationId() const { return m_creationId; }

Q_SIGNALS:
    // A tree was built or rebuilt.
    void treeBuilt();
    // A load or the default folder's creation failed; `why` is shown already.
    void failed(const QString& why);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void onListingUpdated(const QByteArray& listing, bool defaultFolderAvailable, bool isMultipleChunks);
    void onListingFailed(const QByteArray& listing);
    void onCreationAnswer(QByteArray id, int failure, QByteArray newFolderKey, QByteArray newUploadKey,
                          QString errorText);
    void requestDefaultFolderCreation();
    void creationFailed();
    void onCurrentChanged(QTreeWidgetItem* current);
    void onExpanded(QTreeWidgetItem* item);
    void build();
    void buildSubTree(QTreeWidgetItem* parent, QList<QByteArray>& ancestors);
    void preselectIfWanted(QTreeWidgetItem* item);
    TreeItem* makeFolderItem(const QString& name, const QString& key) const;
    static QTreeWidgetItem* findFolderItem(QTreeWidgetItem* item, const QString& folderKey);
    void showBusy();
    void hideBusy();
    void fail(const QString& why);
    // The busy sign and the message, centred over the tree.
    void placeLabels();

    FolderInfoHandler* m_handler = nullptr; // child
    Draxle::Communication* m_daemon = nullptr; // child
    QTimer* m_creationTimer = nullptr; // child; runs while the creation is unanswered

    QTreeWidget* m_tree = nullptr;
    QLabel* m_backdrop = nullptr;
    QLabel* m_busy = nullptr;
    QMovie* m_movie = nullptr;
    QLabel* m_message = nullptr;

    QList<FolderNode*> m_records; // the handler's
    QList<QTreeWidgetItem*> m_placeholderParents;
    FolderOpening m_opening;
    QByteArray m_openingListing; // the opened folder's listing, while waited for
    QByteArray m_loadListing; // the load's listing, while waited for
    QByteArray m_refreshListing; // a refresh's listing of the chosen folder, while waited for
    bool m_refreshPending = false;
    bool m_firstBuild = true;
    bool m_treeBuilt = false;
    bool m_building = false;
    bool m_messageShown = false; // a failure's text, not the busy sign's
    // Key of the folder the user chose last (click, key or opening it); empty
    // until the user chose.
    QString m_userChoiceKey;
    QString m_path;
    QString m_uploadKey;
    QString m_folderKey;

    bool m_defaultSeen = false;
    bool m_defaultAutoSelected = false;
    QByteArray m_creationId;
    bool m_creationOut = false; // asked for and not answered (a late answer is still taken)
    bool m_creationAwaited = false; // the busy sign waits for it

    // Set during one build.
    QString m_preselectKey;
    QTreeWidgetItem* m_preselected = nullptr;
    bool m_selectionMade = false;
};

} // namespace corvane
