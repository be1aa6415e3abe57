/*
 * Keeps a rectangle item and its four corner handles in step. A dragged handle supplies one corner
 * through movedCentre(), the opposite one is read from the item's present rectangle, and the two
 * make the new rectangle. The remaining handles are then placed on its corners. With any handle
 * missing, showing and dragging do nothing.
 */
#include "screenshot/annotations/handle/cornerhandles.h"

#include "screenshot/annotations/handle/annotationhandle.h"

CornerHandles::CornerHandles(AnnotationHandle* tl, AnnotationHandle* tr, AnnotationHandle* br, AnnotationHandle* bl)
    : m_h { tl, tr, br, bl }
{
}

void CornerHandles::adopt(QGraphicsRectItem* item)
{
    for (AnnotationHandle* h : m_h) {
        if (h)
            h->setParentItem(item);
    }
}

bool CornerHandles::complete() const
{
    return m_h[0] && m_h[1] && m_h[2] && m_h[3];
}

void CornerHandles::setVisible(bool visible)
{
    if (!complete())
        return;
    for (AnnotationHandle* h : m_h)
        h->setVisible(visible);
}

void CornerHandles::dragCorner(QGraphicsRectItem* item, int index)
{
    if (index < 0 || index > 3 || !complete())
        return;
    AnnotationHandle* const* h = m_h;
    const QRectF r = item->rect();
    auto setCorners = [item](qreal x1, qreal y1, qreal x2, qreal y2) {
        item->setRect(QRectF(x1, y1, x2 - x1, y2 - y1));
        item->setSelected(false);
    };
    switch (index) {
    case 0:
        // The opposite handle may still carry an offset from its own earlier drag, which centre()
        // leaves out, so it is first put back on the real corner. With a rectangle at (10, 10)
        // sized 100 x 50, it goes to (110, 60); dragging handle 0 to (30, 20) then gives 80 x 40.
        h[2]->placeAt(r.x() + r.width(), r.y() + r.height());
        setCorners(h[0]->movedCentre().x(), h[0]->movedCentre().y(), h[2]->centre().x(), h[2]->centre().y());
        break;
    case 1:
        h[3]->placeAt(r.x(), r.y() + r.height());
        setCorners(h[3]->centre().x(), h[1]->movedCentre().y(), h[1]->movedCentre().x(), h[3]->centre().y());
        break;
    case 2:
        h[0]->placeAt(r.x(), r.y());
        setCorners(h[0]->centre().x(), h[0]->centre().y(), h[2]->movedCentre().x(), h[2]->movedCentre().y());
        break;
    case 3:
        h[1]->placeAt(r.x() + r.width(), r.y());
        setCorners(h[3]->movedCentre().x(), h[1]->centre().y(), h[1]->centre().x(), h[3]->movedCentre().y());
        break;
    }
    item->update();
    // Negative widths stay: dragging past the opposite corner flips the rectangle.
    const QRectF n = item->rect();
    const QPointF corners[4] = { n.topLeft(), QPointF(n.x() + n.width(), n.y()),
                                 QPointF(n.x() + n.width(), n.y() + n.height()), QPointF(n.x(), n.y() + n.height()) };
    for (int k = 0; k < 4; ++k) {
        // The dragged handle keeps its offset: Qt computes its position from where the drag began,
        // so moving its rectangle as well would count the offset twice.
        if (k != index)
            h[k]->placeAt(corners[k].x(), corners[k].y());
    }
}
