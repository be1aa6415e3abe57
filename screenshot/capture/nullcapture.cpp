#include "screenshot/capture/nullcapture.h"

NullCapture::NullCapture(const QImage& desktop, const QList<WindowEntry>& windows, const QList<QRect>& screens,
                         const QList<QRect>& available)
    : m_image(desktop)
    , m_windows(windows)
    , m_screens(screens.isEmpty() ? QList<QRect> { QRect(QPoint(0, 0), desktop.deviceIndependentSize().toSize()) }
                                  : screens)
    , m_available(available.size() == m_screens.size() ? available : m_screens)
{
}

QRect NullCapture::desktopRect() const
{
    QRect r;
    for (const QRect& s : m_screens)
        r = r.united(s);
    return r;
}

QList<QRect> NullCapture::screenGeometries() const
{
    return m_screens;
}

QRect NullCapture::availableGeometry(const QPoint& global) const
{
    for (int i = 0; i < m_screens.size(); ++i) {
        if (m_screens.at(i).contains(global))
            return m_available.at(i);
    }
    return QRect();
}

QImage NullCapture::grabDesktop()
{
    return m_image;
}

QList<WindowEntry> NullCapture::topLevelWindows()
{
    return m_windows;
}
