/*
 * Lets a button react to the mouse and still pass the event on: each handler runs QPushButton's
 * code first and then ignores the event, so Qt offers it to the parent too.
 */
#include "services-manager/transparentpushbutton.h"

#include <QMouseEvent>

TransparentPushButton::TransparentPushButton(QWidget* parent)
    : QPushButton(parent)
    , m_parent(parent)
{
}

TransparentPushButton::TransparentPushButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
    , m_parent(parent)
{
}

TransparentPushButton::TransparentPushButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(icon, text, parent)
    , m_parent(parent)
{
}

// QAbstractButton asks this during mouse handling; a constant true keeps the button down when the
// pointer is dragged off it.
bool TransparentPushButton::hitButton(const QPoint& /*pos*/) const
{
    return true;
}

void TransparentPushButton::mousePressEvent(QMouseEvent* event)
{
    QPushButton::mousePressEvent(event);
    // Must follow the base call, which accepts the event and would otherwise undo this.
    event->ignore();
}

void TransparentPushButton::mouseMoveEvent(QMouseEvent* event)
{
    QPushButton::mouseMoveEvent(event);
    event->ignore();
}

void TransparentPushButton::mouseReleaseEvent(QMouseEvent* event)
{
    QPushButton::mouseReleaseEvent(event);
    event->ignore();
}
