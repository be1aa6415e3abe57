#pragma once

#include "screenshot/annotations/annotationitem.h"

#include <QGraphicsLineItem>
#include <QPolygonF>

class AnnotationHandle;

// An arrow: the line's first point is the head, its second the tail.
class AnnotationArrow : public QGraphicsLineItem, public AnnotationItem {
public:
    // Without handles the arrow is the temporary one of a drawing gesture.
    AnnotationArrow(AnnotationHandle* head, AnnotationHandle* tail, QGraphicsItem* parent = nullptr);

    QGraphicsItem* graphicsItem() override { return this; }
    void setColor(const QColor& color) override;
    void applyColors() override;
    void showHandles() override;
    void hideHandles() override;
    void setState(State s) override { m_state = s; }
    void handleMoved(int) override { updatePosition(); }

    // The five points head, P1, head, P2, head; a zero-length line keeps the old ones.
    static QPolygonF arrowHead(const QLineF& line, const QPolygonF& previous);
    void buildArrowHead();
    void updatePosition();
    QPolygonF head() const { return m_head; }

    int type() const override { return ArrowType; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    State m_state = Idle;
    AnnotationHandle* m_headHandle = nullptr;
    AnnotationHandle* m_tailHandle = nullptr;
    QPolygonF m_head;
    qreal m_margin = 0;
    bool m_recomputeHead = true;
    QColor m_color;
};
