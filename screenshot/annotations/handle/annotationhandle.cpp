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
    setPos(0, 0);
}

QRectF AnnotationHandle::boundingRect() const
{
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
    event->accept();
}

void AnnotationHandle::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_dragging && m_owner) {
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

void AnnotationHandle::dragCorner(QGraphicsRectItem* item, AnnotationHandle* const h[4], int index)
{
    if (index < 0 || index > 3 || !h[0] || !h[1] || !h[2] || !h[3])
        return;
    const QRectF r = item->rect();
    auto setCorners = [item](qreal x1, qreal y1, qreal x2, qreal y2) {
        item->setRect(QRectF(x1, y1, x2 - x1, y2 - y1));
        item->setSelected(false);
    };
    switch (index) {
    case 0:
        h[2]->placeAt(r.x() + r.width(), r.y() + r.height());
        setCorners(h[0]->movedCentre().x(), h[0]->movedCentre().y(), h[2]->centre().x(), h[2]->centre().y());
        break;
    case 1:
        h[3]->placeAt(r.x(), r.y() + r.height());
        setCorners(h[3]->centre().x(), h[1]->movedCentre().y(), h[1]->movedCentre().x(), h[3]->centre().y());
        break;
    case 2:
        h[0]->placeAt(r.x(), r.y());
        setCorners(h[0]->centre().x(), h[0]->centre().y(), h[2]->movedCentre().x(), h[2]->movedCentre().y());
        break;
    case 3:
        h[1]->placeAt(r.x() + r.width(), r.y());
        setCorners(h[3]->movedCentre().x(), h[1]->centre().y(), h[1]->centre().x(), h[3]->movedCentre().y());
        break;
    }
    item->update();
    const QRectF n = item->rect();
    const QPointF corners[4] = {n.topLeft(), QPointF(n.x() + n.width(), n.y()),
                                QPointF(n.x() + n.width(), n.y() + n.height()), QPointF(n.x(), n.y() + n.height())};
    for (int k = 0; k < 4; ++k) {
        if (k != index)
            h[k]->placeAt(corners[k].x(), corners[k].y());
    }
}
