#pragma once

#include "screenshot/geometry.h"

#include <QImage>
#include <QList>
#include <QRect>

// Where a capture's pixels, windows and screens come from. The X11 back end reads
// the running display; the null back end serves fixed data, so everything after the
// grab (selection, annotation, blur, output) runs without an X server.
// Geometries here are global coordinates in Qt's logical pixels.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    virtual QRect desktopRect() const = 0;
    virtual QList<QRect> screenGeometries() const = 0;
    // The available area (without panels) of the screen that holds the point.
    virtual QRect availableGeometry(const QPoint& global) const = 0;
    // The whole desktop; on a scaled desktop in device pixels, with the image's
    // devicePixelRatio saying how many per logical pixel.
    virtual QImage grabDesktop() = 0;
    // Viewable top-level windows, top-most first.
    virtual QList<WindowEntry> topLevelWindows() = 0;
    // Gives the keyboard to whatever is under the pointer (our full-screen window).
    virtual void focusPointerRoot() { }
};
