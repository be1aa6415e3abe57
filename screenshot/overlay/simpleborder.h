/*
 * Holds the pen settings of a frame whose position and size slots take the framed rectangle, not
 * the frame's own.
 */
#pragma once

#include "screenshot/overlay/abstractborder.h"

#include <QBrush>

// A plain rectangular frame of a given pen around the framed widget.
class SimpleBorder : public AbstractBorder {
    Q_OBJECT
public:
    explicit SimpleBorder(QWidget* parent = nullptr);

    // Only stores the value; updatePos and updateSize read it when called, so set the width before
    // them.
    void setWidth(int w) { m_width = w; }
    int penWidth() const { return m_width; }
    void setBrush(const QBrush& b) { m_brush = b; }
    void setPenStyle(Qt::PenStyle s) { m_style = s; }
    void setCapStyle(Qt::PenCapStyle s) { m_cap = s; }
    void setJoinStyle(Qt::PenJoinStyle s) { m_join = s; }

public Q_SLOTS:
    void updatePos(int x, int y) override;
    void updateSize(int w, int h) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_width = 2;
    // A default brush has no style, so nothing is stroked until setBrush is called.
    QBrush m_brush;
    Qt::PenStyle m_style = Qt::SolidLine;
    Qt::PenCapStyle m_cap = Qt::SquareCap;
    Qt::PenJoinStyle m_join = Qt::BevelJoin;
};
