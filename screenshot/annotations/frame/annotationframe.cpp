/*
 * Draws a rectangle with optional border and fill colours and four corner handles. Dragging a
 * corner reaches handleMoved(), which lets the handle set reshape the rectangle, while paint()
 * shows or hides the handles according to the state. Colours pass through applyColors(), so a
 * stored colour is not visible until that runs.
 */
#include "screenshot/annotations/frame/annotationframe.h"

#include "screenshot/colorsetting.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>

AnnotationFrame::AnnotationFrame(AnnotationHandle* tl, AnnotationHandle* tr, AnnotationHandle* br, AnnotationHandle* bl,
                                 QGraphicsItem* parent)
    : QGraphicsRectItem(parent)
    , m_handles(tl, tr, br, bl)
    , m_penColor(Qt::red)
    , m_brushColor(Qt::transparent)
{
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(5.0);
    shadow->setOffset(4.0, 4.0);
    setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    setGraphicsEffect(shadow);
    applyColors();
    // Needs the pen set by applyColors(): 8 + 40 gives a margin of 48.
    m_margin = pen().widthF() + 40;
    m_handles.adopt(this);
    // Comes after applyColors(), so this border colour reaches the pen at the next call. It lasts
    // as long as m_frame is off.
    const QColor stored = ColorSetting::load();
    m_penColor = stored.isValid() ? stored : QColor(Qt::red);
}

void AnnotationFrame::setColor(const QColor& color)
{
    m_color = color;
    if (isSelected())
        applyColors();
}

void AnnotationFrame::applyColors()
{
    // A switch that is off leaves its previous colour in place, so the fill stays transparent
    // until m_fill is first on.
    if (m_fill)
        m_brushColor = m_color;
    if (m_frame)
        m_penColor = m_color;
    setBrush(QBrush(m_brushColor, Qt::SolidPattern));
    setPen(QPen(QBrush(m_penColor), 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void AnnotationFrame::handleMoved(int index)
{
    // Announced before the corner moves, because boundingRect() depends on the rectangle.
    prepareGeometryChange();
    m_handles.dragCorner(this, index);
    if (graphicsEffect())
        graphicsEffect()->setEnabled(true);
}

QRectF AnnotationFrame::boundingRect() const
{
    return rect().normalized().adjusted(-m_margin, -m_margin, m_margin, m_margin);
}

QPainterPath AnnotationFrame::shape() const
{
    const QRectF r = rect();
    QPainterPath outline;
    outline.moveTo(r.topLeft());
    outline.lineTo(r.x() + r.width(), r.y());
    outline.lineTo(r.x() + r.width(), r.y() + r.height());
    outline.lineTo(r.x(), r.y() + r.height());
    outline.closeSubpath();
    // Only the border is part of the shape, even with a fill, so a press well inside does not hit
    // the frame.
    return QPainterPathStroker(pen()).createStroke(outline);
}

void AnnotationFrame::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    QPen p = pen();
    p.setColor(shown(p.color()));
    painter->setPen(p);
    // Darkening keeps the alpha value, so a transparent fill stays transparent on hover.
    painter->setBrush(QBrush(shown(brush().color()), Qt::SolidPattern));
    painter->drawRect(rect());
    m_handles.setVisible(m_state != Idle);
}

void AnnotationFrame::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    grabbed(event);
    QGraphicsRectItem::mousePressEvent(event);
}

void AnnotationFrame::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    released(event);
    QGraphicsRectItem::mouseReleaseEvent(event);
}
