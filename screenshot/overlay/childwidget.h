#pragma once

#include <QWidget>

class AbstractBorder;

// Base of the widgets on the capture's backdrop: passes its input on as signals and
// can carry a frame (a border widget stacked under it that follows it).
class ChildWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChildWidget(QWidget* parent = nullptr);

    virtual void setBorder(AbstractBorder* border);
    virtual void removeBorder();
    AbstractBorder* border() const { return m_border; }

Q_SIGNALS:
    void mouseMoved(QWidget* w, QMouseEvent* event);
    void mousePressed(QWidget* w, QMouseEvent* event);
    void mouseReleased(QWidget* w, QMouseEvent* event);
    void mouseDoubleClick(QWidget* w, QMouseEvent* event);
    void newPos(int x, int y);
    void newSize(int w, int h);
    void newGeometry(QRect rect);
    void keyPress(QWidget* w, QKeyEvent* event);

public Q_SLOTS:
    virtual void setNewGeometry(QRect rect);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AbstractBorder* m_border = nullptr;
    QList<QMetaObject::Connection> m_borderConnections;
};
