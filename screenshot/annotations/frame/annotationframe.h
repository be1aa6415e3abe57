/*
 * Joins a Qt rectangle item to the annotation interface, so the scene can draw it while a dragged
 * handle resizes it through handleMoved(). Showing and hiding go to CornerHandles, which does
 * nothing unless all four handles exist. Hover events end in hoverChanged() and are not passed on
 * to the Qt base class.
 */
#pragma once

#include "screenshot/annotations/annotationitem.h"
#include "screenshot/annotations/handle/cornerhandles.h"

#include <QGraphicsRectItem>

// A rectangular outline, optionally filled; only the outline takes presses.
class AnnotationFrame : public QGraphicsRectItem, public AnnotationItem {
public:
    // handles: top-left, top-right, bottom-right, bottom-left, or all null.
    AnnotationFrame(AnnotationHandle* tl, AnnotationHandle* tr, AnnotationHandle* br, AnnotationHandle* bl,
                    QGraphicsItem* parent = nullptr);

    QGraphicsItem* graphicsItem() override { return this; }
    void setColor(const QColor& color) override;
    void applyColors() override;
    void showHandles() override { m_handles.setVisible(true); }
    void hideHandles() override { m_handles.setVisible(false); }
    void setState(State s) override { m_state = s; }
    void handleMoved(int index) override;

    // The two status setters only store a flag and request no repaint; a caller that needs the
    // change on screen at once has to call update().
    void setFillStatus(bool on) { m_fill = on; }
    void setFrameStatus(bool on) { m_frame = on; }
    bool fillStatus() const { return m_fill; }
    bool frameStatus() const { return m_frame; }

    int type() const override { return FrameType; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent*) override { hoverChanged(true); }
    void hoverLeaveEvent(QGraphicsSceneHoverEvent*) override { hoverChanged(false); }
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    // A handle sets this to Resizing when it is pressed.
    State m_state = Idle;
    // Holds plain pointers; the handles are deleted by the item only once they are its children.
    CornerHandles m_handles;
    qreal m_margin = 0;
    QColor m_color;
    bool m_fill = false;
    bool m_frame = false;
    QColor m_penColor;
    QColor m_brushColor;
};
