/*
 * Closes the tray menu through one single-shot timer: showing the menu or moving the pointer over
 * it restarts the wait, long while the pointer is inside, short once a move lands outside or on
 * the top or left edge pixel.
 */
#include "icontraymenu.h"

#include <QMouseEvent>

IconTrayMenu::IconTrayMenu(QWidget* parent)
    : QMenu(parent)
{
    setMouseTracking(true);
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &QMenu::hide);
    m_hideTimer.start(IdleHideMs);
}

void IconTrayMenu::showEvent(QShowEvent* event)
{
    m_hideTimer.start(IdleHideMs);
    QMenu::showEvent(event);
}

void IconTrayMenu::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const bool inside = p.x() > 0 && p.x() < width() && p.y() > 0 && p.y() < height();
    m_hideTimer.start(inside ? IdleHideMs : AwayHideMs);
    QMenu::mouseMoveEvent(event);
}

void IconTrayMenu::leaveEvent(QEvent* event)
{
    QMenu::leaveEvent(event);
}
