#include "services-manager/dialogdefaultfolder.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/draxle/folderinfohandler.h"
#include "corvane/draxle/foldernode.h"
#include "corvane/log/log.h"
#include "corvane/settings/registry.h"
#include "corvane/widgets/foldertreeplacement.h"
#include "services-manager/defaultfolder.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QScrollBar>
#include <QScopedValueRollback>
#include <QTimer>
#include <QTreeWidget>

namespace {
// Set on the items that stand for a folder of the account.
constexpr int kFolderRole = Qt::UserRole + 1;
} // namespace

DialogDefaultFolder::DialogDefaultFolder(QWidget* parent)
    : QDialog(parent)
    , m_daemon(new Draxle::Communication(corvane::Communication::instance(corvane::LISTENER_SELKOR), this))
    , m_reader(new FolderInfoHandler(corvane::LISTENER_SELKOR, this))
{
    setObjectName(QStringLiteral("DialogDefaultFolder"));
    setFixedSize(410, 400);
    setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon.png")));
    setWindowTitle(tr("Quovra Default Folder Setup"));
    setStyleSheet(QStringLiteral(
        "QDialog { border: 1px solid rgba( 0, 0, 0, 60% );}QTreeView::item:hover {background: qlineargradient(x1: 0, "
        "y1: 0, x2: 0, y2: 1, stop: 0 rgb(192, 217, 217), stop: 1 rgb(209, 238, 238));border: 1px solid rgb(191, 205, "
        "228);border-radius: 3px;}QTreeView::item:selected {border: 1px solid rgb(86, 125, 188);background: "
        "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgb(105, 150, 173), stop: 1 rgb(83, 157, "
        "194));border-radius: 3px;}"));

    auto* help = new QLabel(
        tr("Select a default folder. \"Quovra Tandro\" folder is recommended as the default folder."), this);
    help->setObjectName(QStringLiteral("defaultFolderText"));
    help->setGeometry(9, 9, 390, 31);
    help->setWordWrap(true);
    help->setStyleSheet(QStringLiteral("font-family: \"Arial\";\nfont-size: 13px;\ncolor:\trgb(69,69,69);"));

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("defaultFolderList"));
    m_tree->setGeometry(9, 41, 390, 290);
    m_tree->setColumnCount(1);
    m_tree->setColumnWidth(0, 100);
    m_tree->setMinimumWidth(256);
    m_tree->setFrameShape(QFrame::StyledPanel);
    m_tree->setFrameShadow(QFrame::Sunken);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setDragEnabled(true);
    m_tree->header()->setSortIndicatorShown(true);

    m_refresh = new QPushButton(tr("Refresh Selected Folder View"), this);
    m_refresh->setObjectName(QStringLiteral("pushButton_refresh"));
    m_refresh->setGeometry(9, 335, 391, 23);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    m_buttons->setGeometry(9, 364, 391, 23);
    QPushButton* ok = m_buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    ok->setToolTip(tr("Accept changes and exit"));
    QPushButton* cancel = m_buttons->button(QDialogButtonBox::Cancel);
    cancel->setDefault(false);
    cancel->setAutoDefault(false);
    cancel->setToolTip(tr("Cancel without saving"));

    m_backdrop = new QLabel(this);
    m_backdrop->setObjectName(QStringLiteral("labelanimation_bg"));
    m_backdrop->setGeometry(9, 41, 391, 291);
    m_backdrop->setStyleSheet(QStringLiteral("background-color: rgba(209, 209, 209, 130);"));
    m_animation = new QLabel(this);
    m_animation->setObjectName(QStringLiteral("m_labelAnimation"));
    m_animation->setGeometry(170, 160, 54, 55);
    m_movie = new QMovie(QStringLiteral(":/images/ajax-loader-grey_round.gif"), QByteArray(), this);
    m_animation->setMovie(m_movie);
    m_animation->raise();

    connect(ok, &QPushButton::clicked, this, &DialogDefaultFolder::onApply);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_refresh, &QPushButton::clicked, this, &DialogDefaultFolder::requestFolderListInfoByKey);

    m_movie->start();
    setupFolderList();
}

DialogDefaultFolder::~DialogDefaultFolder() = default;

