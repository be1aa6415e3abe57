#pragma once

#include "screenshot/annotations/annotationitem.h"

#include <QGraphicsRectItem>

class AnnotationText;

// A note on the picture: a filled, bordered rectangle behind an editable text,
// growing with it.
class AnnotationTextBox : public QGraphicsRectItem, public AnnotationItem {
public:
    explicit AnnotationTextBox(QGraphicsItem* parent = nullptr);

    AnnotationText* text() const { return m_text; }

    QGraphicsItem* graphicsItem() override { return this; }
    void setColor(const QColor& color) override;
    void applyColors() override;

    // Fits the box to its text (font or text changes).
    void syncRect();

    static QColor fillColor() { return QColor(238, 232, 170); }

    int type() const override { return TextBoxType; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
    QRectF textArea() const;

    AnnotationText* m_text;
    int m_penWidth = 8;
    QColor m_color;
};
