/*
 * Relays hibernation signals from a notifier it owns as a child: the start goes straight out, the
 * end through a one-shot timer. The shared instance is built on first use.
 */
#include "corvane/runtime/systemstate.h"

#include "corvane/runtime/systemstatenotifier.h"

#include <QTimer>

SystemState* SystemState::getInstance()
{
    static SystemState instance(nullptr);
    return &instance;
}

SystemState::SystemState(QObject* parent)
    : QObject(parent)
    , m_notifier(new SystemStateNotifier(this))
{
    connect(m_notifier, &SystemStateNotifier::systemHibernationInitiated, this,
            &SystemState::SLOT_systemHibernationInitiated);
    connect(m_notifier, &SystemStateNotifier::systemHibernationEnded, this, &SystemState::SLOT_systemHibernationEnded);
}

SystemState::~SystemState() = default;

void SystemState::SLOT_systemHibernationInitiated()
{
    Q_EMIT systemHibernationInitiated();
}

// The delay is read when the report arrives, so changing it later leaves timers already running as
// they were.
void SystemState::SLOT_systemHibernationEnded()
{
    // One timer per report: a later report or a new hibernation start does not cancel it.
    QTimer::singleShot(m_endDelayMs, this, &SystemState::delayedSystemHibernationEnded);
}

void SystemState::delayedSystemHibernationEnded()
{
    Q_EMIT systemHibernationEnded();
}