void DialogDefaultFolder::setupFolderList()
{
    m_tree->setEnabled(false);
    m_tree->clear();
    m_tree->setHeaderHidden(true);
    m_tree->setFocus();
    m_tree->addTopLevelItem(new TreeItem(QStringList { tr("Retrieving folders...") }));
    setupFolderListConnection();
    QTimer::singleShot(500, this, &DialogDefaultFolder::timeOutRequestFolderListInfoByKey);
}

void DialogDefaultFolder::setupFolderListConnection()
{
    connect(m_reader, &FolderInfoHandler::sendAFolderInfoListUpdate, this, &DialogDefaultFolder::updateFolderList,
            Qt::UniqueConnection);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            qOverload<QTreeWidgetItem*, QTreeWidgetItem*>(&DialogDefaultFolder::userSelectedUploadFolder),
            Qt::UniqueConnection);
    connect(m_reader, &FolderInfoHandler::failedToReviewInfoList, this, &DialogDefaultFolder::failedToReviewInfoList,
            Qt::UniqueConnection);
    connect(m_tree, &QTreeWidget::itemExpanded, this, &DialogDefaultFolder::userExpandedItem, Qt::UniqueConnection);
}

void DialogDefaultFolder::timeOutRequestFolderListInfoByKey()
{
    if (m_tree->topLevelItemCount() > 0)
        m_tree->clear();
    m_reader->loadExpandedFolderKeys();
}

void DialogDefaultFolder::requestFolderListInfoByKey()
{
    m_refreshRequested = true;
    m_reader->loadExpandedFolderKeys();
    startAnimation();
}

void DialogDefaultFolder::startAnimation()
{
    // The label may still carry the text of a failed listing.
    if (m_animation->movie() != m_movie) {
        m_animation->setStyleSheet(QString());
        m_animation->setMovie(m_movie);
        m_animation->setGeometry(170, 160, 54, 55);
    }
    m_movie->start();
    m_animation->show();
    m_animation->raise();
    m_backdrop->show();
}

void DialogDefaultFolder::stopAnimation()
{
    m_movie->stop();
    m_animation->hide();
    m_backdrop->hide();
}

void DialogDefaultFolder::updateFolderList(bool defaultFolderAvailable, bool isMultipleChunks)
{
    m_placeholders.clear();
    m_folders = m_reader->getList();
    if (defaultFolderAvailable) {
        m_defaultReady = true;
        buildTree();
        if (!isMultipleChunks)
            stopAnimation();
    } else if (!isMultipleChunks) {
        // The reader reports the default folder per listing: the listing of a
        // sub-folder the user opened never has it. Once the default is known,
        // such a listing is shown like any other.
        if (!m_defaultReady) {
            requestCreation();
        } else {
            buildTree();
            stopAnimation();
        }
    } else {
        buildTree();
    }
}

void DialogDefaultFolder::requestCreation()
{
    connect(m_daemon, &Draxle::Communication::responseCreateFolder, this, &DialogDefaultFolder::updateDefaultFolder,
            Qt::UniqueConnection);
    m_creationId = corvane::Communication::createRandomId(8);
    m_daemon->createFolder(m_creationId, DefaultFolder::name(), QByteArray(), true);
}

void DialogDefaultFolder::updateDefaultFolder(QByteArray id, int failure, QByteArray newFolderKey,
                                              QByteArray newUploadKey, QString errorText)
{
    if (id != m_creationId)
        return;
    if (failure != 0) {
        corvane::log::error(__FILE__, __LINE__, errorText, QString());
        return;
    }
    if (m_defaultReady || newFolderKey.isEmpty())
        return;
    m_defaultReady = true;
    corvane::registry reg;
    const QString key = DefaultFolder::keyText(newFolderKey);
    reg.set_default_folder(key);
    reg.set_default_folder_upload_key(DefaultFolder::keyText(newUploadKey));
    m_chosenPath = DefaultFolder::path();
    reg.set_default_folder_path(m_chosenPath);
    m_reader->addFolderKeyToExpand(key);
    m_reader->saveExpandedFolderKeys();
    m_reader->loadExpandedFolderKeys();
}

QTreeWidgetItem* DialogDefaultFolder::makeItem(const QString& name, const QByteArray& key)
{
    const QString k = DefaultFolder::keyText(key);
    auto* item = new TreeItem(QStringList { name, k, k });
    item->setIcon(0, QIcon(QStringLiteral(":/images/folder.png")));
    item->setData(0, kFolderRole, true);
    return item;
}

