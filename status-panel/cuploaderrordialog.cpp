/*
 * Shows an upload warning as rich text with a close button, and sends clicks on its links through
 * a check before the browser opens. The constructor fills in a default message, which setText can
 * replace before or while the dialog is shown.
 */
#include "cuploaderrordialog.h"

#include "servicelinks.h"

#include <QDesktopServices>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

CUploadErrorDialog::CUploadErrorDialog(QWidget* parent)
    : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CUploadErrorDialog"));
    resize(450, 175);
    setWindowIcon(QIcon(QStringLiteral(":/images/qv_flame_icon_mac.png")));

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    // Children have fixed positions and no layout, so the window does not grow with a longer
    // message.
    m_label->setGeometry(60, 20, 401, 111);
    // Rich text is what makes anchors in the message clickable. It also means that a plain "<" or
    // "&" is read as markup, so callers must escape text such as a file name before they put it
    // into the message.
    m_label->setTextFormat(Qt::RichText);
    m_label->setWordWrap(true);
    m_label->setStyleSheet(QStringLiteral("font-family: \"Arial\";\nfont-size: 13px;\ncolor:\trgb(0,0,0);"));

    m_closeButton = new QPushButton(this);
    m_closeButton->setObjectName(QStringLiteral("pushButton_closeuploaderror"));
    m_closeButton->setGeometry(365, 140, 75, 23);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("label_2"));
    m_icon->setGeometry(10, 30, 33, 18);
    m_icon->setStyleSheet(QStringLiteral("border-image: url(:/images/qvicon_status.png);"));

    setWindowTitle(tr("Warning: File Upload Status"));
    m_label->setText(tr("File uploads on non-pro Quovra accounts are limited to 200MB."));
    m_closeButton->setText(tr("Ok"));
    // This label carries no text; its picture comes from the style sheet.
    m_icon->setText(QString());

    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::close);
    // QLabel does not open external links by itself unless told to, so a click only emits
    // linkActivated and showLinkPage decides what happens.
    connect(m_label, &QLabel::linkActivated, this, &CUploadErrorDialog::showLinkPage);
    setWindowTitle(QStringLiteral("Quovra Tandro - File Upload Status"));
}

CUploadErrorDialog::~CUploadErrorDialog() = default;

// Replaces the whole message, including the default about the size limit.
void CUploadErrorDialog::setText(const QString& text)
{
    m_label->setText(text);
}

void CUploadErrorDialog::showLinkPage(const QString& link)
{
    // The message is built from outside input (a file name); only the
    // service's own pages open from it.
    if (ServiceLinks::isServiceLink(link))
        QDesktopServices::openUrl(QUrl(link));
}
