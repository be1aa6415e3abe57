/*
 * Lets the user pick a folder in a modal dialog, then hands one pending upload to the daemon or to
 * the drop uploader. The caller first describes the upload with setDropData, setScreenshotFile, or
 * setShellUpload followed by addShellFile; these only record it. The folder pane loads by itself
 * and reports by signal: a built tree enables OK, and a failure without a tree enables it for the
 * default folder. onApply records the choice before it sends, and an empty folder key stands for
 * the daemon's default folder.
 */
#include "dialogdestinationfolder.h"

#include "arialfont.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/draxle/folderinfohandler.h"
#include "corvane/log/log.h"
#include "corvane/settings/defaultfolder.h"
#include "corvane/settings/registry.h"
#include "uploaddroppedfiles.h"
#include "voidareareporter.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

namespace corvane {

namespace {

const char* const kDialogSheet
    = "QDialog { border: 1px solid rgba( 0, 0, 0, 60% );}"
      "QTreeView::item:hover {background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgb(192, 217, 217), "
      "stop: 1 rgb(209, 238, 238));border: 1px solid rgb(191, 205, 228);border-radius: 3px;}"
      "QTreeView::item:selected {border: 1px solid rgb(86, 125, 188);background: qlineargradient(x1: 0, y1: 0, x2: 0, "
      "y2: 1, stop: 0 rgb(105, 150, 173), stop: 1 rgb(83, 157, 194));border-radius: 3px;}";

} // namespace

DialogDestinationFolder::DialogDestinationFolder(receivers_t self, QWidget* parent)
    : QDialog(parent)
{
    // Runs first because the connections below need the widgets it creates.
    buildWidgets(self);
    // No completion popup covers its buttons.
    new corvane::VoidAreaReporter(this, "destination");
    m_daemon = new Draxle::Communication(Communication::instance(self), this);

    // The button box closes nothing by itself: onApply has to call accept(), and shutDown has to
    // call close().
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &DialogDestinationFolder::onApply);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &DialogDestinationFolder::shutDown);
    connect(m_refresh, &QPushButton::clicked, this, qOverload<>(&DialogDestinationFolder::requestFolderListInfoByKey));
    connect(m_hideDialog, &QCheckBox::stateChanged, this, &DialogDestinationFolder::toggleIgnoreHiddenDialog);
    connect(m_folders, &FolderTreePane::treeBuilt, m_okButton, [this]() { m_okButton->setEnabled(true); });
    connect(m_folders, &FolderTreePane::failed, this, &DialogDestinationFolder::fallBackToDefaultFolder);
    // Started after the connections, so neither treeBuilt nor failed can be missed.
    m_folders->start(FolderTreePane::kReloadDelayMs);
}

DialogDestinationFolder::~DialogDestinationFolder() = default;

void DialogDestinationFolder::setAnswerTimeLimit(int ms)
{
    m_folders->setAnswerTimeLimit(ms);
}

QString DialogDestinationFolder::selectedPath() const
{
    return m_folders->path();
}

QString DialogDestinationFolder::selectedUploadKey() const
{
    return m_folders->uploadKey();
}

QString DialogDestinationFolder::selectedFolderKey() const
{
    return m_folders->folderKey();
}

QTreeWidget* DialogDestinationFolder::folderTree() const
{
    return m_folders->tree();
}

FolderInfoHandler* DialogDestinationFolder::folderHandler() const
{
    return m_folders->handler();
}

void DialogDestinationFolder::buildWidgets(receivers_t self)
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

    // The casts give the braced list one element type; a QLabel* beside a QCheckBox* would not let
    // it be deduced.
    for (QWidget* w : { static_cast<QWidget*>(m_defaultFolderText), static_cast<QWidget*>(m_setDefault),
                        static_cast<QWidget*>(m_hideDialog) }) {
        w->setFont(arial);
        w->setStyleSheet(grey);
    }

    m_folders = new FolderTreePane(self, this);
    m_folders->setGeometry(9, 83, 391, 245);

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
    // An auto-default button becomes the default while it has the focus. With this off, Enter does
    // not move over to Cancel.
    m_cancelButton->setAutoDefault(false);
    m_cancelButton->setToolTip(tr("Cancel an upload"));
    // Nothing to confirm until a tree exists: OK would upload to an empty
    // path and store an empty default folder.
    m_okButton->setEnabled(false);
}

void DialogDestinationFolder::setDropData(QDropEvent* event, receivers_t self)
{
    m_dropSelf = self;
    // The old drop is discarded before the checks, so an event without data leaves nothing
    // pending.
    m_hasDrop = false;
    m_dropData.reset();
    if (!event || !event->mimeData())
        return;
    auto copy = std::make_unique<QMimeData>();
    const QMimeData* source = event->mimeData();
    // Each format's bytes are fetched now, since a drag source may deliver them only on request
    // and only while the drop is being handled.
    for (const QString& format : source->formats())
        copy->setData(format, source->data(format));
    if (source->hasUrls())
        copy->setUrls(source->urls());
    m_dropData = std::move(copy);
    // Both action values are kept so that sendPendingUpload can build an equivalent event later.
    m_dropAction = event->proposedAction();
    m_dropActions = event->possibleActions();
    m_hasDrop = true;
}

void DialogDestinationFolder::setScreenshotFile(bool on, const QString& filePath)
{
    m_screenshotMode = on;
    m_screenshotPath = filePath;
}

