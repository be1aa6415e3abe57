#include "voidtracker.h"

#include <QEvent>
#include <QWidget>

VoidTracker::VoidTracker(QWidget* window, const QString& key, QObject* parent)
    : QObject(parent)
    , m_key(key)
    , m_window(window)
{
    window->installEventFilter(this);
    // A QWidget sends no Destroy event to its filters; its destroyed() signal
    // is the one notice that always comes.
    connect(window, &QObject::destroyed, this, &VoidTracker::windowDestroyed);
    Q_EMIT change(m_key, window->frameGeometry());
}

VoidTracker::~VoidTracker()
{
    if (m_window)
        m_window->removeEventFilter(this);
    if (!m_removed)
        Q_EMIT remove(m_key);
}

bool VoidTracker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // A hidden window covers nothing, wherever it is moved meanwhile.
        if (m_window->isVisible())
            Q_EMIT change(m_key, m_window->frameGeometry());
        break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        if (m_window->isVisible())
            Q_EMIT change(m_key, m_window->frameGeometry());
        else
            Q_EMIT remove(m_key);
        break;
    default: break;
    }
    return false;
}

void VoidTracker::windowDestroyed()
{
    m_removed = true;
    Q_EMIT remove(m_key);
    deleteLater();
}
