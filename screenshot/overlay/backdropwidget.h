/*
 * Declares a window that passes its mouse and key events on as signals, with itself as the first
 * argument, and leaves the reaction to whoever connects.
 */
#pragma once

#include <QWidget>

// The full-screen window that shows the frozen desktop in grey.
class BackdropWidget : public QWidget {
    Q_OBJECT
public:
    explicit BackdropWidget(QWidget* parent = nullptr);

    void setBackgroundImage(const QImage* image);

Q_SIGNALS:
    void mouseMoved(QWidget* w, QMouseEvent* event);
    void mousePressed(QWidget* w, QMouseEvent* event);
    void mouseReleased(QWidget* w, QMouseEvent* event);
    void mouseDoubleClick(QWidget* w, QMouseEvent* event);
    void keyPress(QWidget* w, QKeyEvent* event);

protected:
    // Qt owns the event and it lives only during the call, so receivers need direct connections.
    void mousePressEvent(QMouseEvent* e) override { Q_EMIT mousePressed(this, e); }
    void mouseReleaseEvent(QMouseEvent* e) override { Q_EMIT mouseReleased(this, e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Q_EMIT mouseDoubleClick(this, e); }
    void mouseMoveEvent(QMouseEvent* e) override { Q_EMIT mouseMoved(this, e); }
    // Without the base handler the key stays accepted unless a receiver ignores it.
    void keyPressEvent(QKeyEvent* e) override { Q_EMIT keyPress(this, e); }

private:
    const QImage* m_image = nullptr;
};
