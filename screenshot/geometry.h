#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

// Every rectangle of a capture is in desktop coordinates: X root-window
// coordinates minus the top-left corner of the whole virtual desktop.

struct WindowEntry {
    QRect rect;
    QString name; // X window name; "screen" for a screen, "desktop" for the fall-back
};

QPoint toDesktop(const QPoint& global, const QRect& desktop);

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

// The choosable windows from the raw top-level list (global coordinates, top-most
// first): cut to the desktop and translated into desktop coordinates, cut at the
// first window as large as the desktop (it hides everything below), then one entry
// per screen.
QList<WindowEntry> buildWindowList(const QList<WindowEntry>& topMostFirst, const QRect& desktop,
                                   const QList<QRect>& screensGlobal);

// The first entry containing the point that is not exactly the available area of
// the screen under it (a maximised window there would hide every other choice);
// else the whole desktop under the name "desktop".
WindowEntry windowAt(const QList<WindowEntry>& list, const QRect& fallback, int x, int y,
                     const QRect& availableUnderPoint);