// filePath only marks the batch as pending; the files sent are the ones addShellFile adds
// afterwards. If 3 files are announced but only /a and /b are added, two requests go out, each
// with size 2.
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

void DialogDestinationFolder::requestFolderListInfoByKey()
{
    m_folders->refresh();
}

void DialogDestinationFolder::fallBackToDefaultFolder(const QString& why)
{
    // With a tree the user still chooses; without one, Cancel alone would lose
    // the upload.
    if (m_folders->hasTree())
        return;
    // This flag is not set back. If a later refresh does build a tree, the tree wins, because
    // onApply asks hasTree() before it falls back.
    m_toDefaultFolder = true;
    m_folders->showMessage(why + QStringLiteral("\nOK uploads to the default folder."));
    m_okButton->setEnabled(true);
}

void DialogDestinationFolder::reportFailedSend(const QString& what, const QString& path)
{
    log::error(__FILE__, __LINE__, what, path, log::ERROR_LOG);
}

void DialogDestinationFolder::onApply()
{
    // The slot is public, so it can run while OK is disabled. With neither a tree nor the fallback
    // it does nothing and the dialog stays open.
    if (!m_folders->hasTree() && !m_toDefaultFolder)
        return;
    if (!m_folders->hasTree()) {
        // Nothing was chosen: the stored choices stay, the daemon takes its default.
        sendPendingUpload(QByteArray());
        accept();
        return;
    }
    const QString path = m_folders->path();
    const QString folderKey = m_folders->folderKey();
    if (m_setDefault->isChecked()) {
        DefaultFolder().choose(path, folderKey, m_folders->uploadKey());
        m_folders->handler()->addFolderPathToExpand(folderKey);
        m_folders->handler()->saveExpandedFolderKeys();
    } else {
        DefaultFolder().chooseForUpload(path, folderKey);
    }

    // Emitted only for a new default, and not for a screenshot or a pending shell batch. The test
    // must come before sendPendingUpload, which clears m_shellLastPath: after that, a shell batch
    // would pass it as well.
    if (m_setDefault->isChecked() && !m_screenshotMode && !(m_shellMode && !m_shellLastPath.isEmpty()))
        Q_EMIT signalFolderUpdate(path);
    sendPendingUpload(folderKey.toLatin1());
    // finished(1) once, and exec() reports Accepted.
    accept();
}

// At most one branch runs, in the order screenshot, shell batch, drop. A mode that is on but has
// an empty path is passed over, and the next branch is tried.
void DialogDestinationFolder::sendPendingUpload(const QByteArray& folderKey)
{
    if (m_screenshotMode && !m_screenshotPath.isEmpty()) {
        if (!m_daemon->batchUploadTempFile(Communication::createRandomId(8), m_screenshotPath,
                                           Communication::createRandomId(8), 1, folderKey, true))
            reportFailedSend(QStringLiteral("Could not hand the screenshot to the upload service"), m_screenshotPath);
    } else if (m_shellMode && !m_shellLastPath.isEmpty()) {
        const QByteArray id = Communication::createRandomId(8);
        // Taken once from the list, so each request of the batch carries the same id and the same
        // count.
        const int size = m_shellFiles.size();
        // as_const keeps the loop from detaching the implicitly shared list.
        for (const QString& file : std::as_const(m_shellFiles)) {
            // A refused file is logged and the loop goes on with the rest; onApply still closes
            // the dialog as accepted.
            if (!m_daemon->batchUpload(id, file, m_shellBatchId, size, folderKey, true))
                reportFailedSend(QStringLiteral("Could not hand a file to the upload service"), file);
        }
        // An empty last path marks the batch as done, so another call would not send it again.
        m_shellLastPath.clear();
    } else if (m_hasDrop && m_dropData) {
        // The event only borrows the copied data, which the dialog still owns, so it has to be
        // used before m_dropData is reset.
        QDropEvent event(QPointF(0, 0), m_dropActions, m_dropData.get(), Qt::NoButton, Qt::NoModifier);
        // The constructor derives an action from the possible actions and the modifiers, here
        // none, so the recorded action is set over it.
        event.setDropAction(m_dropAction);
        uploadDroppedFiles(&event, m_dropSelf, QString::fromLatin1(folderKey));
    }
}

// Drops the pending shell batch and the tree before closing. close() on a visible dialog goes
// through reject(), so exec() reports Rejected.
void DialogDestinationFolder::shutDown()
{
    m_shellLastPath.clear();
    m_folders->clear();
    close();
}

void DialogDestinationFolder::toggleIgnoreHiddenDialog(int state)
{
    m_folders->tree()->setFocus();
    // The box is worded negatively, so the value is inverted: checked stores false, unchecked
    // stores true. It is written at once, and a later Cancel does not undo it.
    registry().set_folder_selection(state == Qt::Unchecked);
}

void DialogDestinationFolder::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Remembers where inside the window it was grabbed. frameGeometry() is used because move()
        // positions the frame; the client area's corner would make a framed window jump by its
        // border and title bar.
        const QPoint offset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        m_dragX = offset.x();
        m_dragY = offset.y();
    }
    event->accept();
}

void DialogDestinationFolder::mouseMoveEvent(QMouseEvent* event)
{
    // Subtracting the grab offset keeps the same point under the cursor. A window at (100, 200)
    // pressed at (130, 215) gives the offset (30, 15); with the cursor at (180, 265) it moves to
    // (150, 250).
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - QPoint(m_dragX, m_dragY));
    event->accept();
}

} // namespace corvane
