#include "foldertreepane.h"

#include "foldertreeplacement.h"

#include "corvane/draxle/communication.h"
#include "corvane/draxle/folderinfohandler.h"
#include "corvane/ipc/communication.h"
#include "corvane/log/log.h"
#include "corvane/settings/defaultfolder.h"

#include <QIcon>
#include <QLabel>
#include <QMovie>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

namespace corvane {

namespace {

const char* const kRootName = "My Files";
const int kBusyGap = 4;

// A key as it is stored: its text up to the first NUL byte.
QString keyText(const QByteArray& key)
{
    const int nul = key.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? key : key.left(nul));
}

QString creationFailure()
{
    return FolderTreePane::tr("The folder \"%1\" could not be created.")
        .arg(QString::fromLatin1(FolderInfoHandler::kDefaultFolderName));
}

} // namespace

bool FolderTreePane::TreeItem::operator<(const QTreeWidgetItem& other) const
{
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return text(column).toLower() < other.text(column).toLower();
}

FolderTreePane::FolderTreePane(receivers_t self, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("folderTreePane"));
    m_handler = new FolderInfoHandler(self, this);
    m_daemon = new Draxle::Communication(Communication::instance(self), this);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("defaultFolderList"));
    m_tree->setColumnCount(1);
    m_tree->setHeaderHidden(true);
    m_tree->setFrameShape(QFrame::StyledPanel);
    m_tree->setFrameShadow(QFrame::Sunken);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setMinimumWidth(256);
    m_tree->setColumnWidth(0, 100);
    setFocusProxy(m_tree);

    m_backdrop = new QLabel(this);
    m_backdrop->setObjectName(QStringLiteral("labelanimation_bg"));
    m_backdrop->setStyleSheet(QStringLiteral("background-color: rgba(209, 209, 209, 130);"));

    m_busy = new QLabel(this);
    m_busy->setObjectName(QStringLiteral("label_busy"));
    m_movie = new QMovie(QStringLiteral(":/images/ajax-loader-grey_round.gif"), QByteArray(), this);
    m_busy->setMovie(m_movie);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("label_animation"));

    connect(m_handler, &FolderInfoHandler::listingUpdated, this, &FolderTreePane::onListingUpdated);
    connect(m_handler, &FolderInfoHandler::listingFailed, this, &FolderTreePane::onListingFailed);
    connect(m_daemon, &Draxle::Communication::responseCreateFolder, this, &FolderTreePane::onCreationAnswer);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { onCurrentChanged(current); });
    connect(m_tree, &QTreeWidget::itemExpanded, this, &FolderTreePane::onExpanded);

    m_creationTimer = new QTimer(this);
    m_creationTimer->setSingleShot(true);
    connect(m_creationTimer, &QTimer::timeout, this, [this]() {
        // Still asked for: a late answer is taken, and a second folder is not
        // asked for meanwhile.
        log::warning(__FILE__, __LINE__,
                     QStringLiteral("The daemon did not answer the creation of the default folder."),
                     QString::fromLatin1(FolderInfoHandler::kDefaultFolderName));
        creationFailed();
    });
}

FolderTreePane::~FolderTreePane() = default;

void FolderTreePane::setAnswerTimeLimit(int ms)
{
    m_handler->setAnswerTimeLimit(ms);
}

void FolderTreePane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_tree->setGeometry(rect());
    m_backdrop->setGeometry(rect());
    placeLabels();
}

void FolderTreePane::start(int delayMs)
{
    m_tree->setEnabled(false);
    m_tree->clear();
    m_tree->addTopLevelItem(new TreeItem(QStringList { tr("Retrieving folders...") }));
    m_tree->setFocus();
    showBusy();
    QTimer::singleShot(delayMs, this, [this]() {
        if (!m_treeBuilt && m_tree->topLevelItemCount() > 0)
            m_tree->clear();
        load();
    });
}

void FolderTreePane::load()
{
    // The remembered path, then "myfiles". Only the newest load is waited for.
    m_handler->loadExpandedFolderKeys();
    m_loadListing = m_handler->lastListingId();
}

void FolderTreePane::refresh()
{
    m_refreshPending = true;
    showBusy();
    load();
}

void FolderTreePane::clear()
{
    m_records.clear();
    m_placeholderParents.clear();
    const QScopedValueRollback<bool> building(m_building, true);
    m_tree->clear();
}

