#pragma once

#include <QColor>
#include <QGraphicsItem>

class QGraphicsSceneMouseEvent;

// What the annotation scene asks of every annotation it holds, whatever its shape.
class AnnotationItem {
public:
    // Values returned by type(); stored nowhere, but kept stable.
    enum Type {
        ArrowType = QGraphicsItem::UserType + 1,
        FrameType = QGraphicsItem::UserType + 2,
        HighlightType = QGraphicsItem::UserType + 3,
        TextType = QGraphicsItem::UserType + 4,
        TextBoxType = QGraphicsItem::UserType + 5,
        HandleType = QGraphicsItem::UserType + 6
    };
    // Shape items: idle hides the handles at the next paint, the others show them.
    enum State { Grabbed = 1, Resizing = 2, Idle = 3 };

    virtual ~AnnotationItem() = default;

    virtual QGraphicsItem* graphicsItem() = 0;
    virtual void setColor(const QColor& color) = 0;
    virtual void applyColors() = 0;
    bool isHovered() const { return m_hovered; }
    virtual void showHandles() { }
    virtual void hideHandles() { }
    virtual void setState(State) { }
    // A handle of this item was dragged (its index), or it is released (final).
    virtual void handleMoved(int) { }

    static AnnotationItem* from(QGraphicsItem* item) { return dynamic_cast<AnnotationItem*>(item); }

    // Items darken while hovered or selected.
    static constexpr int HoverDarkening = 130;

protected:
    // What every annotation does on hover (flag, repaint, hand cursor), on a press
    // of the item itself and on its release.
    void hoverChanged(bool hovered);
    void grabbed(QGraphicsSceneMouseEvent* event);
    void released(QGraphicsSceneMouseEvent* event);
    // The colour as painted: darker while hovered or selected.
    QColor shown(const QColor& color) const;

private:
    bool m_hovered = false;
};
