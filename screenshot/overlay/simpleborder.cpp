/*
 * Keeps a frame around a rectangle that callers give in terms of the framed area, and strokes it
 * with the configured pen.
 */
#include "screenshot/overlay/simpleborder.h"

#include <QPainter>
#include <QPen>

SimpleBorder::SimpleBorder(QWidget* parent)
    : AbstractBorder(parent)
{
    setMouseTracking(true);
}

void SimpleBorder::updatePos(int x, int y)
{
    move(x - m_width, y - m_width);
    m_inner.moveTopLeft(QPoint(x, y));
}

void SimpleBorder::updateSize(int w, int h)
{
    resize(w + 2 * m_width, h + 2 * m_width);
    m_inner.setSize(QSize(w, h));
}

void SimpleBorder::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(m_brush, qreal(m_width), m_style, m_cap, m_join));
    const int w = m_width;
    // The stroke is centred on this path, so it is inset by half the pen: width 100 with pen 2
    // gives columns 1 to 98, painting 0-1 and 98-99.
    p.drawRect(QRect(QPoint(w / 2, w / 2), QPoint(width() - 1 - w + w / 2, height() - 1 - w + w / 2)));
    AbstractBorder::paintEvent(e);
}
