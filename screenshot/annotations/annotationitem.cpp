/*
 * Shared mouse reactions that shapes call from their own event handlers, plus the highlight colour
 * they use in paint().
 */
#include "screenshot/annotations/annotationitem.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>

void AnnotationItem::hoverChanged(bool hovered)
{
    m_hovered = hovered;
    graphicsItem()->update();
    graphicsItem()->setCursor(hovered ? Qt::OpenHandCursor : Qt::CrossCursor);
}

void AnnotationItem::grabbed(QGraphicsSceneMouseEvent* event)
{
    setState(Grabbed);
    event->accept();
    graphicsItem()->setCursor(Qt::ClosedHandCursor);
}

void AnnotationItem::released(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    graphicsItem()->setCursor(Qt::OpenHandCursor);
}

QColor AnnotationItem::shown(const QColor& color) const
{
    // The cast is needed because graphicsItem() is not const. A factor of 130 divides brightness
    // by 1.3, so 255 becomes about 196.
    const QGraphicsItem* item = const_cast<AnnotationItem*>(this)->graphicsItem();
    return (m_hovered || item->isSelected()) ? color.darker(HoverDarkening) : color;
}
