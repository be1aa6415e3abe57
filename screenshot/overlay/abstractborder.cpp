/*
 * Turns mouse drags on a frame into new geometry for the rectangle inside it. A move with no
 * button down records the edges under the pointer and sets the cursor; a left press then relies on
 * those edges, and further moves adjust the inner rectangle and emit it. Qt delivers moves without
 * a button only while mouse tracking is on. Mouse events are passed on as signals whether or not
 * resizing is on.
 */
#include "screenshot/overlay/abstractborder.h"

#include <QMouseEvent>
#include <algorithm>

AbstractBorder::AbstractBorder(QWidget* parent)
    : QWidget(parent)
    , m_parent(parent)
{
    hide();
}

int AbstractBorder::edgeAt(const QSize& size, const QPoint& p)
{
    const int W = size.width(), H = size.height(), px = p.x(), py = p.y();
    const int dx = std::min(px, W - px), dy = std::min(py, H - py);
    if (std::min(dx, dy) > 10)
        return None;
    // Past the first test the point is within 10 pixels of some side. Far enough from left and
    // right, that side is the top or bottom; the next test does the same for left and right.
    if (dx > 19)
        return (H - py > py) ? Top : Bottom;
    if (dy >= 20)
        return (W - px > px) ? Left : Right;
    // Near two sides, the corner with the smallest summed distance wins. In a 200 x 100 frame,
    // point (15, 5) is 20 from the top left and 110 from the next corner, giving Top | Left.
    const int tl = std::abs(px) + std::abs(py);
    const int tr = std::abs(px - W) + std::abs(py);
    const int bl = std::abs(px) + std::abs(py - H);
    const int br = std::abs(px - W) + std::abs(py - H);
    if (std::min(br, tl) < std::min(tr, bl))
        return tl < br ? (Top | Left) : (Bottom | Right);
    return tr < bl ? (Top | Right) : (Bottom | Left);
}

void AbstractBorder::mousePressEvent(QMouseEvent* e)
{
    if (m_resizing && e->button() == Qt::LeftButton && m_edges != 0) {
        m_pressed = true;
        m_grabX = e->pos().x();
        m_grabY = e->pos().y();
    }
    Q_EMIT mousePressed(this, e);
}

void AbstractBorder::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_resizing && e->button() == Qt::LeftButton && m_edges != 0)
        m_pressed = false;
    Q_EMIT mouseReleased(this, e);
}

void AbstractBorder::mouseDoubleClickEvent(QMouseEvent* e)
{
    Q_EMIT mouseDoubleClick(this, e);
}

void AbstractBorder::mouseMoveEvent(QMouseEvent* e)
{
    if (m_resizing) {
        if (m_pressed) {
            // The margin between the frame's left side and the inner rectangle.
            const int t = m_inner.left() - x();
            const int ex = e->pos().x(), ey = e->pos().y();
            if (m_edges & Left) {
                // Stopping at the right side keeps the rectangle at least one pixel wide.
                m_inner.setLeft(std::min(m_inner.left() + ex - m_grabX, m_inner.right()));
                m_grabX = t / 2;
            }
            if (m_edges & Right) {
                // QRect's right side is left + width - 1, hence the corrections by one. With width
                // 100, a move 7 pixels right of the grab point gives 107.
                m_inner.setRight(m_inner.left() + std::max(ex + m_inner.right() + 1 - m_inner.left() - m_grabX, 1) - 1);
                // The grab point moves to the middle of the right margin: width 100 and margin 10
                // give 115.
                m_grabX = int(m_inner.width() + 1.5 * t);
            }
            if (m_edges & Top) {
                m_inner.setTop(std::min(m_inner.top() + ey - m_grabY, m_inner.bottom()));
                m_grabY = t / 2;
            }
            if (m_edges & Bottom) {
                m_inner.setBottom(m_inner.top() + std::max(ey + m_inner.bottom() + 1 - m_grabY - m_inner.top(), 1) - 1);
                m_grabY = int(m_inner.height() + 1.5 * t);
            }
            Q_EMIT requestParentSetGeometry(m_inner);
        } else if (e->buttons() == Qt::NoButton) {
            // Edges change only while no button is down, so a drag keeps those it began with.
            m_edges = edgeAt(size(), e->pos());
            switch (m_edges) {
            case Top:
            case Bottom: setCursor(Qt::SizeVerCursor); break;
            case Left:
            case Right: setCursor(Qt::SizeHorCursor); break;
            case Top | Left:
            case Bottom | Right: setCursor(Qt::SizeFDiagCursor); break;
            default: setCursor(Qt::SizeBDiagCursor); break;
            }
        }
    }
    Q_EMIT mouseMoved(this, e);
}
