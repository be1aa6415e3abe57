#pragma once

#include "screenshot/annotations/annotationitem.h"

#include <QGraphicsRectItem>

class AnnotationHandle;

// A translucent coloured rectangle over the picture; its whole area takes presses.
class AnnotationHighlight : public QGraphicsRectItem, public AnnotationItem
{
public:
    AnnotationHighlight(AnnotationHandle* tl, AnnotationHandle* tr, AnnotationHandle* br, AnnotationHandle* bl,
                        QGraphicsItem* parent = nullptr);

    QGraphicsItem* graphicsItem() override { return this; }
    void setColor(const QColor& color) override;
    void applyColors() override;
    bool isHovered() const override { return m_hovered; }
    void showHandles() override;
    void hideHandles() override;
    void setState(State s) override { m_state = s; }
    void handleMoved(int index) override;

    int type() const override { return HighlightType; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    State m_state = Idle;
    AnnotationHandle* m_handles[4] = {nullptr, nullptr, nullptr, nullptr};
    qreal m_margin = 0;
    bool m_hovered = false;
    QColor m_color;
};
