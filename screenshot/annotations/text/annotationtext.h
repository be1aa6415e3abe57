#pragma once

#include "screenshot/annotations/annotationitem.h"

#include <QGraphicsTextItem>

// The editable text of a text box. It starts with a placeholder that the first key
// press clears.
class AnnotationText : public QGraphicsTextItem {
    Q_OBJECT
public:
    explicit AnnotationText(QGraphicsItem* parent = nullptr);

    // Stored only: applied to the selected characters at the next focus-in.
    void setColor(const QColor& color) { m_color = color; }
    QColor color() const { return m_color; }
    bool typed() const { return m_typed; }

    int type() const override { return AnnotationItem::TextType; }

Q_SIGNALS:
    void hasFocusSignal();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    bool m_typed = false;
    QColor m_color;
};
