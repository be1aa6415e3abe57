#include "dialogdestinationfolder.h"

#include "arialfont.h"
#include "foldertreeplacement.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/draxle/folderinfohandler.h"
#include "corvane/log/log.h"
#include "corvane/settings/registry.h"
#include "uploaddroppedfiles.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

namespace corvane {

namespace {

const char* const kRootName = "My Files";
const char* const kRootKey = "myfiles";
const int kReloadDelayMs = 1000;

const char* const kDialogSheet
    = "QDialog { border: 1px solid rgba( 0, 0, 0, 60% );}"
      "QTreeView::item:hover {background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgb(192, 217, 217), "
      "stop: 1 rgb(209, 238, 238));border: 1px solid rgb(191, 205, 228);border-radius: 3px;}"
      "QTreeView::item:selected {border: 1px solid rgb(86, 125, 188);background: qlineargradient(x1: 0, y1: 0, x2: 0, "
      "y2: 1, stop: 0 rgb(105, 150, 173), stop: 1 rgb(83, 157, 194));border-radius: 3px;}";

} // namespace

bool DialogDestinationFolder::TreeItem::operator<(const QTreeWidgetItem& other) const
{
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return text(column).toLower() < other.text(column).toLower();
}

DialogDestinationFolder::DialogDestinationFolder(receivers_t self, QWidget* parent)
    : QDialog(parent)
    , m_defaultFolderName(QString::fromLatin1(FolderInfoHandler::kDefaultFolderName))
{
    buildWidgets();
    m_daemon = new Draxle::Communication(Communication::instance(self), this);
    m_handler = new FolderInfoHandler(self, this);

    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &DialogDestinationFolder::onApply);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &DialogDestinationFolder::shutDown);
    connect(m_refresh, &QPushButton::clicked, this, qOverload<>(&DialogDestinationFolder::requestFolderListInfoByKey));
    connect(m_handler, &FolderInfoHandler::sendAFolderInfoListUpdate, this,
            &DialogDestinationFolder::updateFolderListUI);
    connect(m_handler, &FolderInfoHandler::failedToReviewInfoList, this,
            &DialogDestinationFolder::failedToReviewInfoList);
    connect(m_daemon, &Draxle::Communication::responseCreateFolder, this,
            &DialogDestinationFolder::updateDefaultFolder);
    connect(m_hideDialog, &QCheckBox::stateChanged, this, &DialogDestinationFolder::toggleIgnoreHiddenDialog);
    m_creationTimer = new QTimer(this);
    m_creationTimer->setSingleShot(true);
    m_creationTimer->setInterval(m_handler->answerTimeLimit());
    connect(m_creationTimer, &QTimer::timeout, this, &DialogDestinationFolder::creationTimedOut);
    setupFolderList();
}

DialogDestinationFolder::~DialogDestinationFolder() = default;

void DialogDestinationFolder::setAnswerTimeLimit(int ms)
{
    m_handler->setAnswerTimeLimit(ms);
    m_creationTimer->setInterval(ms);
}

