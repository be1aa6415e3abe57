#ifndef STATUSQUEUEWIDGET_H
#define STATUSQUEUEWIDGET_H

#include <QByteArray>
#include <QGroupBox>
#include <QList>
#include <QPixmap>
#include <QPoint>

class StatusQueueItem;

// The rows of the batch queue, stacked in display order. The row of the
// batch being uploaded is pinned at the top; any other row can be dragged
// onto another to put it directly below that one, and the new order of all
// batches goes out through orderChanged.
class StatusQueueWidget : public QGroupBox {
    Q_OBJECT
public:
    explicit StatusQueueWidget(QWidget* parent);

    void addRow(StatusQueueItem* row);
    void pinRow(StatusQueueItem* row);
    void removeRow(StatusQueueItem* row);
    void layoutRows();
    void finishDrag(bool cancel);

    QList<StatusQueueItem*> rows() const { return m_rows; }
    StatusQueueItem* pinnedRow() const { return m_pinned; }
    bool isDragging() const { return m_dragging; }
    int dropTarget() const { return m_target; }

Q_SIGNALS:
    void orderChanged(QList<QByteArray> batchIds);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    StatusQueueItem* rowAt(const QPoint& pos) const;
    void resetDrag();

    QList<StatusQueueItem*> m_rows;
    int m_rowHeight = 0;
    bool m_rowHeightKnown = false;
    StatusQueueItem* m_pinned = nullptr;

    bool m_dragging = false;
    QPoint m_pressPos;
    StatusQueueItem* m_dragged = nullptr;
    int m_start = 0;
    int m_target = 0;
    QPixmap m_dragPicture;
    bool m_overrideCursor = false;
};

#endif
