#pragma once

#include "screenshot/capture/capturebackend.h"

// The running X11 display, reached through Qt's own connection.
class X11Capture : public CaptureBackend {
public:
    // Null when the application does not run on X11.
    static X11Capture* create();

    QList<ScreenScale> screens() const override;
    QImage grabDesktop(const QRect& device) override;
    QList<WindowEntry> topLevelWindows() override;
    KeyboardResult giveKeyboard(WId window, bool hold) override;
    void releaseKeyboard() override;

private:
    explicit X11Capture(void* display);
    void* m_display; // Display*, owned by Qt
};
