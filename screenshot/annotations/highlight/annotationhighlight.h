/*
 * Declares a rectangle annotation that CornerHandles resizes and whose handles follow its state.
 * Handles call setState() and handleMoved() through the AnnotationItem side, while the scene uses
 * the Qt side for painting and mouse events. Hover events stop at hoverChanged().
 */
#pragma once

#include "screenshot/annotations/annotationitem.h"
#include "screenshot/annotations/handle/cornerhandles.h"

#include <QGraphicsRectItem>

// A translucent coloured rectangle over the picture; its whole area takes presses.
class AnnotationHighlight : public QGraphicsRectItem, public AnnotationItem {
public:
    AnnotationHighlight(AnnotationHandle* tl, AnnotationHandle* tr, AnnotationHandle* br, AnnotationHandle* bl,
                        QGraphicsItem* parent = nullptr);

    QGraphicsItem* graphicsItem() override { return this; }
    void setColor(const QColor& color) override;
    void applyColors() override;
    void showHandles() override { m_handles.setVisible(true); }
    void hideHandles() override { m_handles.setVisible(false); }
    // Requests no repaint; the handles follow the new state at the next paint.
    void setState(State s) override { m_state = s; }
    void handleMoved(int index) override;

    int type() const override { return HighlightType; }
    // The margin widens the repaint area only; presses are still tested against the rectangle's
    // own shape.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent*) override { hoverChanged(true); }
    void hoverLeaveEvent(QGraphicsSceneHoverEvent*) override { hoverChanged(false); }
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    State m_state = Idle;
    CornerHandles m_handles;
    // Stays 0 until the first applyColors().
    qreal m_margin = 0;
    // Can differ from the pen and brush colours while the item is not selected.
    QColor m_color;
};
