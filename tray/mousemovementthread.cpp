/*
 * Turns the ticks of a timer run by the thread into pointer queries and doCheckPosition signals on
 * the icon; a failed query sends nothing.
 */
#include "mousemovementthread.h"
#include "qvsystemtrayicon.h"
#include "x11support.h"

#include "corvane/runtime/threadsanitizer.h"

#include <QTimer>

MouseMovementThread::MouseMovementThread(QVSystemTrayIcon* icon)
    : m_icon(icon)
{
}

void MouseMovementThread::run()
{
    // Created here so that it belongs to the new thread, whose exec() drives it.
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, &MouseMovementThread::getX11MousePos);
    timer.start(PollMs);
    // The first poll at once, in the GUI thread like the timer's.
    corvane::invokeMethodSeen(this, [this] { getX11MousePos(); });
    exec();
}

void MouseMovementThread::getX11MousePos()
{
    QPoint p;
    if (x11support::queryPointer(&p))
        Q_EMIT m_icon->doCheckPosition(p.x(), p.y());
}
