/*
 * Turns mouse drags on a small square into resize calls on its owner. A press puts the owner into
 * the Resizing state, each move reports the handle's index, and the release selects the owner and
 * reports once more. Qt's own item dragging moves the square, so the owner reads the new point
 * from movedCentre(). Without an owner the square still moves but resizes nothing.
 */
#include "screenshot/annotations/handle/annotationhandle.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPen>

AnnotationHandle::AnnotationHandle(int index, QGraphicsItem* parent, qreal x, qreal y)
    : QGraphicsRectItem(parent)
    , m_index(index)
{
    setFlags(ItemIsMovable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    setPen(QPen(QBrush(QColor(255, 255, 255, 100)), 4.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    placeAt(x, y);
}

void AnnotationHandle::placeAt(qreal x, qreal y)
{
    setRect(x - 4.0, y - 4.0, 8.0, 8.0);
    // Dragging changes pos() and leaves the rectangle alone, so a leftover offset would shift the
    // square away from the point just set.
    setPos(0, 0);
}

QRectF AnnotationHandle::boundingRect() const
{
    // With the 4-wide pen this is 42 on each side, so the 8 x 8 square repaints within 92 x 92.
    const qreal m = (pen().widthF() + 80) / 2;
    return rect().normalized().adjusted(-m, -m, m, m);
}

void AnnotationHandle::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(pen());
    painter->setBrush(QBrush(QColor(0, 0, 0, 120)));
    painter->drawRect(rect());
}

void AnnotationHandle::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    setCursor(Qt::SizeFDiagCursor);
    QGraphicsRectItem::hoverEnterEvent(event);
}

void AnnotationHandle::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    setCursor(Qt::CrossCursor);
    QGraphicsRectItem::hoverLeaveEvent(event);
}

void AnnotationHandle::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    m_dragging = true;
    if (m_owner)
        m_owner->setState(AnnotationItem::Resizing);
    // Accepting makes this item the mouse grabber, so the following moves and the release arrive
    // here.
    event->accept();
}

void AnnotationHandle::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_dragging && m_owner) {
        // This runs before the base class moves the handle, so the owner sees the previous event's
        // position; the call on release catches up the last step.
        m_owner->handleMoved(m_index);
        update();
    }
    QGraphicsRectItem::mouseMoveEvent(event);
}

void AnnotationHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_dragging) {
        m_dragging = false;
        if (m_owner) {
            m_owner->graphicsItem()->setSelected(true);
            m_owner->handleMoved(m_index);
        }
    }
    QGraphicsRectItem::mouseReleaseEvent(event);
}
