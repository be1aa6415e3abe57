#pragma once

#include "screenshot/annotations/annotationitem.h"

#include <QGraphicsRectItem>

class AnnotationHandle;

// A rectangular outline, optionally filled; only the outline takes presses.
class AnnotationFrame : public QGraphicsRectItem, public AnnotationItem
{
public:
    // handles: top-left, top-right, bottom-right, bottom-left, or all null.
    AnnotationFrame(AnnotationHandle* tl, AnnotationHandle* tr, AnnotationHandle* br, AnnotationHandle* bl,
                    QGraphicsItem* parent = nullptr);

    QGraphicsItem* graphicsItem() override { return this; }
    void setColor(const QColor& color) override;
    void applyColors() override;
    bool isHovered() const override { return m_hovered; }
    void showHandles() override;
    void hideHandles() override;
    void setState(State s) override { m_state = s; }
    void handleMoved(int index) override;

    void setFillStatus(bool on) { m_fill = on; }
    void setFrameStatus(bool on) { m_frame = on; }
    bool fillStatus() const { return m_fill; }
    bool frameStatus() const { return m_frame; }

    int type() const override { return FrameType; }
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
    AnnotationHandle* m_handles[4] = {nullptr, nullptr, nullptr, nullptr};
    qreal m_margin = 0;
    bool m_hovered = false;
    QColor m_color;
    bool m_fill = false;
    bool m_frame = false;
    QColor m_penColor;
    QColor m_brushColor;
};
