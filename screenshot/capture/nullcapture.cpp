/*
 * Serves a fixed picture, with windows and screens converted to the form a capture expects of a
 * back end.
 */
#include "screenshot/capture/nullcapture.h"

// Without screens, the picture's logical size makes one: 3840 x 2160 at ratio 2 gives 1920 x 1080.
// An available list of another length is replaced by the full screens, so screens() can index both
// lists alike.
NullCapture::NullCapture(const QImage& desktop, const QList<WindowEntry>& windows, const QList<QRect>& screens,
                         const QList<QRect>& available)
    : m_image(desktop)
    , m_windows(windows)
    , m_screens(screens.isEmpty() ? QList<QRect> { QRect(QPoint(0, 0), desktop.deviceIndependentSize().toSize()) }
                                  : screens)
    , m_available(available.size() == m_screens.size() ? available : m_screens)
{
}

QList<ScreenScale> NullCapture::screens() const
{
    QList<ScreenScale> list;
    for (int i = 0; i < m_screens.size(); ++i)
        list.append({ m_screens.at(i), m_image.devicePixelRatio(), m_available.at(i) });
    return list;
}

// The requested rectangle is ignored; the whole picture comes back.
QImage NullCapture::grabDesktop(const QRect&)
{
    return m_image;
}

QList<WindowEntry> NullCapture::topLevelWindows()
{
    QList<WindowEntry> list;
    for (const WindowEntry& w : m_windows)
        list.append({ toDevice(w.rect, m_image.devicePixelRatio()), w.name });
    return list;
}
