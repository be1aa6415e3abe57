#ifndef CORVANE_PINGEVENT_H
#define CORVANE_PINGEVENT_H

#include <QEvent>

// Posted to the application object for every ping answer an endpoint receives.
// Nothing handles it; it only lets an application see answers in its event
// stream if it ever wants to.
class PingEvent : public QEvent {
public:
    static constexpr QEvent::Type PingEventType = static_cast<QEvent::Type>(1212);
    PingEvent();
    ~PingEvent() override;
};

#endif
