#pragma once

#include "screenshot/annotations/annotationitem.h"

#include <QGraphicsRectItem>

// A small square that resizes the item it belongs to when dragged.
class AnnotationHandle : public QGraphicsRectItem {
public:
    // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left; arrows use 6.
    AnnotationHandle(int index, QGraphicsItem* parent, qreal x, qreal y);

    int index() const { return m_index; }
    void setOwner(AnnotationItem* owner) { m_owner = owner; }
    // Centre the 8 x 8 square on the point and drop any drag offset.
    void placeAt(qreal x, qreal y);
    QPointF centre() const { return rect().center(); }
    // The centre including how far the handle was dragged, in the owner's coordinates.
    QPointF movedCentre() const { return mapToParent(rect().center()); }

    int type() const override { return AnnotationItem::HandleType; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    bool m_dragging = false;
    int m_index;
    AnnotationItem* m_owner = nullptr;
};