void FolderTreePane::showBusy()
{
    m_messageShown = false;
    m_message->setStyleSheet(QString());
    m_message->setWordWrap(false);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setText(tr("Loading..."));
    m_movie->start();
    m_busy->show();
    m_backdrop->show();
    m_message->show();
    placeLabels();
}

void FolderTreePane::hideBusy()
{
    m_messageShown = false;
    m_movie->stop();
    m_busy->hide();
    m_backdrop->hide();
    m_message->hide();
}

void FolderTreePane::showMessage(const QString& text)
{
    m_movie->stop();
    m_busy->hide();
    // On a panel of its own: over the rows of a tree, bare text reads as part
    // of the row it crosses.
    showFolderListingFailure(m_message, m_backdrop, text);
    m_message->setAlignment(Qt::AlignCenter);
    placeLabels();
    m_messageShown = true;
}

void FolderTreePane::placeLabels()
{
    // Sized to their content, whatever the font at this scale makes of it:
    // a fixed box cut the last dot of "Loading...".
    m_message->adjustSize();
    const int width = qMin(m_message->width(), this->width() - 2 * kBusyGap);
    m_message->resize(width, m_message->height());
    const QSize busy = m_movie->isValid() && !m_busy->isHidden() ? m_busy->sizeHint() : QSize(0, 0);
    m_busy->resize(busy);
    const int total = busy.height() + (busy.isEmpty() ? 0 : kBusyGap) + m_message->height();
    int y = (height() - total) / 2;
    if (!busy.isEmpty()) {
        m_busy->move((this->width() - busy.width()) / 2, y);
        y += busy.height() + kBusyGap;
    }
    m_message->move((this->width() - width) / 2, y);
    m_busy->raise();
    m_message->raise();
}

void FolderTreePane::fail(const QString& why)
{
    showMessage(why);
    Q_EMIT failed(why);
}

void FolderTreePane::onListingUpdated(const QByteArray& listing, bool defaultFolderAvailable, bool isMultipleChunks)
{
    m_placeholderParents.clear();
    m_records = m_handler->getList();
    if (defaultFolderAvailable)
        m_defaultSeen = true;
    const bool loadEnds = !listing.isEmpty() && listing == m_loadListing && !isMultipleChunks;
    if (loadEnds)
        m_loadListing.clear();
    if (!listing.isEmpty() && listing == m_refreshListing && !isMultipleChunks)
        m_refreshListing.clear();
    // Every listing is placed, the listing of an opened folder included:
    // that is what puts its children in and ends the wait for it.
    if (!m_records.isEmpty())
        build();
    // Only a load lists the top, where the default folder belongs; one
    // creation at a time, or two default folders would be made.
    if (loadEnds && !m_defaultSeen && !m_creationOut)
        requestDefaultFolderCreation(); // the busy sign stays until the folder is listed
    else if (!isMultipleChunks && m_loadListing.isEmpty() && m_refreshListing.isEmpty() && !m_creationAwaited)
        hideBusy();
}

void FolderTreePane::onListingFailed(const QByteArray& listing)
{
    if (listing.isEmpty())
        return;
    if (listing == m_loadListing || listing == m_refreshListing) {
        if (listing == m_loadListing)
            m_loadListing.clear();
        else
            m_refreshListing.clear();
        m_refreshPending = false;
    } else if (m_opening.waiting() && listing == m_openingListing) {
        // Any folder, the same one included, can be opened again.
        m_opening.end();
        m_openingListing.clear();
    } else {
        return; // nothing waits for it any more
    }
    fail(tr("Failed to retrieve folders."));
}

void FolderTreePane::requestDefaultFolderCreation()
{
    m_creationOut = true;
    m_creationAwaited = true;
    m_creationId = Communication::createRandomId(8);
    if (!m_daemon->createFolder(m_creationId, QString::fromLatin1(FolderInfoHandler::kDefaultFolderName), QByteArray(),
                                true)) {
        log::error(__FILE__, __LINE__, QStringLiteral("Could not ask for the default folder"),
                   QString::fromLatin1(FolderInfoHandler::kDefaultFolderName), log::ERROR_LOG);
        m_creationOut = false;
        creationFailed();
        return;
    }
    // The same limit as a listing's answer.
    m_creationTimer->start(m_handler->answerTimeLimit());
}

void FolderTreePane::creationFailed()
{
    m_creationAwaited = false;
    fail(creationFailure());
}

