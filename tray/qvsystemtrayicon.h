#ifndef QV_TARVIK_QVSYSTEMTRAYICON_H
#define QV_TARVIK_QVSYSTEMTRAYICON_H

#include "x11support.h"

#include <QElapsedTimer>
#include <QList>
#include <QRect>
#include <QSystemTrayIcon>

#include <memory>

class MouseMovementThread;
class QThread;

// The suite's icon in the notification area. It also notices the pointer
// resting on it (polled, since a tray icon gets no hover events) and says so
// with systrayEntered / systrayExited, which bring the drop zone up and down.
class QVSystemTrayIcon : public QSystemTrayIcon {
    Q_OBJECT
public:
    static constexpr int HookDelayMs = 2000;
    static constexpr int GeometryHoldMs = 3000;
    static constexpr int ActivationHoldMs = 1400;
    // The square, in logical pixels, taken as the icon around the point where
    // it was clicked when the tray gives no geometry: a usual panel icon.
    static constexpr int ClickedPlaceSize = 24;

    explicit QVSystemTrayIcon(QObject* parent = nullptr);
    ~QVSystemTrayIcon() override;

    // The icon's geometry in logical pixels; a test may put another one in
    // its place.
    virtual QRect iconGeometry() const { return geometry(); }
    // Where the pointer counts as resting on the icon: its geometry, or, on a
    // tray that keeps the icon's place to itself (status-notifier icons over
    // D-Bus give no geometry), the place where the icon was last clicked.
    // Null while neither is known.
    QRect hoverGeometry() const;
    bool isInside() const { return m_inside; }
    // The pointer is on the icon now (asked of X afresh) and hovering is not
    // held back.
    bool pointerRestsOnIcon() const;

Q_SIGNALS:
    // The polled pointer, in X's device pixels.
    void doCheckPosition(int x, int y);
    void systrayEntered(int x, int y, QRect geometry);
    void systrayExited();
    void hidePopup();

public Q_SLOTS:
    void startHook();
    // x and y in device pixels: they become logical ones here, once, and are
    // then compared with the icon's geometry.
    void checkPosition(int x, int y);
    void activatedSlot(QSystemTrayIcon::ActivationReason reason);

protected:
    // The pointer as X has it now; a test puts another one in its place.
    virtual bool queryPointer(QPoint* device) const { return x11support::queryPointer(device); }
    // Tests put other screens and another clock in their place.
    virtual QList<x11support::ScreenScale> screens() const { return x11support::screenScales(); }
    virtual qint64 nowMs() const { return m_clock.elapsed(); }
    // The pointer thread once startHook has made it; it goes with the icon.
    QThread* pointerThread() const;

private:
    void holdHover(int ms);

    // Started by startHook, stopped and deleted with the icon.
    std::unique_ptr<MouseMovementThread> m_thread;
    QElapsedTimer m_clock;
    qint64 m_hoverDeadlineMs = 0;
    bool m_inside = false;
    QRect m_lastGeometry;
    QRect m_clickedPlace;
};

#endif