void DialogDefaultFolder::addSubFolders(QTreeWidgetItem* item, const QString& target)
{
    const QString parentKey = item->text(1);
    bool any = false;
    for (FolderNode* node : std::as_const(m_folders)) {
        if (!node || node->name().isEmpty() || DefaultFolder::keyText(node->parentKey()) != parentKey)
            continue;
        any = true;
        QTreeWidgetItem* child = makeItem(node->name(), node->folderKey());
        if (node->hasSubfolders())
            addSubFolders(child, target);
        item->addChild(child);
        if (!m_selectionFound) {
            const QString key = child->text(1);
            if (m_opening.isOpened(key) || (!target.isEmpty() && key == target)) {
                m_toSelect = child;
                m_selectionFound = true;
            }
        }
    }
    if (!any) {
        auto* placeholder = new TreeItem(QStringList { QStringLiteral("..."), QString(), QString() });
        placeholder->setIcon(0, QIcon(QStringLiteral(":/images/folder.png")));
        item->addChild(placeholder);
        m_placeholders.append(placeholder);
    }
}

void DialogDefaultFolder::buildTree()
{
    // Emptying the tree and picking the folder to show are the build's doing,
    // not the user's choice.
    const QScopedValueRollback<bool> building(m_building, true);
    // A rebuild leaves the rows where the user sees them: a listing that
    // arrives while the pointer is over the tree must not slide another
    // folder under it.
    const int keptScroll = m_treeBuilt ? m_tree->verticalScrollBar()->value() : -1;
    if (m_tree->topLevelItemCount() > 0) {
        m_tree->clearSelection();
        m_tree->clear();
    }
    corvane::registry reg;
    QString target;
    if (m_firstLoad) {
        target = reg.get_default_folder_selected();
        if (target.isEmpty()) {
            target = reg.get_default_folder();
            reg.set_default_folder_selected(target);
        }
    }
    QTreeWidgetItem* root = makeItem(DefaultFolder::rootName(), DefaultFolder::rootKey());
    m_chosenPath = root->text(0);
    m_chosenKey = root->text(1);
    m_chosenUploadKey = root->text(2);
    m_folderChosen = true;
    m_selectionFound = false;
    m_toSelect = root;

    const QString rootKey = DefaultFolder::keyText(DefaultFolder::rootKey());
    for (FolderNode* node : std::as_const(m_folders)) {
        if (!node || node->name().isEmpty())
            continue;
        const QString key = DefaultFolder::keyText(node->folderKey());
        const bool isDefault = node->name() == DefaultFolder::name();
        if (isDefault && reg.get_default_folder().isEmpty()) {
            reg.set_default_folder(key);
            reg.set_default_folder_upload_key(key);
            reg.set_default_folder_path(DefaultFolder::path());
            m_reader->addFolderKeyToExpand(key);
            m_reader->saveExpandedFolderKeys();
        }
        // Only the root listing's own records are top folders; the others hang
        // under the folder whose key their parent key is.
        if (DefaultFolder::keyText(node->parentKey()) != rootKey)
            continue;
        QTreeWidgetItem* item = makeItem(node->name(), node->folderKey());
        if (isDefault && !m_selectionFound && !m_defaultAutoSelected && m_userChoiceKey.isEmpty()
            && !m_reader->datastoreExists()) {
            m_toSelect = item;
            m_selectionFound = true;
            m_defaultAutoSelected = true;
        }
        if (node->hasSubfolders())
            addSubFolders(item, target);
        root->addChild(item);
        if (!m_selectionFound) {
            if (m_opening.isOpened(key)) {
                m_toSelect = item;
                m_selectionFound = true;
            } else if (!target.isEmpty() && key == target) {
                m_toSelect = item;
                m_selectionFound = true;
            } else if (isDefault) {
                m_toSelect = item;
            }
        }
    }
    m_tree->addTopLevelItem(root);
    // The user's latest choice outlives every rebuild: the listing of a folder
    // opened before the user moved on, or a refresh, must not take the
    // highlight, and OK's folder, back.
    if (!m_userChoiceKey.isEmpty()) {
        if (QTreeWidgetItem* chosen = findFolderItem(root, m_userChoiceKey))
            m_toSelect = chosen;
    }
    {
        // Opening every folder of a new build is no user's doing: taken for one,
        // it asked for the listing again, whose build opened the folders again,
        // without end, and each build moved the highlight away from the stored
        // default and from the folder the user had just clicked.
        const QScopedValueRollback<bool> expanding(m_expandingAll, true);
        m_tree->expandAll();
    }
    corvane::placeFolderTree(m_tree, m_toSelect, keptScroll);
    m_tree->setEnabled(true);
    userSelectedUploadFolder(m_tree->currentItem());
    m_treeBuilt = true;
    // The opened folder's listing is placed (or another listing came first,
    // and the folder stays the user's choice): its key selects nothing more,
    // and opening any folder asks for it.
    m_opening.end();
    if (m_refreshRequested) {
        m_refreshRequested = false;
        m_reader->requestFolderListInfoByKey(m_chosenUploadKey.toLatin1());
    }
}

