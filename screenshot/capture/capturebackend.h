#pragma once

#include "screenshot/geometry.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <qwindowdefs.h>

// Where a capture's pixels, windows and screens come from. The X11 back end reads
// the running display; the null back end serves fixed data, so everything after the
// grab (selection, annotation, blur, output) runs without an X server.
// Screens come as Qt reports them; pixels and windows as the X server gives them,
// in device pixels. The capture turns both into its own coordinates (DesktopMap).
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    virtual QList<ScreenScale> screens() const = 0;
    // The given rectangle of the root window, device pixel for device pixel.
    virtual QImage grabDesktop(const QRect& device) = 0;
    // Viewable top-level windows, top-most first, in device pixels.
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
