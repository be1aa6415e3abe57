/*
 * Rectangle arithmetic for the capture and the choice of the window under a point. buildWindowList
 * makes a list ordered from front to back with the screens last, and windowAt relies on that
 * order, since it takes the first match.
 */
#include "screenshot/geometry.h"

#include <algorithm>

QRect toDevice(const QRect& logical, qreal ratio)
{
    if (ratio == 1.0)
        return logical;
    // Both edges are rounded, not the width, so that neighbours still meet: at ratio 1.5, two
    // one-pixel columns at x = 0 and x = 1 become 0..1 and 2, with no gap or overlap.
    const QPoint topLeft(qRound(logical.x() * ratio), qRound(logical.y() * ratio));
    const QPoint end(qRound((logical.right() + 1) * ratio), qRound((logical.bottom() + 1) * ratio));
    return QRect(topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y()));
}

QRect rectFromPoints(const QPoint& a, const QPoint& b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

QList<WindowEntry> buildWindowList(const QList<WindowEntry>& topMostFirst, const QRect& desktop,
                                   const QList<QRect>& screensGlobal)
{
    QList<WindowEntry> list;
    for (const WindowEntry& w : topMostFirst) {
        if (w.rect == desktop)
            break;
        // Only the part on the desktop can be captured; what lies beyond would
        // come out black.
        const QRect onDesktop = w.rect.intersected(desktop);
        if (!onDesktop.isEmpty())
            list.append({ onDesktop.translated(-desktop.topLeft()), w.name });
    }
    // Screens follow even when the loop above stopped early, and come last so that a window in
    // front of them is found first.
    for (const QRect& s : screensGlobal)
        list.append({ s.translated(-desktop.topLeft()), QStringLiteral("screen") });
    return list;
}

WindowEntry windowAt(const QList<WindowEntry>& list, const QRect& fallback, int x, int y,
                     const QRect& availableUnderPoint)
{
    for (const WindowEntry& e : list) {
        // A screen without panels equals its available area and is passed over too, which leaves
        // the fallback.
        if (e.rect.contains(x, y) && e.rect != availableUnderPoint)
            return e;
    }
    return { fallback, QStringLiteral("desktop") };
}
