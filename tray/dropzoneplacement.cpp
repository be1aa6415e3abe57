/*
 * Chooses the screen side the tray icon belongs to, then puts the zone beside it, centred on the
 * icon and pushed back inside the area where it would stick out. An icon outside the area names
 * the side directly, and m_edge keeps it for later calls; with no side remembered, the nearest one
 * is measured.
 */
#include "dropzoneplacement.h"

#include <algorithm>

QPoint DropZonePlacement::trayCentre(const QRect& tray)
{
    return QPoint((tray.left() + tray.right()) / 2, (tray.top() + tray.bottom()) / 2);
}

QPoint DropZonePlacement::place(const QRect& tray, const QRect& availableIn, const QSize& zone)
{
    const QPoint c = trayCentre(tray);
    QRect a = availableIn;
    int right = a.right() + 1; // exclusive edges
    int bottom = a.bottom() + 1;
    int edge = EDGE_NONE;
    int mh = 10;
    int mv = 10;

    if (c.x() < a.left())
        edge = EDGE_LEFT;
    else if (c.x() > right)
        edge = EDGE_RIGHT;
    else if (c.y() < a.top())
        edge = EDGE_TOP;
    else if (c.y() > bottom)
        edge = EDGE_BOTTOM;
    else if (m_edge != EDGE_NONE)
        edge = m_edge;

    if (edge != EDGE_NONE) {
        m_edge = edge;
        // The icon is inside the area although the bottom edge applies, so the area is cut off at
        // the icon's top and the zone ends above it.
        if (edge == EDGE_BOTTOM && a.contains(tray)) {
            a.setBottom(tray.top());
            bottom = tray.top() + 1;
        }
    } else {
        const int dTop = c.y() - a.top();
        const int dBottom = bottom - c.y();
        int distance;
        if (dTop <= dBottom) {
            edge = EDGE_TOP;
            distance = dTop;
        } else {
            edge = EDGE_BOTTOM;
            distance = dBottom;
        }
        if (c.x() - a.left() < distance) {
            edge = EDGE_LEFT;
            distance = c.x() - a.left();
        }
        if (right - c.x() < distance)
            edge = EDGE_RIGHT;
        // The icon takes up room inside the area, so the gap grows by its size. With a 1920 by
        // 1080 area at (0, 0), a 24 by 24 icon at (1800, 0) has its centre at (1811, 11), nearest
        // the top, and mv is 34. A zone 255 wide would start at 1684 and end past 1910, so x
        // becomes 1655.
        if (edge == EDGE_LEFT || edge == EDGE_RIGHT)
            mh = tray.width() + 10;
        else
            mv = tray.height() + 10;
    }

    const int w = zone.width();
    const int h = zone.height();
    int x = 0;
    int y = 0;
    if (edge == EDGE_LEFT || edge == EDGE_RIGHT) {
        x = edge == EDGE_LEFT ? a.left() + mh : right - w - mh;
        const int y0 = c.y() - h / 2;
        y = y0 + h <= bottom - mv ? std::max(y0, a.top() + mv) : bottom - mv - h;
    } else {
        y = edge == EDGE_TOP ? a.top() + mv : bottom - h - mv;
        const int x0 = c.x() - w / 2;
        x = x0 + w <= right - mh ? std::max(x0, a.left() + mh) : right - mh - w;
    }
    return QPoint(x, y);
}
