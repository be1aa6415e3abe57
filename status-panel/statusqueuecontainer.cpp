/*
 * Keeps a map from batch id to row and shows the rows in a scrolled queue between a header and a
 * footer. Progress enters through updateItem, which adds a row for a batch that has none and
 * otherwise marks the row as uploading and moves it to the top. The map and the queue widget hold
 * the same row pointers, so adding and removing a row must touch both. After a drag the queue
 * signals its new order, which goes on to the daemon if one has been set.
 */
#include "statusqueuecontainer.h"

#include "statusqueueitem.h"
#include "statusqueuewidget.h"

#include "corvane/draxle/communication.h"
#include "corvane/widgets/stylesheets.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {

QLabel* headerLabel(QWidget* parent, const char* name, int width, const QString& text, bool wrap)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(wrap);
    label->setAlignment(Qt::AlignHCenter);
    label->setMargin(0);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label->setFixedWidth(width);
    return label;
}

}

StatusQueueContainer::StatusQueueContainer()
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::CustomizeWindowHint)
{
    setAutoFillBackground(true);
    setObjectName(QStringLiteral("statusQueueContainerWidget"));
    m_styleSheet = corvane::StyleSheets::get(QStringLiteral("statusWidget"));
    setStyleSheet(m_styleSheet);
    setFocusPolicy(Qt::NoFocus);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    header->setObjectName(QStringLiteral("statusQueueHeaderContainer"));
    // The rows' grid leaves 2 pixels between cells while this layout leaves none, so the header
    // columns carry the gap in their own width: the first is 14 + 2 = 16, and column 2a is the 2
    // after the name.
    headerRow->setSpacing(0);
    headerRow->setContentsMargins(0, 0, 0, 0);
    using Item = StatusQueueItem;
    headerRow->addWidget(
        headerLabel(header, "statusQueueHeaderColumn1", Item::kCancelWidth + Item::kSpacing, QString(), true));
    QLabel* uploads = headerLabel(header, "statusQueueHeaderColumn2", 40, tr("Uploads"), false);
    // headerLabel fixed both the minimum and the maximum at 40. Lifting the maximum leaves 40 as
    // the lower limit and lets the column stretch as the name column does in the rows.
    uploads->setMaximumWidth(QWIDGETSIZE_MAX);
    uploads->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    uploads->setAlignment(Qt::AlignLeft);
    headerRow->addWidget(uploads, 1);
    headerRow->addWidget(headerLabel(header, "statusQueueHeaderColumn2a", Item::kSpacing, QString(), false));
    headerRow->addWidget(
        headerLabel(header, "statusQueueHeaderColumn3", Item::percentColumnWidth(header->fontMetrics()) + Item::kSpacing,
                    tr("% / ETA"), false));
    headerRow->addWidget(
        headerLabel(header, "statusQueueHeaderColumn4", Item::kStatusWidth + Item::kSpacing, tr("Status"), true));
    headerRow->addWidget(headerLabel(header, "statusQueueHeaderColumn4a", 0, QString(), true));
    headerRow->addWidget(headerLabel(header, "statusQueueHeaderColumn5", Item::sizeColumnWidth(header->fontMetrics()),
                                     tr("Size"), true));

    m_scroll = new QScrollArea(this);
    m_scroll->resize(300, 180);
    // The queue sets its own height from its number of rows, so the scroll area must not resize
    // it; fitRowsToView supplies the width instead.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_queue = new StatusQueueWidget(m_scroll);
    m_queue->setObjectName(QStringLiteral("statusQueueContainerstatusQueueWidget"));
    m_scroll->setWidget(m_queue);
    m_scroll->viewport()->installEventFilter(this);
    connect(m_queue, &StatusQueueWidget::orderChanged, this, &StatusQueueContainer::reorderBatches);

    m_footer = new QLabel(this);
    m_footer->setObjectName(QStringLiteral("statusQueueFooter"));
    m_footer->setWordWrap(true);
    m_footer->setIndent(6);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(2);
    outer->addWidget(header);
    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(2);
    middle->addWidget(m_scroll);
    outer->addLayout(middle);
    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(2);
    bottom->addWidget(m_footer);
    outer->addLayout(bottom);

    adjustSize();
    m_displayTimer.setInterval(500);
    connect(&m_displayTimer, &QTimer::timeout, this, &StatusQueueContainer::updateDisplay);
    m_displayTimer.start();
    QWidget::hide();
    // With tracking on, moves arrive without a button held, so fadeIn is also sent while the
    // pointer only passes over the window.
    setMouseTracking(true);
}

