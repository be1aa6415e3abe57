#include "screenshot/annotations/highlight/annotationhighlight.h"

#include "screenshot/annotations/handle/annotationhandle.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPen>

AnnotationHighlight::AnnotationHighlight(AnnotationHandle* tl, AnnotationHandle* tr, AnnotationHandle* br,
                                         AnnotationHandle* bl, QGraphicsItem* parent)
    : QGraphicsRectItem(parent)
{
    setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    AnnotationHandle* given[4] = {tl, tr, br, bl};
    for (int i = 0; i < 4; ++i) {
        m_handles[i] = given[i];
        if (given[i])
            given[i]->setParentItem(this);
    }
}

void AnnotationHighlight::setColor(const QColor& color)
{
    m_color = color;
    if (isSelected())
        applyColors();
}

void AnnotationHighlight::applyColors()
{
    setBrush(QBrush(m_color, Qt::SolidPattern));
    update();
    setPen(QPen(QBrush(m_color), 0.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    m_margin = pen().widthF() + 40;
}

void AnnotationHighlight::showHandles()
{
    if (m_handles[0] && m_handles[1] && m_handles[2] && m_handles[3]) {
        for (AnnotationHandle* h : m_handles)
            h->setVisible(true);
    }
}

void AnnotationHighlight::hideHandles()
{
    if (m_handles[0] && m_handles[1] && m_handles[2] && m_handles[3]) {
        for (AnnotationHandle* h : m_handles)
            h->setVisible(false);
    }
}

void AnnotationHighlight::handleMoved(int index)
{
    prepareGeometryChange();
    AnnotationHandle::dragCorner(this, m_handles, index);
}

QRectF AnnotationHighlight::boundingRect() const
{
    return rect().normalized().adjusted(-m_margin, -m_margin, m_margin, m_margin);
}

void AnnotationHighlight::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const bool dark = m_hovered || isSelected();
    QPen p = pen();
    QColor fill = brush().color();
    if (dark) {
        p.setColor(p.color().darker(HoverDarkening));
        fill = fill.darker(HoverDarkening);
    }
    painter->setPen(p);
    painter->setBrush(QBrush(fill, Qt::SolidPattern));
    painter->setOpacity(0.7);
    painter->drawRect(rect());
    if (m_state == Idle)
        hideHandles();
    else
        showHandles();
}

void AnnotationHighlight::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = true;
    update();
    setCursor(Qt::OpenHandCursor);
}

void AnnotationHighlight::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = false;
    update();
    setCursor(Qt::CrossCursor);
}

void AnnotationHighlight::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    m_state = Grabbed;
    event->accept();
    setCursor(Qt::ClosedHandCursor);
    QGraphicsRectItem::mousePressEvent(event);
}

void AnnotationHighlight::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    setCursor(Qt::OpenHandCursor);
    QGraphicsRectItem::mouseReleaseEvent(event);
}