void DialogDestinationFolder::buildWidgets()
{
    setObjectName(QStringLiteral("DialogDestinationFolder"));
    setFixedSize(408, 394);
    setModal(true);
    setWindowTitle(tr("Quovra Default Folder Setup"));
    setStyleSheet(QString::fromLatin1(kDialogSheet));

    const QFont arial = corvane::arialFont(13);
    const QString grey = QStringLiteral("color: rgb(69,69,69);");

    m_defaultFolderText = new QLabel(tr("Select a destination folder to upload:"), this);
    m_defaultFolderText->setObjectName(QStringLiteral("defaultFolderText"));
    m_defaultFolderText->setGeometry(9, 9, 390, 16);
    m_defaultFolderText->setWordWrap(true);

    m_setDefault = new QCheckBox(tr("Make this new selected folder the default folder"), this);
    m_setDefault->setObjectName(QStringLiteral("checkBox_setDefaultFolder"));
    m_setDefault->setGeometry(9, 31, 381, 20);

    m_hideDialog = new QCheckBox(tr("Don't show this dialog"), this);
    m_hideDialog->setObjectName(QStringLiteral("checkBox_HideDestinationDialog"));
    m_hideDialog->setGeometry(9, 57, 381, 20);

    for (QWidget* w : { static_cast<QWidget*>(m_defaultFolderText), static_cast<QWidget*>(m_setDefault),
                        static_cast<QWidget*>(m_hideDialog) }) {
        w->setFont(arial);
        w->setStyleSheet(grey);
    }

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("defaultFolderList"));
    m_tree->setGeometry(9, 83, 391, 245);
    m_tree->setColumnCount(1);
    m_tree->setHeaderHidden(true);
    m_tree->setFrameShape(QFrame::StyledPanel);
    m_tree->setFrameShadow(QFrame::Sunken);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setMinimumWidth(256);
    m_tree->setColumnWidth(0, 100);

    m_refresh = new QPushButton(tr("Refresh Selected Folder View"), this);
    m_refresh->setObjectName(QStringLiteral("pushButton_refresh"));
    m_refresh->setGeometry(9, 335, 391, 23);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setGeometry(9, 363, 391, 23);
    m_okButton = m_buttonBox->button(QDialogButtonBox::Ok);
    m_cancelButton = m_buttonBox->button(QDialogButtonBox::Cancel);
    m_okButton->setDefault(true);
    m_okButton->setToolTip(tr("Proceed to upload"));
    m_cancelButton->setDefault(false);
    m_cancelButton->setAutoDefault(false);
    m_cancelButton->setToolTip(tr("Cancel an upload"));
    // Nothing to confirm until a tree exists: OK would upload to an empty
    // path and store an empty default folder.
    m_okButton->setEnabled(false);

    m_animationBackground = new QLabel(this);
    m_animationBackground->setObjectName(QStringLiteral("labelanimation_bg"));
    m_animationBackground->setGeometry(9, 81, 391, 245);
    m_animationBackground->setStyleSheet(QStringLiteral("background-color: rgba(209, 209, 209, 130);"));

    m_animation = new QLabel(tr("Loading..."), this);
    m_animation->setObjectName(QStringLiteral("label_animation"));
    m_animation->setGeometry(180, 180, 54, 55);
}

void DialogDestinationFolder::setDropData(QDropEvent* event, receivers_t self)
{
    m_dropSelf = self;
    m_hasDrop = false;
    m_dropData.reset();
    if (!event || !event->mimeData())
        return;
    auto copy = std::make_unique<QMimeData>();
    const QMimeData* source = event->mimeData();
    for (const QString& format : source->formats())
        copy->setData(format, source->data(format));
    if (source->hasUrls())
        copy->setUrls(source->urls());
    m_dropData = std::move(copy);
    m_dropAction = event->proposedAction();
    m_dropActions = event->possibleActions();
    m_hasDrop = true;
}

void DialogDestinationFolder::setScreenshotFile(bool on, const QString& filePath)
{
    m_screenshotMode = on;
    m_screenshotPath = filePath;
}

void DialogDestinationFolder::setShellUpload(bool on, const QString& filePath, int, const QByteArray& batchId)
{
    // The requests carry the number of files added, not the announced size.
    m_shellMode = on;
    m_shellLastPath = filePath;
    m_shellBatchId = batchId;
    m_shellFiles.clear();
}

void DialogDestinationFolder::addShellFile(const QString& filePath)
{
    m_shellFiles.append(filePath);
    m_shellLastPath = filePath;
}

