/*
 * Builds the quota notice as a fixed-size picture with two buttons laid over it, and opens the
 * upgrade page when the user agrees. Positions are absolute and no layout is used, so the picture,
 * the button row and the window size have to be changed together.
 */
#include "services-manager/upselldialog.h"

#include "services-manager/webpages.h"

#include "corvane/widgets/voidareareporter.h"
#include "corvane/widgets/windowplacement.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

UpSellDialog::UpSellDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("UpSellDialog"));
    // No completion popup covers the notice.
    new corvane::VoidAreaReporter(this, "quotanotice");
    setWindowTitle(tr("Quovra - Quota Limit Notification"));
    setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon.png")));
    setStyleSheet(QStringLiteral(".QDialog#UpSellDialog {\nbackground-color: rgb(255, 255, 255);\n}"));
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("label_upsell"));
    picture->setGeometry(0, 0, 720, 375);
    picture->setStyleSheet(QStringLiteral("border-image: url(:/images/storageupsell.jpg);"));
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    m_buttons->setGeometry(280, 337, 341, 32);
    m_buttons->setCenterButtons(false);
    picture->raise();
    // Both are siblings that overlap, so the buttons must be raised after the picture or it would
    // cover them.
    m_buttons->raise();
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setFixedSize(700, 375);
    // Only the label changes; the button keeps its accept role and still triggers accepted.
    m_buttons->button(QDialogButtonBox::Ok)->setText(tr("Upgrade"));
    corvane::WindowPlacement::placeWhileHidden(this, corvane::WindowPlacement::centre);
    // Slots run in the order they were connected, so accept has already hidden the dialog and set
    // its result when the page opens.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &UpSellDialog::openUpgradePageUrl);
}

void UpSellDialog::openUpgradePageUrl()
{
    // The address is built from the configured host; a translation changes only
    // what the dialog says, never where it sends the user.
    const QUrl url = selkor::WebPages::upgrade();
    Q_EMIT upgradePageOpened(url);
    QDesktopServices::openUrl(url);
    // After a click on "Upgrade" the dialog is already hidden and its accepted result stands. When
    // this slot is called directly on a visible dialog, closing it ends it as rejected.
    close();
}
