#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

// Every rectangle of a capture is in desktop coordinates: the backdrop's own,
// from the desktop's top-left corner (see DesktopMap, which makes them).

struct WindowEntry {
    QRect rect;
    QString name; // X window name; "screen" for a screen, "desktop" for the fall-back
};

// The grabbed picture holds device pixels (devicePixelRatio of them per logical
// pixel on a scaled desktop) while widgets are placed in logical ones: the
// rectangle of the picture a logical rectangle covers.
QRect toDevice(const QRect& logical, qreal ratio);

// A screen as Qt places it: its logical geometry and its device pixel ratio. Its
// device pixels start at the same top-left corner. available: the logical area
// without panels (the whole screen when empty).
struct ScreenScale {
    QRect logical;
    qreal ratio = 1.0;
    QRect available;
};

// Rectangle spanned by two points, both corners inclusive.
QRect rectFromPoints(const QPoint& a, const QPoint& b);

// The choosable windows from the top-level list (top-most first, in the coordinates
// the desktop rectangle is given in): cut to the desktop and translated to its
// top-left corner, cut at the
// first window as large as the desktop (it hides everything below), then one entry
// per screen.
QList<WindowEntry> buildWindowList(const QList<WindowEntry>& topMostFirst, const QRect& desktop,
                                   const QList<QRect>& screensGlobal);

// The first entry containing the point that is not exactly the available area of
// the screen under it (a maximised window there would hide every other choice);
// else the whole desktop under the name "desktop".
WindowEntry windowAt(const QList<WindowEntry>& list, const QRect& fallback, int x, int y,
                     const QRect& availableUnderPoint);
