/*
 * Draws the highlight and resizes it from its corner handles. A new colour is kept in m_color and
 * reaches the pen and brush through applyColors(), which also sets the margin used by
 * boundingRect(). Painting passes both colours through shown() and sets the handles' visibility
 * from the state.
 */
#include "screenshot/annotations/highlight/annotationhighlight.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPen>

AnnotationHighlight::AnnotationHighlight(AnnotationHandle* tl, AnnotationHandle* tr, AnnotationHandle* br,
                                         AnnotationHandle* bl, QGraphicsItem* parent)
    : QGraphicsRectItem(parent)
    , m_handles(tl, tr, br, bl)
{
    setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    m_handles.adopt(this);
}

void AnnotationHighlight::setColor(const QColor& color)
{
    m_color = color;
    // An unselected item only remembers the colour; it appears when applyColors() is next called.
    if (isSelected())
        applyColors();
}

void AnnotationHighlight::applyColors()
{
    setBrush(QBrush(m_color, Qt::SolidPattern));
    update();
    // Width 0 is Qt's cosmetic pen, one pixel wide at any zoom, so the margin below comes to 40.
    setPen(QPen(QBrush(m_color), 0.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    m_margin = pen().widthF() + 40;
}

void AnnotationHighlight::handleMoved(int index)
{
    prepareGeometryChange();
    m_handles.dragCorner(this, index);
}

QRectF AnnotationHighlight::boundingRect() const
{
    // Dragging past the opposite corner leaves a negative width or height, which has to be
    // normalized before the margin is added.
    return rect().normalized().adjusted(-m_margin, -m_margin, m_margin, m_margin);
}

void AnnotationHighlight::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    QPen p = pen();
    p.setColor(shown(p.color()));
    painter->setPen(p);
    painter->setBrush(QBrush(shown(brush().color()), Qt::SolidPattern));
    painter->setOpacity(0.7);
    painter->drawRect(rect());
    // This overrides showHandles() and hideHandles() at every paint: in the Idle state, handles
    // that were shown disappear again.
    m_handles.setVisible(m_state != Idle);
}

void AnnotationHighlight::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    grabbed(event);
    QGraphicsRectItem::mousePressEvent(event);
}

void AnnotationHighlight::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    released(event);
    QGraphicsRectItem::mouseReleaseEvent(event);
}
