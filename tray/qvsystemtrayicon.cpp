#include "qvsystemtrayicon.h"
#include "mousemovementthread.h"

#include <QTimer>

QVSystemTrayIcon::QVSystemTrayIcon(QObject* parent)
    : QSystemTrayIcon(parent)
{
    m_clock.start();
    setToolTip(QStringLiteral("Quovra Tandro"));
    connect(this, &QVSystemTrayIcon::doCheckPosition, this, &QVSystemTrayIcon::checkPosition);
    connect(this, &QSystemTrayIcon::messageClicked, this, &QVSystemTrayIcon::systrayExited);
    connect(this, &QSystemTrayIcon::activated, this, &QVSystemTrayIcon::activatedSlot);
    QTimer::singleShot(HookDelayMs, this, &QVSystemTrayIcon::startHook);
}

QVSystemTrayIcon::~QVSystemTrayIcon()
{
    if (m_thread) {
        m_thread->quit();
        if (!m_thread->wait(10000)) {
            m_thread->terminate();
            m_thread->wait();
        }
        m_thread.reset();
    }
}

void QVSystemTrayIcon::startHook()
{
    if (m_thread)
        return;
    m_thread = std::make_unique<MouseMovementThread>(this);
    m_thread->start(QThread::InheritPriority);
}

QThread* QVSystemTrayIcon::pointerThread() const
{
    return m_thread.get();
}

void QVSystemTrayIcon::holdHover(int ms)
{
    m_hoverDeadlineMs = nowMs() + ms;
}

void QVSystemTrayIcon::checkPosition(int deviceX, int deviceY)
{
    const QPoint pointer = x11support::toLogical(QPoint(deviceX, deviceY), screens());
    const int x = pointer.x();
    const int y = pointer.y();
    const QRect reported = iconGeometry();
    if (reported != m_lastGeometry) {
        // The panel moved or resized the icon: whatever was shown beside it
        // is in the wrong place now.
        Q_EMIT hidePopup();
        holdHover(GeometryHoldMs);
    }
    m_lastGeometry = reported;
    const QRect g = hoverGeometry();
    if (g.contains(x, y)) {
        if (m_hoverDeadlineMs >= nowMs())
            return;
        m_inside = true;
        Q_EMIT systrayEntered(x, y, g);
    } else if (m_inside) {
        m_inside = false;
        Q_EMIT systrayExited();
    }
}

QRect QVSystemTrayIcon::hoverGeometry() const
{
    const QRect g = iconGeometry();
    return g.isEmpty() ? m_clickedPlace : g;
}

bool QVSystemTrayIcon::pointerRestsOnIcon() const
{
    QPoint device;
    if (m_hoverDeadlineMs >= nowMs() || !queryPointer(&device))
        return false;
    return hoverGeometry().contains(x11support::toLogical(device, screens()));
}

void QVSystemTrayIcon::activatedSlot(QSystemTrayIcon::ActivationReason)
{
    holdHover(ActivationHoldMs);
    Q_EMIT hidePopup();
    // A tray host that takes the icon over D-Bus keeps its place to itself
    // (and Qt drops the position the host passes with a click); the pointer
    // that clicked the icon is on it, so that place stands in for the
    // geometry until the next click.
    QPoint device;
    if (iconGeometry().isEmpty() && queryPointer(&device)) {
        const QPoint at = x11support::toLogical(device, screens());
        m_clickedPlace
            = QRect(at - QPoint(ClickedPlaceSize / 2, ClickedPlaceSize / 2), QSize(ClickedPlaceSize, ClickedPlaceSize));
    }
}