void DialogDestinationFolder::setupFolderList()
{
    m_tree->setEnabled(false);
    m_tree->clear();
    m_tree->setHeaderHidden(true);
    m_tree->addTopLevelItem(new QTreeWidgetItem(QStringList { tr("Retrieving folders...") }));
    m_tree->setFocus();
    QTimer::singleShot(kReloadDelayMs, this, &DialogDestinationFolder::timeOutRequestFolderListInfoByKey);
}

void DialogDestinationFolder::setupFolderListConnection()
{
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &DialogDestinationFolder::userSelectedUploadFolder,
            Qt::UniqueConnection);
    connect(m_tree, &QTreeWidget::itemExpanded, this, &DialogDestinationFolder::userExpandedItem, Qt::UniqueConnection);
}

void DialogDestinationFolder::timeOutRequestFolderListInfoByKey()
{
    if (m_tree->topLevelItemCount() > 0)
        m_tree->clear();
    m_handler->loadExpandedFolderKeys();
}

void DialogDestinationFolder::requestFolderListInfoByKey()
{
    m_refreshPending = true;
    showLoading();
    m_handler->loadExpandedFolderKeys();
}

void DialogDestinationFolder::showLoading()
{
    // The label may still carry the failure of an earlier try.
    m_animation->setStyleSheet(QString());
    m_animation->setWordWrap(false);
    m_animation->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_animation->setText(tr("Loading..."));
    m_animation->setGeometry(180, 180, 54, 55);
    m_animation->show();
    m_animationBackground->show();
}

void DialogDestinationFolder::updateFolderListUI(bool defaultFolderAvailable, bool isMultipleChunks)
{
    m_placeholderItems.clear();
    m_records = m_handler->getList();
    if (defaultFolderAvailable)
        m_defaultSeen = true;
    // One creation at a time: a second request while the first is out would
    // make two default folders.
    if (!defaultFolderAvailable && !isMultipleChunks && !m_defaultSeen && !m_defaultCreated && !m_defaultRequested)
        requestDefaultFolderCreation();
    // Every listing is placed, the listing of an expanded folder included:
    // that is what puts its children in and ends the pending expansion.
    if (!m_records.isEmpty()) {
        // A rebuild leaves the rows where the user sees them: a listing that
        // arrives while the pointer is over the tree must not slide another
        // folder under it.
        const int keptScroll = m_treeBuilt ? m_tree->verticalScrollBar()->value() : -1;
        if (m_tree->topLevelItemCount() > 0) {
            m_tree->clearSelection();
            m_tree->clear();
        }
        buildFolderTree(keptScroll);
    }
    if (!isMultipleChunks) {
        m_animation->hide();
        m_animationBackground->hide();
    }
}

void DialogDestinationFolder::failedToReviewInfoList()
{
    // The listing that was awaited is not coming: an expansion no longer
    // holds the tree (mouse selection off), a refresh asks nothing more, and
    // any folder, the same one included, can be opened again to try once more.
    m_opening.end();
    m_refreshPending = false;
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    showFolderListingFailure(m_animation, m_animationBackground, tr("Failed to retrieve folders."));
    fallBackToDefaultFolder(QStringLiteral("Failed to retrieve folders."));
}

void DialogDestinationFolder::fallBackToDefaultFolder(const QString& why)
{
    // With a tree the user still chooses; without one, Cancel alone would lose
    // the upload.
    if (m_treeBuilt)
        return;
    m_toDefaultFolder = true;
    m_animation->setWordWrap(true);
    m_animation->setAlignment(Qt::AlignCenter);
    m_animation->setText(why + QStringLiteral("\nOK uploads to the default folder."));
    m_animation->setGeometry(19, 170, 371, 60);
    m_animation->show();
    m_okButton->setEnabled(true);
}

DialogDestinationFolder::TreeItem* DialogDestinationFolder::makeFolderItem(const FolderNode* node) const
{
    const QString key = QString::fromLatin1(node->folderKey());
    auto* item = new TreeItem(QStringList { node->name(), key, key });
    item->setIcon(0, QIcon(QStringLiteral(":/images/folder.png")));
    return item;
}

