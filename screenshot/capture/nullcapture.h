#pragma once

#include "screenshot/capture/capturebackend.h"

// A capture back end with fixed contents: one picture, its windows and screens.
// The picture's devicePixelRatio is every screen's ratio; screens and windows are
// given in logical pixels of screens starting at (0, 0), as a desktop of one screen
// has them.
class NullCapture : public CaptureBackend {
public:
    // available: each screen's area without panels; the whole screen by default.
    explicit NullCapture(const QImage& desktop, const QList<WindowEntry>& windows = {},
                         const QList<QRect>& screens = {}, const QList<QRect>& available = {});

    QList<ScreenScale> screens() const override;
    QImage grabDesktop(const QRect& device) override;
    QList<WindowEntry> topLevelWindows() override;

private:
    QImage m_image;
    QList<WindowEntry> m_windows;
    QList<QRect> m_screens;
    QList<QRect> m_available;
};
