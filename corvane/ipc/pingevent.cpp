/*
 * Builds an event that carries its type and no answer data.
 */
#include "corvane/ipc/pingevent.h"

PingEvent::PingEvent()
    : QEvent(PingEventType)
{
}

PingEvent::~PingEvent() = default;
