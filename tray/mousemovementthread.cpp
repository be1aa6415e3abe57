#include "mousemovementthread.h"
#include "qvsystemtrayicon.h"
#include "x11support.h"

#include <QTimer>

MouseMovementThread::MouseMovementThread(QVSystemTrayIcon* icon)
    : m_icon(icon)
{
}

void MouseMovementThread::run()
{
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, &MouseMovementThread::getX11MousePos);
    timer.start(PollMs);
    QMetaObject::invokeMethod(this, &MouseMovementThread::getX11MousePos, Qt::QueuedConnection);
    exec();
}

void MouseMovementThread::getX11MousePos()
{
    QPoint p;
    if (x11support::queryPointer(&p))
        Q_EMIT m_icon->doCheckPosition(p.x(), p.y());
}
