/*
 * Asks the user whether to install a waiting update now or be reminded later, and passes the
 * answer on without installing anything itself. The constructor lays out the window and ties the
 * two buttons to slots, each of which sets the dialog result, emits allowUpdate and closes the
 * window. The status line can be replaced through setStatusText while the rest of the text is
 * fixed.
 */
#include "cupdatestatusdialog.h"

#include "corvane/widgets/arialfont.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

CUpdateStatusDialog::CUpdateStatusDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("CUpdateStatusDialog"));
    // The children have absolute positions, so the window cannot be resized. The widest ones end
    // at 70 + 341 = 411 of 420 pixels.
    setFixedSize(420, 153);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("Quovra Tandro: Update Installation"));
    setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon.png")));

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("label_logo"));
    logo->setGeometry(10, 17, 48, 26);
    logo->setStyleSheet(QStringLiteral("border-image: url(:/images/logo.png);"));

    m_status = new QLabel(QStringLiteral("An update is ready to be installed!"), this);
    m_status->setObjectName(QStringLiteral("label_status"));
    m_status->setGeometry(70, 0, 341, 51);
    m_status->setFont(corvane::arialFont(14, true));
    m_status->setWordWrap(true);

    auto* info = new QLabel(QStringLiteral("Quovra Tandro will be restarted if you update now. We'll ask you later "
                                           "if you choose not to update at this time."),
                            this);
    info->setObjectName(QStringLiteral("label_2"));
    info->setGeometry(70, 50, 341, 51);
    info->setFont(corvane::arialFont(13, false));
    info->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox_StatusDialog"));
    buttons->setGeometry(80, 110, 331, 23);
    buttons->setFont(corvane::arialFont(12, false));
    buttons->button(QDialogButtonBox::Yes)->setText(QStringLiteral("Install update now"));
    buttons->button(QDialogButtonBox::No)->setText(QStringLiteral("Remind me later"));
    for (QAbstractButton* b : buttons->buttons())
        b->adjustSize();
    // Yes carries the accepting role and No the rejecting one, so the box's two signals tell the
    // buttons apart despite the changed captions.
    connect(buttons, &QDialogButtonBox::accepted, this, &CUpdateStatusDialog::userAcceptedUpdate);
    connect(buttons, &QDialogButtonBox::rejected, this, &CUpdateStatusDialog::userRejectedUpdate);
    hide();
}

void CUpdateStatusDialog::setStatusText(const QString& text)
{
    m_status->setText(text);
}

QString CUpdateStatusDialog::statusText() const
{
    return m_status->text();
}

void CUpdateStatusDialog::userAcceptedUpdate()
{
    // Set before the signal, so a receiver that reads result() during allowUpdate already gets the
    // answer; done() then closes the window with the same value.
    setResult(1);
    emit allowUpdate(true);
    done(1);
}

void CUpdateStatusDialog::userRejectedUpdate()
{
    setResult(0);
    emit allowUpdate(false);
    done(0);
}
