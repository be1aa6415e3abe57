#pragma once

#include "screenshot/capture/nullcapture.h"
#include "screenshot/manager.h"

#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QStringList>
#include <memory>

class AnnotationInterface;
class SelectionWidget;

// One pointer event on the capture's backdrop, at a point in desktop
// coordinates, as the backdrop hands it to the manager (a press holds its button).
void sendMouse(Manager& m, QEvent::Type type, const QPoint& p, Qt::MouseButton b);

// A capture of a fixed 800 x 600 picture with one window, driven by synthetic
// pointer events; messages meant for the user are collected instead of shown.
class CaptureFixture {
public:
    // ratio: device pixels per logical pixel of the captured desktop, which stays
    // 800 x 600 logical pixels.
    explicit CaptureFixture(const QList<WindowEntry>& windows = { { windowRect(), "test window" } }, qreal ratio = 1.0);
    ~CaptureFixture();

    // Every pixel differs from its neighbours, so smearing shows everywhere.
    static QImage pattern(const QSize& size, qreal ratio = 1.0);
    static QRect windowRect() { return QRect(100, 80, 300, 200); }

    Manager& manager() { return *m_manager; }
    SelectionWidget* selection() const;
    AnnotationInterface* scene() const;
    const QImage& picture() const { return m_picture; }

    // Pointer events on the backdrop, in desktop coordinates.
    void press(const QPoint& p, Qt::MouseButton b = Qt::LeftButton);
    void move(const QPoint& p);
    void release(const QPoint& p, Qt::MouseButton b = Qt::LeftButton);
    void drag(const QPoint& from, const QPoint& to);
    void click(const QPoint& p);

    // A gesture on the annotation scene, in selection coordinates.
    void sceneDrag(const QPointF& from, const QPointF& to, int steps = 4);
    void sceneEvent(QEvent::Type type, const QPointF& pos, Qt::MouseButton button, Qt::MouseButtons buttons);

    QStringList messages;
    int exitCode = -1;

private:
    QImage m_picture;
    QPointF m_down;
    QPointF m_last;
    std::unique_ptr<NullCapture> m_capture;
    std::unique_ptr<Manager> m_manager;
};
