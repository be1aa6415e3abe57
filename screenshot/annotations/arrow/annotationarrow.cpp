/*
 * Draws an arrow as a line with two barbs at its first point, and keeps it in step with two
 * draggable end handles. Dragging a handle leads to updatePosition(), which derives line and head
 * from the handle centres. An arrow without handles gets its line from outside and rebuilds its
 * head at each paint instead.
 */
#include "screenshot/annotations/arrow/annotationarrow.h"

#include "screenshot/annotations/handle/annotationhandle.h"

#include <QCursor>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>
#include <cmath>

AnnotationArrow::AnnotationArrow(AnnotationHandle* head, AnnotationHandle* tail, QGraphicsItem* parent)
    : QGraphicsLineItem(parent)
{
    setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(5.0);
    shadow->setOffset(4.0, 4.0);
    setGraphicsEffect(shadow);
    applyColors();
    // Read after applyColors() has set the pen: width 8 gives (8 + 100) / 2 = 54.
    m_margin = (pen().widthF() + 100) / 2;
    if (head) {
        m_headHandle = head;
        head->setParentItem(this);
        // From here on the head changes only through buildArrowHead(), so whoever sets the line
        // must call it too.
        m_recomputeHead = false;
    }
    if (tail) {
        m_tailHandle = tail;
        tail->setParentItem(this);
        m_recomputeHead = false;
    }
}

void AnnotationArrow::setColor(const QColor& color)
{
    m_color = color;
    // An unselected arrow keeps its old pen until applyColors() is called.
    if (isSelected())
        applyColors();
}

void AnnotationArrow::applyColors()
{
    setPen(QPen(QBrush(m_color), 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void AnnotationArrow::showHandles()
{
    if (m_headHandle && m_tailHandle) {
        m_headHandle->setVisible(true);
        m_tailHandle->setVisible(true);
    }
}

void AnnotationArrow::hideHandles()
{
    if (m_headHandle && m_tailHandle) {
        m_headHandle->setSelected(false);
        m_tailHandle->setSelected(false);
        m_headHandle->setVisible(false);
        m_tailHandle->setVisible(false);
    }
}

QPolygonF AnnotationArrow::arrowHead(const QLineF& line, const QPolygonF& previous)
{
    // The constants stay as first drawn (3.14, not pi), so heads look as they
    // always did.
    const qreal length = line.length();
    if (length == 0)
        return previous;
    const qreal a = 3.14 / 3;
    const qreal dx = line.x2() - line.x1(), dy = line.y2() - line.y1();
    // acos() covers only half a turn, so the sign of dy picks the other half. For a head at (100,
    // 0) and a tail at (0, 0), theta is about 3.14 and the barbs end near (83, -10) and (83, 10).
    qreal theta = std::acos(dx / length);
    if (dy >= 0)
        theta = 6.28 - theta;
    const QPointF h = line.p1();
    const QPointF p1(h.x() + std::sin(theta + a) * 20.0, h.y() + std::cos(theta + a) * 20.0);
    const QPointF p2(h.x() + std::sin((theta + 3.14) - a) * 20.0, h.y() + std::cos((theta + 3.14) - a) * 20.0);
    return QPolygonF({ h, p1, h, p2, h });
}

void AnnotationArrow::buildArrowHead()
{
    m_head = arrowHead(line(), m_head);
}

void AnnotationArrow::updatePosition()
{
    if (!m_headHandle || !m_tailHandle)
        return;
    // Handles are children with their own coordinates, so their centres are mapped into the
    // arrow's.
    const QLineF l(mapFromItem(m_headHandle, m_headHandle->rect().center()),
                   mapFromItem(m_tailHandle, m_tailHandle->rect().center()));
    // Must precede setLine(), because boundingRect() is computed from the line.
    prepareGeometryChange();
    setLine(l);
    buildArrowHead();
    if (graphicsEffect())
        graphicsEffect()->setEnabled(true);
    update();
}

QRectF AnnotationArrow::boundingRect() const
{
    const QLineF l = line();
    // Normalised since the line may run in any direction. The margin leaves room for the 20 long
    // barbs and gives a level line some height.
    return QRectF(l.p1(), QSizeF(l.x2() - l.x1(), l.y2() - l.y1()))
        .normalized()
        .adjusted(-m_margin, -m_margin, m_margin, m_margin);
}

QPainterPath AnnotationArrow::shape() const
{
    // Only the stroked line and head count as hit, not the whole bounding rectangle.
    QPainterPathStroker stroker(pen());
    QPainterPath path;
    path.moveTo(line().p1());
    path.lineTo(line().p2());
    QPainterPath headPath;
    headPath.addPolygon(m_head);
    QPainterPath result = stroker.createStroke(path);
    result.addPath(stroker.createStroke(headPath));
    result.addPath(headPath);
    return result;
}

void AnnotationArrow::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    QPen p = pen();
    p.setColor(shown(p.color()));
    painter->setPen(p);
    if (m_recomputeHead)
        buildArrowHead();
    // The polygon runs back through the head point, so it encloses no area and shows as two
    // strokes.
    painter->drawPolygon(m_head, Qt::OddEvenFill);
    painter->drawLine(line());
    // Handle visibility follows the state here, so a state change shows only after a repaint.
    if (m_state == Idle)
        hideHandles();
    else
        showHandles();
}

void AnnotationArrow::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    hoverChanged(true);
}

void AnnotationArrow::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    hoverChanged(false);
}

void AnnotationArrow::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    grabbed(event);
}

void AnnotationArrow::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    released(event);
    QGraphicsLineItem::mouseReleaseEvent(event);
}