void DialogDestinationFolder::preselectIfWanted(QTreeWidgetItem* item)
{
    if (m_selectionMade)
        return;
    const QString key = item->text(2);
    if (m_opening.isOpened(key)) {
        m_preselected = item;
        m_selectionMade = true;
    } else if (!m_preselectKey.isEmpty() && key == m_preselectKey) {
        m_preselected = item;
        m_selectionMade = true;
    }
}

void DialogDestinationFolder::buildFolderTree(int keptScroll)
{
    // The build itself expands and selects items; only the user's doing
    // should reach the slots.
    disconnect(m_tree, &QTreeWidget::currentItemChanged, this, &DialogDestinationFolder::userSelectedUploadFolder);
    disconnect(m_tree, &QTreeWidget::itemExpanded, this, &DialogDestinationFolder::userExpandedItem);
    m_tree->setSortingEnabled(false);

    registry settings;
    m_preselectKey.clear();
    if (m_firstBuild) {
        m_preselectKey = settings.get_default_folder_selected();
        if (m_preselectKey.isEmpty()) {
            m_preselectKey = settings.get_default_folder();
            settings.set_default_folder_selected(m_preselectKey);
        }
    }

    auto* root = new TreeItem(
        QStringList { QString::fromLatin1(kRootName), QString::fromLatin1(kRootKey), QString::fromLatin1(kRootKey) });
    root->setIcon(0, QIcon(QStringLiteral(":/images/folder.png")));
    m_selectedPath = QString::fromLatin1(kRootName);
    m_selectedUploadKey = m_selectedFolderKey = QString::fromLatin1(kRootKey);
    m_selectionMade = false;
    m_preselected = root;

    for (const FolderNode* node : std::as_const(m_records)) {
        // Only the root's own folders here; deeper ones are placed under
        // their parent by buildSubTree.
        if (node->name().isEmpty() || node->parentKey() != kRootKey)
            continue;
        TreeItem* item = makeFolderItem(node);
        if (node->name() == m_defaultFolderName) {
            if (settings.get_default_folder().isEmpty()) {
                const QString key = QString::fromLatin1(node->folderKey());
                settings.set_default_folder(key);
                settings.set_default_folder_upload_key(key);
                settings.set_default_folder_path(QStringLiteral("My Files/Quovra Tandro"));
                m_selectedPath = QStringLiteral("My Files/Quovra Tandro");
                m_handler->addFolderKeyToExpand(key);
                m_handler->saveExpandedFolderKeys();
            }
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
            if (!m_selectionMade && node->name() == m_defaultFolderName)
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
    for (QTreeWidgetItem* item : std::as_const(m_placeholderItems))
        item->setExpanded(false);
    corvane::placeFolderTree(m_tree, m_preselected, keptScroll);
    m_tree->setEnabled(true);
    // An expansion turned mouse selection off until its listing is placed.
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);

    {
        // The build's own pick is no choice of the user's.
        const QString userChoice = m_userChoiceKey;
        userSelectedUploadFolder(m_tree->currentItem(), nullptr);
        m_userChoiceKey = userChoice;
    }
    setupFolderListConnection();
    // Placed: a folder opened meanwhile was closed again by this build, and
    // opening it now asks for it.
    m_opening.end();
    m_treeBuilt = true;
    m_okButton->setEnabled(true);

    if (m_refreshPending) {
        m_refreshPending = false;
        m_handler->requestFolderListInfoByKey(m_selectedFolderKey.toLatin1());
    }
}

QTreeWidgetItem* DialogDestinationFolder::findFolderItem(QTreeWidgetItem* item, const QString& folderKey)
{
    if (item->text(2) == folderKey)
        return item;
    for (int i = 0; i < item->childCount(); ++i) {
        if (QTreeWidgetItem* found = findFolderItem(item->child(i), folderKey))
            return found;
    }
    return nullptr;
}

void DialogDestinationFolder::buildSubTree(QTreeWidgetItem* parent, QList<QByteArray>& ancestors)
{
    // The exact key: a folder whose key merely contains the parent's is not
    // its child.
    const QByteArray parentKey = parent->text(1).toLatin1();
    bool any = false;
    for (const FolderNode* node : std::as_const(m_records)) {
        if (node->name().isEmpty() || node->parentKey() != parentKey || ancestors.contains(node->folderKey()))
            continue;
        any = true;
        TreeItem* item = makeFolderItem(node);
        if (node->hasSubfolders()) {
            ancestors.append(node->folderKey());
            buildSubTree(item, ancestors);
            ancestors.removeLast();
        }
        parent->addChild(item);
        preselectIfWanted(item);
    }
    if (!any) {
        parent->addChild(new TreeItem(QStringList { QStringLiteral("..."), QString(), QString() }));
        m_placeholderItems.append(parent);
    }
}

void DialogDestinationFolder::userExpandedItem(QTreeWidgetItem* item)
{
    m_firstBuild = false;
    if (!item)
        return;
    // Made current where it is: the user's pointer is on it (its arrow, or a
    // double click), and a scroll now would put another folder there.
    m_tree->setCurrentItem(item);
    if (item->isExpanded() && m_opening.open(item->text(2).toLatin1())) {
        m_tree->setSelectionMode(QAbstractItemView::NoSelection);
        m_handler->requestFolderListInfoByKey(m_opening.key());
    }
}

void DialogDestinationFolder::userSelectedUploadFolder(QTreeWidgetItem* current, QTreeWidgetItem*)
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
    // A placeholder ("...") is no choice: OK sends to, and stores, the folder
    // that holds it, the one the user sees open.
    QTreeWidgetItem* folder = folderChoice(current);
    if (!folder)
        return;
    m_userChoiceKey = folder->text(2);
    m_selectedPath = folder->text(0);
    m_selectedUploadKey = folder->text(1);
    m_selectedFolderKey = folder->text(2);
    for (QTreeWidgetItem* up = folder->parent(); up; up = up->parent())
        m_selectedPath = up->text(0) + QLatin1Char('/') + m_selectedPath;
}

