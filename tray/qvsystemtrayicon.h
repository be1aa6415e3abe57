#ifndef QV_TARVIK_QVSYSTEMTRAYICON_H
#define QV_TARVIK_QVSYSTEMTRAYICON_H

#include <QElapsedTimer>
#include <QRect>
#include <QSystemTrayIcon>

class MouseMovementThread;

// The suite's icon in the notification area. It also notices the pointer
// resting on it (polled, since a tray icon gets no hover events) and says so
// with systrayEntered / systrayExited, which bring the drop zone up and down.
class QVSystemTrayIcon : public QSystemTrayIcon {
    Q_OBJECT
public:
    static constexpr int HookDelayMs = 2000;
    static constexpr int GeometryHoldMs = 3000;
    static constexpr int ActivationHoldMs = 1400;

    explicit QVSystemTrayIcon(QObject* parent = nullptr);
    ~QVSystemTrayIcon() override;

    // The icon's geometry; a test may put another one in its place.
    virtual QRect iconGeometry() const { return geometry(); }
    bool isInside() const { return m_inside; }

Q_SIGNALS:
    void doCheckPosition(int x, int y);
    void systrayEntered(int x, int y, QRect geometry);
    void systrayExited();
    void hidePopup();

public Q_SLOTS:
    void startHook();
    void checkPosition(int x, int y);
    void activatedSlot(QSystemTrayIcon::ActivationReason reason);

private:
    void holdHover(int ms);

    MouseMovementThread* m_thread = nullptr;
    QElapsedTimer m_clock;
    qint64 m_hoverDeadlineMs = 0;
    bool m_inside = false;
    QRect m_lastGeometry;
};

#endif
