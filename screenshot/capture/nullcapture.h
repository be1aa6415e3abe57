#pragma once

#include "screenshot/capture/capturebackend.h"

// A capture back end with fixed contents: one picture, its windows and screens.
class NullCapture : public CaptureBackend {
public:
    // available: each screen's area without panels; the whole screen by default.
    explicit NullCapture(const QImage& desktop, const QList<WindowEntry>& windows = {},
                         const QList<QRect>& screens = {}, const QList<QRect>& available = {});

    QRect desktopRect() const override;
    QList<QRect> screenGeometries() const override;
    QRect availableGeometry(const QPoint& global) const override;
    QImage grabDesktop() override;
    QList<WindowEntry> topLevelWindows() override;

private:
    QImage m_image;
    QList<WindowEntry> m_windows;
    QList<QRect> m_screens;
    QList<QRect> m_available;
};