void DialogDestinationFolder::requestDefaultFolderCreation()
{
    m_defaultRequested = true;
    m_creationId = Communication::createRandomId(8);
    if (!m_daemon->createFolder(m_creationId, m_defaultFolderName, QByteArray(), true)) {
        reportFailedSend(QStringLiteral("Could not ask for the default folder"), m_defaultFolderName);
        if (m_records.isEmpty())
            fallBackToDefaultFolder(QStringLiteral("The folder \"Quovra Tandro\" could not be created."));
        return;
    }
    m_creationTimer->start();
}

void DialogDestinationFolder::creationTimedOut()
{
    // Still requested: a late answer is taken, and a second folder is not
    // asked for meanwhile.
    log::warning(__FILE__, __LINE__, QStringLiteral("The daemon did not answer the creation of the default folder."),
                 m_defaultFolderName);
    fallBackToDefaultFolder(QStringLiteral("The folder \"Quovra Tandro\" could not be created."));
}

void DialogDestinationFolder::updateDefaultFolder(QByteArray id, int failure, QByteArray newFolderKey,
                                                  QByteArray newUploadKey, QString errorText)
{
    if (id != m_creationId)
        return;
    m_creationTimer->stop();
    if (failure != 0) {
        log::error(__FILE__, __LINE__, errorText, QString());
        m_defaultRequested = false;
        fallBackToDefaultFolder(QStringLiteral("The folder \"Quovra Tandro\" could not be created."));
        return;
    }
    registry settings;
    settings.set_default_folder(QString::fromLatin1(newFolderKey));
    settings.set_default_folder_upload_key(QString::fromLatin1(newUploadKey));
    if (!m_defaultCreated && !newFolderKey.isEmpty() && m_defaultRequested) {
        m_defaultCreated = true;
        m_selectedPath = QStringLiteral("My Files/Quovra Tandro");
        settings.set_default_folder_path(m_selectedPath);
        m_defaultRequested = false;
    }
    m_handler->addFolderKeyToExpand(QString::fromLatin1(newFolderKey));
    m_handler->saveExpandedFolderKeys();
    QTimer::singleShot(kReloadDelayMs, this, &DialogDestinationFolder::timeOutRequestFolderListInfoByKey);
}

