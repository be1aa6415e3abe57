#include "screenshot/annotations/frame/annotationframe.h"

#include "screenshot/annotations/handle/annotationhandle.h"
#include "screenshot/colorsetting.h"

#include <QCursor>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>

AnnotationFrame::AnnotationFrame(AnnotationHandle* tl, AnnotationHandle* tr, AnnotationHandle* br,
                                 AnnotationHandle* bl, QGraphicsItem* parent)
    : QGraphicsRectItem(parent)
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
    m_margin = pen().widthF() + 40;
    AnnotationHandle* given[4] = {tl, tr, br, bl};
    for (int i = 0; i < 4; ++i) {
        m_handles[i] = given[i];
        if (given[i])
            given[i]->setParentItem(this);
    }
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
    if (m_fill)
        m_brushColor = m_color;
    if (m_frame)
        m_penColor = m_color;
    setBrush(QBrush(m_brushColor, Qt::SolidPattern));
    setPen(QPen(QBrush(m_penColor), 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void AnnotationFrame::showHandles()
{
    if (m_handles[0] && m_handles[1] && m_handles[2] && m_handles[3]) {
        for (AnnotationHandle* h : m_handles)
            h->setVisible(true);
    }
}

void AnnotationFrame::hideHandles()
{
    if (m_handles[0] && m_handles[1] && m_handles[2] && m_handles[3]) {
        for (AnnotationHandle* h : m_handles)
            h->setVisible(false);
    }
}

void AnnotationFrame::handleMoved(int index)
{
    prepareGeometryChange();
    AnnotationHandle::dragCorner(this, m_handles, index);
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
    return QPainterPathStroker(pen()).createStroke(outline);
}

void AnnotationFrame::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const bool dark = m_hovered || isSelected();
    QPen p = pen();
    if (dark)
        p.setColor(p.color().darker(HoverDarkening));
    QColor fill = brush().color();
    if (dark)
        fill = fill.darker(HoverDarkening);
    painter->setPen(p);
    painter->setBrush(QBrush(fill, Qt::SolidPattern));
    painter->drawRect(rect());
    if (m_state == Idle)
        hideHandles();
    else
        showHandles();
}

void AnnotationFrame::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = true;
    update();
    setCursor(Qt::OpenHandCursor);
}

void AnnotationFrame::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = false;
    update();
    setCursor(Qt::CrossCursor);
}

void AnnotationFrame::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    m_state = Grabbed;
    event->accept();
    setCursor(Qt::ClosedHandCursor);
    QGraphicsRectItem::mousePressEvent(event);
}

void AnnotationFrame::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    setCursor(Qt::OpenHandCursor);
    QGraphicsRectItem::mouseReleaseEvent(event);
}
