/*
 * Declares a child widget that receives pointer moves through a slot and keeps its positions, line
 * style and timer between events.
 */
#pragma once

#include "screenshot/desktopmap.h"
#include "screenshot/overlay/childwidget.h"

#include <QBrush>
#include <QPoint>

class QTimer;

// The two lines across the whole desktop that follow the pointer while choosing.
class Crosshairs : public ChildWidget {
    Q_OBJECT
public:
    Crosshairs(QWidget* reference, const DesktopMap& map);
    ~Crosshairs() override;

    // Only stores the value; no repaint is requested here.
    void setWidth(int w) { m_width = w; }
    void setBrush(const QBrush& b) { m_brush = b; }

public Q_SLOTS:
    void mouseMovedSlot(QWidget* w, QMouseEvent* event);
    void UpdateDisplay();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_reference;
    // Held by value, not as a reference to the constructor's argument.
    DesktopMap m_map;
    int m_width = 2;
    QBrush m_brush = QBrush(Qt::red);
    QPoint m_pos;
    QPoint m_painted;
    QTimer* m_timer;
};
