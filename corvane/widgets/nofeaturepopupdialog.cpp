/*
 * Builds a fixed-size notice that a feature can't be reached, naming the upload host in its text.
 * All the work happens in the constructor: the child widgets are placed by hand, the button box is
 * wired to close the dialog, and the window is positioned last.
 */
#include "nofeaturepopupdialog.h"

#include "arialfont.h"
#include "voidareareporter.h"
#include "windowplacement.h"

#include "corvane/settings/servicehost.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>

NoFeaturePopUpDialog::NoFeaturePopUpDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("NoFeaturePopUpDialog"));
    // No completion popup covers the notice.
    new corvane::VoidAreaReporter(this, "nofeature");
    setWindowTitle(QStringLiteral("Quovra Tandro"));
    setWindowIcon(QIcon(QStringLiteral(":/images/qv_16x16icon_h.ico")));
    // No layout manages the children, so this size and the rectangles below must change together:
    // the text label, for instance, ends at 140 + 271 = 411 of the 427 pixels.
    setFixedSize(427, 139);

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("label"));
    m_picture->setGeometry(20, 20, 103, 54);
    // As a border image the picture is stretched to the label's 103 by 54 pixels.
    m_picture->setStyleSheet(QStringLiteral("border-image: url(:/images/disconnect.png);"));

    const QFont bold = corvane::arialFont(12, true);
    m_title = new QLabel(tr("This feature is temporarily unavailable."), this);
    m_title->setObjectName(QStringLiteral("label_2"));
    m_title->setGeometry(140, 20, 251, 16);
    m_title->setFont(bold);

    const QFont plain = corvane::arialFont(12);
    // The site's name as a user knows it: the host without a port.
    QString site = corvane::uploadServerHost().section(QLatin1Char(':'), 0, 0);
    // An empty host would leave a gap in the sentence below.
    if (site.isEmpty())
        site = QStringLiteral("Quovra");
    m_text = new QLabel(
        tr("Your connection may be offline or %1 may be inaccessible. Please try again later.").arg(site), this);
    m_text->setObjectName(QStringLiteral("label_3"));
    m_text->setGeometry(140, 30, 271, 51);
    m_text->setWordWrap(true);
    m_text->setFont(plain);

    // Cancel has the reject role, so clicking it ends the dialog through reject().
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    m_buttons->setGeometry(60, 90, 341, 32);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    corvane::WindowPlacement::placeWhileHidden(this, corvane::WindowPlacement::centre);
}

NoFeaturePopUpDialog::~NoFeaturePopUpDialog() = default;