QTreeWidgetItem* DialogDefaultFolder::findFolderItem(QTreeWidgetItem* item, const QString& key)
{
    if (item->data(0, kFolderRole).toBool() && item->text(1) == key)
        return item;
    for (int i = 0; i < item->childCount(); ++i) {
        if (QTreeWidgetItem* found = findFolderItem(item->child(i), key))
            return found;
    }
    return nullptr;
}

void DialogDefaultFolder::userSelectedUploadFolder(QTreeWidgetItem* current, QTreeWidgetItem* /*previous*/)
{
    userSelectedUploadFolder(current);
}

void DialogDefaultFolder::userSelectedUploadFolder(QTreeWidgetItem* item)
{
    m_tree->setFocus();
    // The "..." of an unopened folder stands for that folder; "Retrieving
    // folders..." is none: OK while it is current keeps the stored default.
    QTreeWidgetItem* folder = corvane::folderChoice(item);
    m_folderChosen = folder != nullptr;
    if (!item)
        return;
    // No scroll here: this runs inside the view's handling of the click, which
    // highlights the row under the pointer once it returns; a scroll would
    // put another folder there. The view keeps the current row in sight for
    // keys itself.
    m_tree->clearSelection();
    item->setSelected(true);
    if (!folder)
        return;
    if (!m_building)
        m_userChoiceKey = folder->text(1);
    m_chosenPath = folder->text(0);
    m_chosenKey = folder->text(1);
    m_chosenUploadKey = folder->text(2);
    for (QTreeWidgetItem* p = folder->parent(); p; p = p->parent())
        m_chosenPath = p->text(0) + QLatin1Char('/') + m_chosenPath;
}

void DialogDefaultFolder::userExpandedItem(QTreeWidgetItem* item)
{
    if (!item || m_expandingAll)
        return;
    m_firstLoad = false;
    // The opened folder is the one the next build selects: it becomes the
    // current item now, so that the highlight and what OK stores stay the same
    // folder. The tree keeps its selection mode, so clicks and keys go on moving
    // both. It is made current where it is: the user's pointer is on it (its
    // arrow, or a double click), and a scroll now would put another folder
    // there.
    m_tree->setCurrentItem(item);
    if (item->isExpanded() && m_opening.open(item->text(1).toLatin1()))
        m_reader->requestFolderListInfoByKey(m_opening.key());
}

void DialogDefaultFolder::failedToReviewInfoList()
{
    // The listing that was awaited is not coming: any folder, the same one
    // included, can be opened again, and a refresh asks nothing more.
    m_opening.end();
    m_refreshRequested = false;
    m_movie->stop();
    corvane::showFolderListingFailure(m_animation, m_backdrop, tr("Failed to retrieve folders."));
}

void DialogDefaultFolder::onApply()
{
    if (!m_folderChosen) {
        accept();
        return;
    }
    Q_EMIT signalFolderUpdate(m_chosenPath);
    corvane::registry reg;
    reg.set_default_folder_path(m_chosenPath);
    m_reader->addFolderPathToExpand(m_chosenUploadKey);
    m_reader->saveExpandedFolderKeys();
    reg.set_default_folder_upload_key(m_chosenKey);
    reg.set_default_folder(m_chosenUploadKey);
    reg.set_default_folder_selected(m_chosenUploadKey);
    accept();
}

void DialogDefaultFolder::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QDialog::mousePressEvent(event);
}

void DialogDefaultFolder::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(event);
}