void FolderTreePane::onCreationAnswer(QByteArray id, int failure, QByteArray newFolderKey, QByteArray newUploadKey,
                                      QString errorText)
{
    if (id != m_creationId || !m_creationOut)
        return;
    m_creationTimer->stop();
    m_creationOut = false;
    if (failure != 0 || newFolderKey.isEmpty()) {
        log::error(__FILE__, __LINE__, errorText, QString());
        // A later load (a refresh) that still finds no default folder asks again.
        creationFailed();
        return;
    }
    m_creationAwaited = false;
    if (m_defaultSeen) {
        // A listing found it meanwhile.
        if (m_loadListing.isEmpty() && m_refreshListing.isEmpty())
            hideBusy();
        return;
    }
    m_defaultSeen = true;
    const QString key = keyText(newFolderKey);
    // A default the user chose elsewhere stays the default.
    if (DefaultFolder().adoptStock(key, keyText(newUploadKey))) {
        m_handler->addFolderKeyToExpand(key);
        m_handler->saveExpandedFolderKeys();
    }
    // The new folder shows once the service lists it.
    showBusy();
    QTimer::singleShot(kReloadDelayMs, this, &FolderTreePane::load);
}

FolderTreePane::TreeItem* FolderTreePane::makeFolderItem(const QString& name, const QString& key) const
{
    auto* item = new TreeItem(QStringList { name, key, key });
    item->setIcon(0, QIcon(QStringLiteral(":/images/folder.png")));
    return item;
}

void FolderTreePane::preselectIfWanted(QTreeWidgetItem* item)
{
    if (m_selectionMade)
        return;
    const QString key = item->text(2);
    if (m_opening.isOpened(key) || (!m_preselectKey.isEmpty() && key == m_preselectKey)) {
        m_preselected = item;
        m_selectionMade = true;
    }
}

void FolderTreePane::build()
{
    // Emptying the tree, opening its folders and picking the folder to show
    // are the build's doing, not the user's.
    const QScopedValueRollback<bool> building(m_building, true);
    // A rebuild leaves the rows where the user sees them: a listing that
    // arrives while the pointer is over the tree must not slide another
    // folder under it.
    const int keptScroll = m_treeBuilt ? m_tree->verticalScrollBar()->value() : -1;
    m_tree->setSortingEnabled(false);
    if (m_tree->topLevelItemCount() > 0) {
        m_tree->clearSelection();
        m_tree->clear();
    }

    m_preselectKey.clear();
    if (m_firstBuild)
        m_preselectKey = DefaultFolder().preselectedKey();

    const QString rootKey = QString::fromLatin1(FolderInfoHandler::kRootFolderKey);
    const QString defaultName = QString::fromLatin1(FolderInfoHandler::kDefaultFolderName);
    TreeItem* root = makeFolderItem(QString::fromLatin1(kRootName), rootKey);
    m_selectionMade = false;
    m_preselected = root;

    for (const FolderNode* node : std::as_const(m_records)) {
        // Only the root's own folders here; deeper ones are placed under
        // their parent by buildSubTree.
        if (!node || node->name().isEmpty() || node->parentKey() != FolderInfoHandler::kRootFolderKey)
            continue;
        const QString key = keyText(node->folderKey());
        TreeItem* item = makeFolderItem(node->name(), key);
        const bool isDefault = node->name() == defaultName;
        if (isDefault) {
            if (DefaultFolder().adoptStock(key, key, DefaultFolder::OnlyWhenUnset)) {
                m_handler->addFolderKeyToExpand(key);
                m_handler->saveExpandedFolderKeys();
            }
            // A fresh install (no account file yet) opens on the default folder.
            if (!m_selectionMade && !m_defaultAutoSelected && m_userChoiceKey.isEmpty()
                && !m_handler->datastoreExists()) {
                m_preselected = item;
                m_selectionMade = true;
                m_defaultAutoSelected = true;
            }
        }
        if (node->hasSubfolders()) {
            QList<QByteArray> ancestors { node->folderKey() };
            buildSubTree(item, ancestors);
        }
        root->addChild(item);
        if (!m_selectionMade) {
            preselectIfWanted(item);
            if (!m_selectionMade && isDefault)
                m_preselected = item; // unless a later folder is wanted more
        }
    }

    root->sortChildren(0, Qt::AscendingOrder);
    m_tree->addTopLevelItem(root);
    // The user's latest choice outlives every rebuild: a listing (of a folder
    // opened earlier, or a refresh) that arrives after the user moved on
    // must not take the highlight, and OK's folder, back.
    if (!m_userChoiceKey.isEmpty()) {
        if (QTreeWidgetItem* chosen = findFolderItem(root, m_userChoiceKey))
            m_preselected = chosen;
    }
    m_tree->expandAll();
    // Folders not listed yet stay closed ("..." inside), as in the tree this
    // one replaces.
    for (QTreeWidgetItem* item : std::as_const(m_placeholderParents))
        item->setExpanded(false);
    placeFolderTree(m_tree, m_preselected, keptScroll);
    m_tree->setEnabled(true);
    m_treeBuilt = true;
    onCurrentChanged(m_tree->currentItem());
    // Placed: a folder opened meanwhile was closed again by this build, and
    // opening it now asks for it.
    m_opening.end();
    m_openingListing.clear();
    Q_EMIT treeBuilt();

    if (m_refreshPending) {
        // Part of the refresh: the busy sign stays until it is placed, and
        // its failure is said.
        m_refreshPending = false;
        m_handler->requestFolderListInfoByKey(m_folderKey.toLatin1());
        m_refreshListing = m_handler->lastListingId();
    }
}