void DialogDestinationFolder::reportFailedSend(const QString& what, const QString& path)
{
    log::error(__FILE__, __LINE__, what, path, log::ERROR_LOG);
}

void DialogDestinationFolder::onApply()
{
    if (!m_treeBuilt && !m_toDefaultFolder)
        return;
    if (!m_treeBuilt) {
        // Nothing was chosen: the stored choices stay, the daemon takes its default.
        sendPendingUpload(QByteArray());
        accept();
        return;
    }
    registry settings;
    settings.set_default_folder_selected(m_selectedFolderKey);
    settings.set_default_folder_upload_path(m_selectedPath);
    if (m_setDefault->isChecked()) {
        settings.set_default_folder_path(m_selectedPath);
        settings.set_default_folder(m_selectedFolderKey);
        settings.set_default_folder_selected(m_selectedFolderKey);
        settings.set_default_folder_upload_key(m_selectedUploadKey);
        m_handler->addFolderPathToExpand(m_selectedFolderKey);
        m_handler->saveExpandedFolderKeys();
    }

    if (m_setDefault->isChecked() && !m_screenshotMode && !(m_shellMode && !m_shellLastPath.isEmpty()))
        Q_EMIT signalFolderUpdate(m_selectedPath);
    sendPendingUpload(m_selectedFolderKey.toLatin1());
    // finished(1) once, and exec() reports Accepted.
    accept();
}

void DialogDestinationFolder::sendPendingUpload(const QByteArray& folderKey)
{
    if (m_screenshotMode && !m_screenshotPath.isEmpty()) {
        if (!m_daemon->batchUploadTempFile(Communication::createRandomId(8), m_screenshotPath,
                                           Communication::createRandomId(8), 1, folderKey, true))
            reportFailedSend(QStringLiteral("Could not hand the screenshot to the upload service"), m_screenshotPath);
    } else if (m_shellMode && !m_shellLastPath.isEmpty()) {
        const QByteArray id = Communication::createRandomId(8);
        const int size = m_shellFiles.size();
        for (const QString& file : std::as_const(m_shellFiles)) {
            if (!m_daemon->batchUpload(id, file, m_shellBatchId, size, folderKey, true))
                reportFailedSend(QStringLiteral("Could not hand a file to the upload service"), file);
        }
        m_shellLastPath.clear();
    } else if (m_hasDrop && m_dropData) {
        QDropEvent event(QPointF(0, 0), m_dropActions, m_dropData.get(), Qt::NoButton, Qt::NoModifier);
        event.setDropAction(m_dropAction);
        uploadDroppedFiles(&event, m_dropSelf, QString::fromLatin1(folderKey));
    }
}

void DialogDestinationFolder::shutDown()
{
    m_shellLastPath.clear();
    m_records.clear();
    m_placeholderItems.clear();
    m_tree->clear();
    close();
}

void DialogDestinationFolder::toggleIgnoreHiddenDialog(int state)
{
    m_tree->setFocus();
    registry().set_folder_selection(state == Qt::Unchecked);
}

void DialogDestinationFolder::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint offset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        m_dragX = offset.x();
        m_dragY = offset.y();
    }
    event->accept();
}

void DialogDestinationFolder::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - QPoint(m_dragX, m_dragY));
    event->accept();
}

} // namespace corvane