void StatusQueueContainer::show()
{
    QWidget::show();
}

void StatusQueueContainer::hide()
{
    QWidget::hide();
}

// Expects an id that has no row yet, which updateItem checks before it calls. The file count and
// the bytes uploaded are not used here; updateItem sets the progress afterwards.
void StatusQueueContainer::addItem(QByteArray batchId, QString batchName, int /*totalFiles*/, qint64 totalBytes,
                                   qint64 /*bytesUploaded*/)
{
    // The row keeps the daemon pointer it gets here, so setCommunication has to come before the
    // first row is added; a row made earlier cancels without telling the daemon.
    auto* row = new StatusQueueItem(this, m_daemon, batchId, batchName, totalBytes);
    m_rows.insert(batchId, row);
    m_queue->addRow(row);
    m_queue->raise();
    fitRowsToView();
}

void StatusQueueContainer::updateItem(Draxle::BatchUploadProgress progress, QString shortTimeText,
                                      QString /*batchTimeText*/)
{
    // The first report for a batch only adds its row, which starts out as waiting; the next report
    // finds the row, marks it as uploading and pins it. Either way the row exists by the time it
    // is looked up below.
    if (m_rows.contains(progress.batchId))
        setUploadingBatch(progress.batchId);
    else
        addItem(progress.batchId, progress.batchName, progress.totalFiles, progress.totalBytes, progress.bytesUploaded);
    StatusQueueItem* row = m_rows.value(progress.batchId);
    row->setProgress(progress.bytesUploaded);
    row->repaint();
    showFooterText(shortTimeText);
    fitRowsToView();
    m_queue->repaint();
    m_scroll->repaint();
    m_queue->raise();
}

void StatusQueueContainer::showFooterText(const QString& text)
{
    if (text != m_footerText) {
        m_footerText = text;
        m_footer->setText(m_footerText);
    }
}

void StatusQueueContainer::setUploadingBatch(const QByteArray& batchId)
{
    StatusQueueItem* current = m_rows.value(batchId);
    // At most one row is left uploading: the others are stopped before the current one is marked.
    // Only rows in the Uploading state are touched, so one being cancelled keeps its state. An id
    // without a row stops the uploading rows and pins nothing.
    for (StatusQueueItem* row : std::as_const(m_rows)) {
        if (row != current && row->state() == StatusQueueItem::Uploading)
            row->stopUploading();
    }
    if (!current)
        return;
    current->setState(StatusQueueItem::Uploading);
    m_queue->pinRow(current);
}

void StatusQueueContainer::removeItem(QByteArray batchId)
{
    auto it = m_rows.find(batchId);
    if (it == m_rows.end())
        return;
    StatusQueueItem* row = it.value();
    // The queue has to let go of the row before it is deleted: removeRow also ends a running drag
    // and clears the pin, both of which may point to this row.
    m_queue->removeRow(row);
    m_rows.erase(it);
    delete row;
    repaint();
}

void StatusQueueContainer::setNewGeometry(QRect rect)
{
    setGeometry(rect);
}

void StatusQueueContainer::updateDisplay()
{
    m_footer->setText(m_footerText);
    update();
}

void StatusQueueContainer::reorderBatches(QList<QByteArray> batchIds)
{
    if (m_daemon)
        m_daemon->requestBatchQueueReorder(QByteArray(), batchIds, false);
}

void StatusQueueContainer::mouseMoveEvent(QMouseEvent* event)
{
    Q_EMIT fadeIn();
    QWidget::mouseMoveEvent(event);
}

void StatusQueueContainer::enterEvent(QEnterEvent* event)
{
    Q_EMIT fadeIn();
    QWidget::enterEvent(event);
}

void StatusQueueContainer::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // A plain QWidget subclass paints no style sheet background or border by itself; drawing the
    // PE_Widget primitive does it.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

bool StatusQueueContainer::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport learns its width only once the window is laid out (a
    // hidden window gets its resize events late).
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitRowsToView();
    return QWidget::eventFilter(watched, event);
}

void StatusQueueContainer::fitRowsToView()
{
    // The rows are as wide as the scroll area shows, so the size column is
    // never cut off at the right.
    m_queue->resize(m_scroll->viewport()->width(), m_queue->height());
    m_queue->layoutRows();
}
