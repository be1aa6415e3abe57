/*
 * Lets the user pick the default upload folder from a tree and reports the choice through signals
 * instead of storing it. The tree pane loads the folders and knows the selection; the dialog adds
 * the refresh and OK/Cancel buttons around it. OK runs onApply, which saves the expanded folders,
 * emits the choice and then closes. The window can also be dragged by its own surface.
 */
#include "services-manager/dialogdefaultfolder.h"

#include "corvane/draxle/folderinfohandler.h"
#include "corvane/widgets/voidareareporter.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

DialogDefaultFolder::DialogDefaultFolder(QWidget* parent)
    : QDialog(parent)
    , m_folders(new corvane::FolderTreePane(corvane::LISTENER_SELKOR, this))
{
    setObjectName(QStringLiteral("DialogDefaultFolder"));
    // No completion popup covers its buttons.
    new corvane::VoidAreaReporter(this, "defaultfolder");
    // The children below are placed by fixed coordinates, so the size is fixed as well: the button
    // box ends at 9 + 391 = 400 of 410 across and 364 + 23 = 387 of 400 down. A taller widget
    // means moving those beneath it.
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

    m_folders->setGeometry(9, 41, 390, 290);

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
    // Buttons in a dialog are auto-default and take over the Return key when focused; switching
    // that off here keeps Cancel from becoming the default in place of OK.
    cancel->setAutoDefault(false);
    cancel->setToolTip(tr("Cancel without saving"));

    // OK is wired to onApply rather than to accept, because the choice must be emitted before the
    // dialog closes; onApply calls accept itself.
    connect(ok, &QPushButton::clicked, this, &DialogDefaultFolder::onApply);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_refresh, &QPushButton::clicked, this, &DialogDefaultFolder::requestFolderListInfoByKey);

    m_folders->start(500);
}

DialogDefaultFolder::~DialogDefaultFolder() = default;

void DialogDefaultFolder::requestFolderListInfoByKey()
{
    m_folders->refresh();
}

void DialogDefaultFolder::onApply()
{
    // Without a tree ("Retrieving folders...", or a failed listing) nothing
    // was chosen: the stored default stays.
    if (!m_folders->hasTree()) {
        // Closes as accepted but emits neither signal, so a listener must not take acceptance
        // alone as a new choice.
        accept();
        return;
    }
    // The choice is the settings window's to store (or to drop on Cancel);
    // the folders to open next time are this tree's own.
    const QString path = m_folders->path();
    // The chosen folder is added before the save, otherwise the saved keys would lack it.
    m_folders->handler()->addFolderPathToExpand(m_folders->folderKey());
    m_folders->handler()->saveExpandedFolderKeys();
    Q_EMIT folderChosen(path, m_folders->folderKey(), m_folders->uploadKey());
    Q_EMIT signalFolderUpdate(path);
    accept();
}

void DialogDefaultFolder::mousePressEvent(QMouseEvent* event)
{
    // Remembers where inside the frame the window was grabbed. With the pointer at (500, 300) and
    // the frame at (420, 260) the offset is (80, 40), and mouseMoveEvent subtracts it again.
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
