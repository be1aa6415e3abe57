/*
 * Passes each platform signal on to the notifier's signal of the same name. The connections go
 * from signal to signal, so no slot of this class runs in between.
 */
#include "corvane/runtime/systemstatenotifier.h"

#include "corvane/runtime/systemstatenotifierimplementation.h"

SystemStateNotifier::SystemStateNotifier(QObject* parent)
    : QObject(parent)
    , m_impl(new SystemStateNotifierImplementation(this))
{
    using I = SystemStateNotifierImplementation;
    using N = SystemStateNotifier;
    connect(m_impl, &I::systemStarted, this, &N::systemStarted);
    connect(m_impl, &I::systemHibernationInitiated, this, &N::systemHibernationInitiated);
    connect(m_impl, &I::systemHibernationEnded, this, &N::systemHibernationEnded);
    connect(m_impl, &I::systemSleepInitiated, this, &N::systemSleepInitiated);
    connect(m_impl, &I::systemSleepEnded, this, &N::systemSleepEnded);
    connect(m_impl, &I::userLogon, this, &N::userLogon);
    connect(m_impl, &I::userLogoff, this, &N::userLogoff);
    connect(m_impl, &I::systemShutdownInitiated, this, &N::systemShutdownInitiated);
}

// Needs no delete for m_impl: it was created as a child, so the QObject base destructor removes
// it.
SystemStateNotifier::~SystemStateNotifier() = default;
