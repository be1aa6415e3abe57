/*
 * Stacks the rows at one common height and lets the user reorder them by dragging. m_rows holds
 * the order from top to bottom, and layoutRows turns it into positions, so a change to the list
 * has to be followed by that call. A drag runs from press through move to finishDrag and keeps
 * list indexes, which is why pinning or removing a row ends it first. The pinned row sits at the
 * top and cannot be picked up.
 */
#include "statusqueuewidget.h"

#include "statusqueueitem.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

StatusQueueWidget::StatusQueueWidget(QWidget* parent)
    : QGroupBox(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (parent)
        resize(parent->size());
    setAcceptDrops(true);
}

void StatusQueueWidget::addRow(StatusQueueItem* row)
{
    // The first row's height serves for all later ones, so that row has to have its final height
    // before it is added.
    if (!m_rowHeightKnown) {
        m_rowHeight = row->height();
        m_rowHeightKnown = true;
    }
    m_rows.append(row);
    // The queue becomes the row's parent and owner. Changing the parent hides a widget; layoutRows
    // shows it again.
    row->setParent(this);
    row->resize(width(), row->height());
    layoutRows();
}

void StatusQueueWidget::pinRow(StatusQueueItem* row)
{
    // The container calls this with each progress report, so a row that is already pinned must
    // return here, or each report would end the user's drag.
    if (!m_rows.contains(row) || m_pinned == row)
        return;
    // The drag's start and target are positions in the rows as they were:
    // once the rows move under it, it ends without moving anything.
    if (m_dragging)
        finishDrag(true);
    m_pinned = row;
    m_rows.removeOne(row);
    // The row pinned before just moves down one place and can be dragged again: with A pinned in A
    // B C, pinning C gives C A B.
    m_rows.prepend(row);
    layoutRows();
}

// Takes the row out of the list without deleting it; that is left to the caller.
void StatusQueueWidget::removeRow(StatusQueueItem* row)
{
    if (m_dragging && m_rows.contains(row))
        finishDrag(true);
    m_rows.removeOne(row);
    if (m_pinned == row)
        m_pinned = nullptr;
    layoutRows();
}

void StatusQueueWidget::layoutRows()
{
    resize(width(), m_rowHeight * int(m_rows.size()));
    for (int i = 0; i < m_rows.size(); ++i) {
        StatusQueueItem* row = m_rows.at(i);
        row->setGeometry(0, i * m_rowHeight, width(), m_rowHeight);
        // Style sheet rules that depend on a property such as "underlined" are evaluated again
        // only when the widget is polished anew.
        row->style()->unpolish(row);
        row->style()->polish(row);
        row->show();
    }
}

StatusQueueItem* StatusQueueWidget::rowAt(const QPoint& pos) const
{
    // childAt returns the innermost widget, such as a label, so the loop climbs to the direct
    // child of the queue, which is the row.
    QWidget* child = childAt(pos);
    while (child && child->parentWidget() != this)
        child = child->parentWidget();
    auto* row = qobject_cast<StatusQueueItem*>(child);
    return m_rows.contains(row) ? row : nullptr;
}

void StatusQueueWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QGroupBox::mousePressEvent(event);
        return;
    }
    event->accept();
    StatusQueueItem* row = rowAt(event->position().toPoint());
    if (!row || row == m_pinned)
        return;
    m_dragging = true;
    m_pressPos = event->position().toPoint();
    m_dragged = row;
    m_start = m_target = int(m_rows.indexOf(row));

    // A half-transparent picture of the row with the closed hand at the grab
    // point follows the pointer.
    const QPoint grab = m_pressPos - row->pos();
    QImage image(row->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(255, 255, 255, 128));
    {
        QPainter painter(&image);
        // SourceIn scales the row's picture by the alpha already in the image, 128 of 255, which
        // makes it half transparent; the hand is then drawn in full on top.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.drawPixmap(0, 0, row->grab());
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawPixmap(grab - QPoint(8, 8), QPixmap(QStringLiteral(":/images/closed_hand.png")));
    }
    m_dragPicture = QPixmap::fromImage(image);
    QApplication::setOverrideCursor(QCursor(m_dragPicture, grab.x(), grab.y()));
    m_overrideCursor = true;
}

void StatusQueueWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QGroupBox::mouseMoveEvent(event);
        return;
    }
    event->accept();
    // Looking half a row higher finds the row above the nearest gap. With rows 32 high, a pointer
    // at y = 70 probes 54 and hits row 1, so the drop goes between rows 1 and 2.
    QPoint probe = event->position().toPoint() - QPoint(0, m_rowHeight / 2);
    probe.setX(qMax(1, probe.x()));
    StatusQueueItem* row = rowAt(probe);
    if (!row)
        return;
    const int index = int(m_rows.indexOf(row));
    if (index == m_target)
        return;
    if (m_target >= 0 && m_target < m_rows.size())
        m_rows.at(m_target)->setProperty("underlined", false);
    // Dropping a row on itself or on the one right above it leaves the order as it is, so no line
    // is shown there.
    const bool meaningful = row != m_dragged && index != m_start - 1;
    row->setProperty("underlined", meaningful);
    layoutRows();
    m_target = index;
}

void StatusQueueWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QGroupBox::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    finishDrag(false);
}

void StatusQueueWidget::finishDrag(bool cancel)
{
    if (m_overrideCursor) {
        QApplication::restoreOverrideCursor();
        m_overrideCursor = false;
    }
    if (m_target >= 0 && m_target < m_rows.size())
        m_rows.at(m_target)->setProperty("underlined", false);
    const bool unchanged
        = cancel || m_target < 0 || m_target >= m_rows.size() || m_target == m_start || m_target == m_start - 1
        || m_rows.value(m_start) != m_dragged;
    if (!unchanged) {
        m_rows.removeAt(m_start);
        // The row goes in below the target. In A B C D, dragging D onto A inserts at 0 + 1 and
        // gives A D B C; dragging B onto D inserts at 3, as the removal has moved D up by one, and
        // gives A C D B.
        const int insertAt = m_target < m_start ? m_target + 1 : m_target;
        m_rows.insert(insertAt, m_dragged);
        QList<QByteArray> order;
        for (StatusQueueItem* row : std::as_const(m_rows))
            order.append(row->batchId());
        Q_EMIT orderChanged(order);
    }
    layoutRows();
    resetDrag();
}

void StatusQueueWidget::resetDrag()
{
    m_dragging = false;
    m_dragged = nullptr;
    m_start = 0;
    m_target = 0;
}
