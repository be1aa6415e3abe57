#pragma once

#include "screenshot/geometry.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <qwindowdefs.h>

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

    enum class KeyboardResult {
        Given,
        // The window is not viewable yet, or another program still holds the
        // keyboard (the tray's hotkey grab lasts until the key is let go).
        NotYet,
        Refused,
    };
    // Gives the keyboard focus to one of our top-level windows; with hold, also
    // grabs the whole keyboard for it.
    virtual KeyboardResult giveKeyboard(WId window, bool hold)
    {
        Q_UNUSED(window);
        Q_UNUSED(hold);
        return KeyboardResult::Given;
    }
    virtual void releaseKeyboard() { }
};
