#pragma once

#include <QRect>
#include <QWidget>

// A frame around a ChildWidget; with resizing on, dragging the frame moves the
// grabbed edge or corner and asks the framed widget for its new geometry.
class AbstractBorder : public QWidget {
    Q_OBJECT
public:
    enum Edge { None = 0, Top = 1, Bottom = 2, Left = 4, Right = 8 };

    explicit AbstractBorder(QWidget* parent = nullptr);

    // Which edge (bits) or corner of a w x h frame the point is on; 0 when more
    // than 10 pixels from every edge.
    static int edgeAt(const QSize& size, const QPoint& p);
    QRect innerRect() const { return m_inner; }

Q_SIGNALS:
    void mouseMoved(QWidget* w, QMouseEvent* event);
    void mousePressed(QWidget* w, QMouseEvent* event);
    void mouseReleased(QWidget* w, QMouseEvent* event);
    void mouseDoubleClick(QWidget* w, QMouseEvent* event);
    void requestParentSetGeometry(QRect rect);

public Q_SLOTS:
    virtual void updatePos(int x, int y) = 0;
    virtual void updateSize(int w, int h) = 0;
    virtual void resizeByBorder(bool on) { m_resizing = on; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    QWidget* m_parent;
    bool m_resizing = false;
    int m_edges = 0;
    bool m_pressed = false;
    int m_grabX = 0;
    int m_grabY = 0;
    QRect m_inner;
};
