#include "dialogupdatealert.h"

#include "cupdatemanager.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

DialogUpdateAlert::DialogUpdateAlert(const QString& text, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DialogUpdateAlert"));
    resize(482, 100);
    setModal(true);
    setWindowTitle(QStringLiteral("Quovra Tandro Update Available"));

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("updateLabel"));
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::RichText);
    m_label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // Links go through linkActivated, which opens only the service's own pages.
    m_label->setOpenExternalLinks(false);
    m_label->setText(text);
    layout->addWidget(m_label);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_buttons);

    connect(m_label, &QLabel::linkActivated, this, &DialogUpdateAlert::linkActivated);
    connect(m_buttons, &QDialogButtonBox::clicked, this, qOverload<QAbstractButton*>(&DialogUpdateAlert::complete));
    connect(this, &QDialog::finished, this, qOverload<int>(&DialogUpdateAlert::complete));
}

void DialogUpdateAlert::complete()
{
    hide();
    deleteLater();
}

void DialogUpdateAlert::complete(int)
{
    complete();
}

void DialogUpdateAlert::complete(QAbstractButton*)
{
    // A modal run ends with the result 0 whichever way the notice is closed.
    done(0);
}

void DialogUpdateAlert::linkActivated(const QString& url)
{
    // The notice stays open: the user may want to read it again after the
    // browser has come up.
    if (CUpdateManager::isOfferedLocation(url))
        QDesktopServices::openUrl(QUrl(url));
}
