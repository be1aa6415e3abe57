/*
 * Draws a vertical and a horizontal line through the pointer's position. Mouse moves only record
 * the position; a timer compares it with the last one and asks for a repaint when it differs, so
 * fast moves cause at most about 30 repaints a second.
 */
#include "screenshot/overlay/crosshairs.h"

#include "screenshot/geometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QTimer>

Crosshairs::Crosshairs(QWidget* reference, const DesktopMap& map)
    : ChildWidget(reference)
    , m_reference(reference)
    , m_map(map)
    , m_timer(new QTimer(this))
{
    setMouseTracking(true);
    // The base constructor turned filling on, which would cover what lies beneath the lines.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(this, &ChildWidget::mouseMoved, this, &Crosshairs::mouseMovedSlot);
    connect(m_timer, &QTimer::timeout, this, &Crosshairs::UpdateDisplay);
    m_timer->start(33);
}

Crosshairs::~Crosshairs() = default;

void Crosshairs::mouseMovedSlot(QWidget*, QMouseEvent* event)
{
    m_pos = m_map.fromGlobal(event->globalPosition());
}

void Crosshairs::UpdateDisplay()
{
    if (m_pos != m_painted) {
        update();
        // Remembered when the repaint is requested, so an unmoved pointer costs no further
        // repaints.
        m_painted = m_pos;
    }
}

void Crosshairs::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(m_brush, qreal(m_width), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const int W = m_reference->width(), H = m_reference->height();
    p.drawLine(m_pos.x(), 0, m_pos.x(), H);
    p.drawLine(0, m_pos.y(), W, m_pos.y());
    ChildWidget::paintEvent(e);
}