QTreeWidgetItem* FolderTreePane::findFolderItem(QTreeWidgetItem* item, const QString& folderKey)
{
    if (item->text(2) == folderKey)
        return item;
    for (int i = 0; i < item->childCount(); ++i) {
        if (QTreeWidgetItem* found = findFolderItem(item->child(i), folderKey))
            return found;
    }
    return nullptr;
}

void FolderTreePane::buildSubTree(QTreeWidgetItem* parent, QList<QByteArray>& ancestors)
{
    // The exact key: a folder whose key merely contains the parent's is not
    // its child. A folder among its own ancestors (an odd listing) is left
    // out, or the tree would never end.
    const QByteArray parentKey = parent->text(1).toLatin1();
    bool any = false;
    for (const FolderNode* node : std::as_const(m_records)) {
        if (!node || node->name().isEmpty() || keyText(node->parentKey()).toLatin1() != parentKey
            || ancestors.contains(node->folderKey()))
            continue;
        any = true;
        TreeItem* item = makeFolderItem(node->name(), keyText(node->folderKey()));
        if (node->hasSubfolders()) {
            ancestors.append(node->folderKey());
            buildSubTree(item, ancestors);
            ancestors.removeLast();
        }
        parent->addChild(item);
        preselectIfWanted(item);
    }
    if (!any) {
        auto* placeholder = new TreeItem(QStringList { QStringLiteral("..."), QString(), QString() });
        placeholder->setIcon(0, QIcon(QStringLiteral(":/images/folder.png")));
        parent->addChild(placeholder);
        m_placeholderParents.append(parent);
    }
}

void FolderTreePane::onExpanded(QTreeWidgetItem* item)
{
    if (!item || m_building)
        return;
    m_firstBuild = false;
    // The opened folder becomes the current one where it is: the user's
    // pointer is on it (its arrow, or a double click), and a scroll now would
    // put another folder there. Rows can still be clicked while its listing
    // is on its way: the click is the choice, and the listing, once placed,
    // does not take it back.
    m_tree->setCurrentItem(item);
    if (item->isExpanded() && m_opening.open(item->text(2).toLatin1())) {
        // An earlier failure is over: its text would cover the rows the
        // user now opens.
        if (m_messageShown)
            hideBusy();
        m_handler->requestFolderListInfoByKey(m_opening.key());
        m_openingListing = m_handler->lastListingId();
    }
}

void FolderTreePane::onCurrentChanged(QTreeWidgetItem* current)
{
    m_tree->setFocus();
    if (!current)
        return;
    // No scroll here: this runs inside the view's handling of the click, which
    // highlights the row under the pointer once it returns; a scroll would
    // put another folder there. The view keeps the current row in sight for
    // keys itself.
    m_tree->clearSelection();
    current->setSelected(true);
    // A placeholder ("...") is no choice: it stands for the folder that holds
    // it, the one the user sees open. "Retrieving folders..." is none.
    QTreeWidgetItem* folder = folderChoice(current);
    if (!folder)
        return;
    if (!m_building)
        m_userChoiceKey = folder->text(2);
    m_path = folder->text(0);
    m_uploadKey = folder->text(1);
    m_folderKey = folder->text(2);
    for (QTreeWidgetItem* up = folder->parent(); up; up = up->parent())
        m_path = up->text(0) + QLatin1Char('/') + m_path;
}

} // namespace corvane
