/*
 * Builds a clickable list of files and turns a click on a line into a copied link or a signal. The
 * constructor fills the list widget and m_shownFiles in one loop, so a line's row number is also
 * the index of its record. itemClicked relies on that pairing: code that sorts, inserts or removes
 * lines must change both alike.
 */
#include "tooltip.h"

#include "servicelinks.h"
#include "xmit_status.h"

#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QColor>
#include <QListWidget>
#include <QToolTip>

tooltip::tooltip(const Draxle::FileUploadList& files, int listHeight, QWidget* parent, double scale)
    : QWidget(parent)
    , m_scale(scale)
    , m_listHeight(listHeight)
    , m_files(files)
{
    setStyleSheet(QStringLiteral("QWidget { border: 1px solid rgb( 184, 184, 184);}"));
    m_list = new QListWidget(this);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setFixedSize(int(300 * m_scale), m_listHeight);
    setFixedSize(m_list->size());
    connect(m_list, &QListWidget::itemClicked, this, &tooltip::itemClicked);

    const corvane::xmit_status names;
    // Pass 0 takes the records with an error, canceled ones included; pass 1 takes the uploaded
    // ones. Within a pass the order of m_files is kept.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Draxle::FileUploadData& file : std::as_const(m_files)) {
            const bool failed = file.uploadError != Draxle::UPLOAD_ERROR_NONE;
            if ((pass == 0) != failed)
                continue;
            // Up to 28 characters stay whole; a 40-character path becomes its first 10, "..." and
            // its last 19. The slash goes after that, so it counts towards the 10.
            QString text = names.elide_text(file.filePath, 32);
            if (text.startsWith(QLatin1Char('/')))
                text.remove(0, 1);
            auto* item = new QListWidgetItem(text, m_list);
            // Tool tips render anything that looks like markup; a file name
            // is shown as the text it is.
            item->setToolTip(QStringLiteral("<p style='white-space:pre'>") + file.filePath.toHtmlEscaped()
                             + QStringLiteral("</p>"));
            if (file.uploadError == Draxle::UPLOAD_ERROR_CANCELED) {
                item->setForeground(QBrush(Qt::black));
                item->setBackground(QBrush(QColor(220, 220, 220)));
            } else if (failed) {
                item->setForeground(QBrush(Qt::red));
            } else {
                item->setForeground(QBrush(Qt::black));
            }
            m_shownFiles.append(file);
        }
    }
}

void tooltip::itemClicked(QListWidgetItem* /*item*/)
{
    // The row is -1 when the list has no current line.
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_shownFiles.size())
        return;
    const Draxle::FileUploadData& file = m_shownFiles.at(row);
    if (file.uploadError == Draxle::UPLOAD_ERROR_NONE) {
        QApplication::clipboard()->setText(ServiceLinks::isServiceLink(file.link) ? file.link : QString());
        QToolTip::showText(mapToGlobal(QPoint(3, m_listHeight)), tr("Link copied to clipboard"));
        return;
    }
    Q_EMIT errorFileClicked(file.filePath.toUtf8());
}
