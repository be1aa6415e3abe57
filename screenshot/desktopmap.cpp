/*
 * Converts between Qt's global positions, the X server's device pixels and the capture's own
 * desktop coordinates. The constructor fixes the device area, then the screen that maps the
 * window, then the ratio taken from that screen; the conversions only read these. Device pixels
 * are the common ground: a conversion passes through them, and the corner and ratio of one screen
 * link them to Qt's side.
 */
#include "screenshot/desktopmap.h"

#include <QPointF>
#include <QRectF>

#include <cmath>

namespace {

// Scales about the screen's own corner, which stays where it is: with the corner at (1280, 0) and
// ratio 2, logical (1290, 30) becomes device (1300, 60). Rounding outward keeps the edge pixels at
// a fractional ratio.
QRect deviceRectOfLogical(const QRect& logical, const ScreenScale& s)
{
    const QPointF origin = s.logical.topLeft();
    const QPointF topLeft = (QPointF(logical.topLeft()) - origin) * s.ratio + origin;
    const QSizeF size = QSizeF(logical.size()) * s.ratio;
    return QRectF(topLeft, size).toAlignedRect();
}

} // namespace

DesktopMap::DesktopMap(const QList<ScreenScale>& screens)
    : m_screens(screens)
{
    for (const ScreenScale& s : m_screens)
        m_device = m_device.united(deviceRectOf(s));
    if (m_screens.isEmpty())
        return;
    // Qt takes a window's screen from the centre of its geometry; the window's
    // picture is then drawn at that screen's ratio.
    m_window = screenAtDevice(m_device.center());
    // The centre can lie on no screen, for example beside screens of unequal height; the corner
    // and then the first screen stand in.
    if (m_window < 0)
        m_window = screenAtDevice(m_device.topLeft());
    if (m_window < 0)
        m_window = 0;
    // toDesktop divides by this ratio, so it has to be set, and not be zero, before the next line.
    m_ratio = m_screens.at(m_window).ratio > 0 ? m_screens.at(m_window).ratio : 1.0;
    m_desktop = QRect(QPoint(0, 0), toDesktop(m_device).size());
}

QRect DesktopMap::deviceRectOf(const ScreenScale& s) const
{
    return deviceRectOfLogical(s.logical, s);
}

int DesktopMap::screenAtDevice(const QPoint& device) const
{
    for (int i = 0; i < m_screens.size(); ++i) {
        if (deviceRectOf(m_screens.at(i)).contains(device))
            return i;
    }
    return -1;
}

QRect DesktopMap::toDesktop(const QRect& device) const
{
    // Both ends are measured from the desktop's corner, the second one just past the rectangle. At
    // ratio 2, device x = 1 with width 3 runs from 0.5 to 2, which gives x = 0 and width 2.
    const QPointF from = QPointF(device.topLeft() - m_device.topLeft()) / m_ratio;
    const QPointF to
        = QPointF(device.topLeft() - m_device.topLeft() + QPoint(device.width(), device.height())) / m_ratio;
    const QPoint a(int(std::floor(from.x())), int(std::floor(from.y())));
    const QPoint b(int(std::ceil(to.x())), int(std::ceil(to.y())));
    return QRect(a, QSize(b.x() - a.x(), b.y() - a.y()));
}

QList<QRect> DesktopMap::screens() const
{
    QList<QRect> list;
    for (const ScreenScale& s : m_screens)
        list.append(toDesktop(deviceRectOf(s)));
    return list;
}

QRect DesktopMap::availableAt(const QPoint& desktop) const
{
    const QPoint device = (QPointF(desktop) * m_ratio).toPoint() + m_device.topLeft();
    const int i = screenAtDevice(device);
    if (i < 0)
        return m_desktop;
    const ScreenScale& s = m_screens.at(i);
    const QRect available = s.available.isValid() ? s.available : s.logical;
    return toDesktop(deviceRectOfLogical(available, s));
}

QPoint DesktopMap::fromGlobal(const QPointF& global) const
{
    // Qt gives a global position by the screen under it: its device pixel is found
    // by that screen's corner and ratio.
    const ScreenScale* holder = m_window >= 0 ? &m_screens.at(m_window) : nullptr;
    // A position in a gap between the logical rectangles keeps the window's screen as its holder.
    // With a second screen at x = 1280 and ratio 2 throughout, global x = 1290 is device 1300 and
    // desktop 650.
    for (const ScreenScale& s : m_screens) {
        if (QRectF(s.logical).contains(global)) {
            holder = &s;
            break;
        }
    }
    QPointF device = global;
    if (holder) {
        const QPointF origin = holder->logical.topLeft();
        device = (global - origin) * holder->ratio + origin;
    }
    // floor, not a cast alone: left of the desktop -0.5 must become -1, not 0.
    const QPointF d = (device - QPointF(m_device.topLeft())) / m_ratio;
    return QPoint(int(std::floor(d.x())), int(std::floor(d.y())));
}

QPoint DesktopMap::toGlobal(const QPoint& desktop) const
{
    const QPoint device = (QPointF(desktop) * m_ratio).toPoint() + m_device.topLeft();
    int i = screenAtDevice(device);
    if (i < 0)
        i = m_window;
    if (i < 0)
        return desktop;
    const ScreenScale& s = m_screens.at(i);
    const QPointF origin = s.logical.topLeft();
    return ((QPointF(device) - origin) / s.ratio + origin).toPoint();
}

QRect DesktopMap::fromDevice(const QRect& device) const
{
    return toDesktop(device);
}

QRect DesktopMap::windowGeometry() const
{
    if (m_window < 0)
        return m_desktop;
    const ScreenScale& s = m_screens.at(m_window);
    const QPointF origin = s.logical.topLeft();
    // Undoes the scaling Qt will apply. If the mapping screen starts at 1280 with ratio 2 and the
    // desktop at device 0, x is (0 - 1280) / 2 + 1280 = 640, which Qt maps back to 0.
    const QPointF topLeft = (QPointF(m_device.topLeft()) - origin) / s.ratio + origin;
    return QRect(topLeft.toPoint(), m_desktop.size());
}
