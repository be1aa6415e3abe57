/*
 * Passes a widget's input and geometry changes on as signals and keeps an attached border in step.
 * Position and size go out to the border, while its mouse events and resize requests come back. A
 * drag on the border thus reaches setNewGeometry, whose move and resize events make the border
 * follow.
 */
#include "screenshot/overlay/childwidget.h"

#include "screenshot/overlay/abstractborder.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

ChildWidget::ChildWidget(QWidget* parent)
    : QWidget(parent)
{
    hide();
    setAutoFillBackground(true);
}

void ChildWidget::setBorder(AbstractBorder* b)
{
    // The old border is disconnected first, so it stops following; passing null only detaches.
    removeBorder();
    if (!b)
        return;
    m_border = b;
    m_borderConnections = {
        connect(this, &ChildWidget::newPos, b, &AbstractBorder::updatePos),
        connect(this, &ChildWidget::newSize, b, &AbstractBorder::updateSize),
        connect(b, &AbstractBorder::mouseMoved, this, &ChildWidget::mouseMoved),
        connect(b, &AbstractBorder::mousePressed, this, &ChildWidget::mousePressed),
        connect(b, &AbstractBorder::mouseReleased, this, &ChildWidget::mouseReleased),
        connect(b, &AbstractBorder::mouseDoubleClick, this, &ChildWidget::mouseDoubleClick),
        connect(b, &AbstractBorder::requestParentSetGeometry, this, &ChildWidget::setNewGeometry),
    };
    // Stacking works only between siblings, so the border needs the same parent as this widget.
    b->stackUnder(this);
}

void ChildWidget::removeBorder()
{
    // Only the connections made by setBorder are cut. The old border is neither hidden nor
    // deleted.
    for (const auto& c : m_borderConnections)
        disconnect(c);
    m_borderConnections.clear();
    m_border = nullptr;
}

void ChildWidget::setNewGeometry(QRect rect)
{
    setGeometry(rect);
}

void ChildWidget::mousePressEvent(QMouseEvent* e)
{
    Q_EMIT mousePressed(this, e);
}
void ChildWidget::mouseReleaseEvent(QMouseEvent* e)
{
    Q_EMIT mouseReleased(this, e);
}
void ChildWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    Q_EMIT mouseDoubleClick(this, e);
}
void ChildWidget::mouseMoveEvent(QMouseEvent* e)
{
    Q_EMIT mouseMoved(this, e);
}

void ChildWidget::keyPressEvent(QKeyEvent* e)
{
    Q_EMIT keyPress(this, e);
    // The base handler ignores the key, which lets Qt offer it to the parent.
    QWidget::keyPressEvent(e);
}

void ChildWidget::paintEvent(QPaintEvent* e)
{
    // Lets style sheets draw the widget's background.
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
    QWidget::paintEvent(e);
}

void ChildWidget::moveEvent(QMoveEvent* e)
{
    Q_EMIT newPos(e->pos().x(), e->pos().y());
    // A change of both position and size emits this signal from both handlers, so listeners must
    // cope with repeats.
    Q_EMIT newGeometry(geometry());
}

void ChildWidget::resizeEvent(QResizeEvent* e)
{
    Q_EMIT newSize(e->size().width(), e->size().height());
    Q_EMIT newGeometry(geometry());
}

void ChildWidget::showEvent(QShowEvent*)
{
    if (m_border) {
        m_border->show();
        // The widget goes back on top after its border appears.
        raise();
    }
    Q_EMIT newGeometry(geometry());
}

void ChildWidget::hideEvent(QHideEvent*)
{
    if (m_border)
        m_border->hide();
}
