/*
 * Gives PingEvent its Qt event type and an out-of-line destructor.
 */
#include "corvane/pingevent.h"

PingEvent::PingEvent()
    : QEvent(PingEventType)
{
}

PingEvent::~PingEvent() = default;
