#ifndef QV_TARVIK_ICONTRAYMENU_H
#define QV_TARVIK_ICONTRAYMENU_H

#include <QMenu>
#include <QTimer>

// The tray icon's menu. It closes by itself once the pointer has left it for a
// moment, or after half a minute untouched, since a tray menu that stays open
// over other windows is easy to forget.
class IconTrayMenu : public QMenu {
    Q_OBJECT
public:
    static constexpr int IdleHideMs = 30000;
    static constexpr int AwayHideMs = 750;

    explicit IconTrayMenu(QWidget* parent = nullptr);
    int hideInterval() const { return m_hideTimer.interval(); }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QTimer m_hideTimer;
};

#endif
