#pragma once

#include "screenshot/geometry.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>

// The capture's coordinates on a desktop of one or more screens, scaled or not.
//
// Qt keeps each screen's top-left corner in device pixels and divides only its
// size by the screen's ratio, so on a scaled desktop of two monitors Qt's global
// (logical) coordinates have gaps: at ratio 2 a monitor at device x = 1280 starts
// at logical x = 1280, though the one to its left ends at logical x = 639. The
// capture therefore keeps its own coordinates: device pixels from the desktop's
// top-left corner, divided by the ratio of the full-desktop window (the ratio it
// is drawn at). These "desktop coordinates" are what the backdrop's local
// coordinates are, with no gap at any seam. Everything coming in from Qt's global
// coordinates or from the X server passes through here once.
class DesktopMap {
public:
    DesktopMap() = default;
    // The screens as Qt reports them (geometry, available geometry, ratio).
    explicit DesktopMap(const QList<ScreenScale>& screens);

    // Device pixels per desktop pixel: the ratio the backdrop is drawn at.
    qreal ratio() const { return m_ratio; }
    // The whole desktop in device (X root window) pixels.
    QRect device() const { return m_device; }
    // The whole desktop in desktop coordinates: (0, 0) at its top-left.
    QRect desktop() const { return m_desktop; }
    // Each screen in desktop coordinates, in Qt's order.
    QList<QRect> screens() const;
    // The available area (without panels) of the screen under a desktop point, in
    // desktop coordinates; the whole desktop when no screen holds it.
    QRect availableAt(const QPoint& desktop) const;

    // A global position as Qt gives it (a mouse event's globalPosition) in
    // desktop coordinates.
    QPoint fromGlobal(const QPointF& global) const;
    // A desktop point as a global position Qt places top-level windows by.
    QPoint toGlobal(const QPoint& desktop) const;
    // An X rectangle (device pixels) in desktop coordinates, rounded outward.
    QRect fromDevice(const QRect& device) const;

    // The geometry to give the full-desktop window so that Qt puts it on the
    // device pixels of the whole desktop: Qt maps a window's geometry by the
    // screen holding its centre.
    QRect windowGeometry() const;

private:
    QRect deviceRectOf(const ScreenScale& s) const;
    // The screen whose device pixels hold the point; -1 when none does.
    int screenAtDevice(const QPoint& device) const;
    QRect toDesktop(const QRect& device) const;

    QList<ScreenScale> m_screens;
    int m_window = -1; // the screen the full-desktop window is mapped by
    qreal m_ratio = 1.0;
    QRect m_device;
    QRect m_desktop;
};
