/*
 * Drives a Manager through a capture of a generated picture, with a given window list and
 * synthetic pointer events. Construction starts and shows the manager, so a test can send events
 * at once. Backdrop gestures call the manager's mouse handlers directly in desktop coordinates,
 * while scene gestures go to the annotation scene as Qt events. Those scene events share the
 * remembered press and last positions, so a press has to come before the moves and the release
 * that belong to it.
 */
#include "capturefixture.h"

#include "screenshot/annotations/annotationinterface.h"
#include "screenshot/overlay/selectionwidget.h"

#include <QApplication>
#include <QMouseEvent>

CaptureFixture::CaptureFixture(const QList<WindowEntry>& windows, qreal ratio)
    : m_picture(pattern(QSize(800, 600), ratio))
    , m_capture(new NullCapture(m_picture, windows, { QRect(0, 0, 800, 600) }, { QRect(0, 0, 800, 576) }))
    , m_manager(new Manager(m_capture.get()))
{
    m_manager->start();
    m_manager->show();
    selection()->setNotifier([this](const QString& text) { messages.append(text); });
    QObject::connect(m_manager.get(), &Manager::finished, [this](int code) { exitCode = code; });
}

// Members are destroyed in reverse order of declaration: the manager goes before the capture whose
// raw pointer it holds, and both go before the messages and exit code its callbacks write to.
CaptureFixture::~CaptureFixture() = default;

QImage CaptureFixture::pattern(const QSize& logical, qreal ratio)
{
    const QSize size = (QSizeF(logical) * ratio).toSize();
    QImage img(size, QImage::Format_RGB32);
    img.setDevicePixelRatio(ratio);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, ((x + y) % 2) ? qRgb(250, 240, 20 + x % 200) : qRgb(10, 30 + y % 200, 220));
    return img;
}

SelectionWidget* CaptureFixture::selection() const
{
    return m_manager->selection();
}

AnnotationInterface* CaptureFixture::scene() const
{
    return m_manager->selection()->scene();
}

void sendMouse(Manager& m, QEvent::Type type, const QPoint& p, Qt::MouseButton b)
{
    // Qt reports the buttons held after the event, so a release no longer counts its own. A move
    // reports none here, even in the middle of a drag.
    const Qt::MouseButtons held = (type == QEvent::MouseButtonPress) ? Qt::MouseButtons(b) : Qt::MouseButtons();
    QMouseEvent e(type, QPointF(p), QPointF(p), QPointF(p), b, held, Qt::NoModifier);
    if (type == QEvent::MouseButtonPress)
        m.mousePressed(nullptr, &e);
    else if (type == QEvent::MouseButtonRelease)
        m.mouseReleased(nullptr, &e);
    else
        m.mouseMoved(nullptr, &e);
}

void CaptureFixture::press(const QPoint& p, Qt::MouseButton b)
{
    sendMouse(*m_manager, QEvent::MouseButtonPress, p, b);
}

void CaptureFixture::move(const QPoint& p)
{
    sendMouse(*m_manager, QEvent::MouseMove, p, Qt::NoButton);
}

void CaptureFixture::release(const QPoint& p, Qt::MouseButton b)
{
    sendMouse(*m_manager, QEvent::MouseButtonRelease, p, b);
}

void CaptureFixture::drag(const QPoint& from, const QPoint& to)
{
    press(from);
    move((from + to) / 2);
    move(to);
    release(to);
}

void CaptureFixture::click(const QPoint& p)
{
    move(p);
    press(p);
    release(p);
}

void CaptureFixture::sceneEvent(QEvent::Type type, const QPointF& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QGraphicsSceneMouseEvent e(type);
    e.setScenePos(pos);
    e.setPos(pos);
    e.setScreenPos(pos.toPoint());
    e.setButton(button);
    e.setButtons(buttons);
    if (type == QEvent::GraphicsSceneMousePress)
        m_down = m_last = pos;
    // The press position stays the same until the next press, so moves and the release still tell
    // where the gesture began.
    e.setButtonDownScenePos(Qt::LeftButton, m_down);
    e.setButtonDownPos(Qt::LeftButton, m_down);
    e.setButtonDownScreenPos(Qt::LeftButton, m_down.toPoint());
    e.setLastScenePos(m_last);
    e.setLastPos(m_last);
    e.setLastScreenPos(m_last.toPoint());
    m_last = pos;
    QApplication::sendEvent(scene(), &e);
}

void CaptureFixture::sceneDrag(const QPointF& from, const QPointF& to, int steps)
{
    // The pointer first arrives there, as a real one would (hover leaves the
    // items it was over).
    sceneEvent(QEvent::GraphicsSceneMouseMove, from, Qt::NoButton, Qt::NoButton);
    sceneEvent(QEvent::GraphicsSceneMousePress, from, Qt::LeftButton, Qt::LeftButton);
    // From (40, 40) to (140, 120) in 4 steps the moves land on (65, 60), (90, 80), (115, 100) and
    // (140, 120).
    for (int i = 1; i <= steps; ++i)
        sceneEvent(QEvent::GraphicsSceneMouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton);
    sceneEvent(QEvent::GraphicsSceneMouseRelease, to, Qt::LeftButton, Qt::NoButton);
}
