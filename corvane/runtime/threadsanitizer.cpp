#include "corvane/runtime/threadsanitizer.h"

#include <QCoreApplication>

#if defined(__SANITIZE_THREAD__)
#include <QObject>
#include <mutex>

// QtCore's hook on every signal emission (what QtTest's -vs uses). QtCore
// exports the function; its declaration is in a header Qt does not install.
struct QSignalSpyCallbackSet {
    typedef void (*BeginCallback)(QObject* caller, int signalOrMethodIndex, void** argv);
    typedef void (*EndCallback)(QObject* caller, int signalOrMethodIndex);
    BeginCallback signal_begin_callback;
    BeginCallback slot_begin_callback;
    EndCallback signal_end_callback;
    EndCallback slot_end_callback;
};
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callbacks);

namespace {

// The sanitizer's stand-in for Qt's posted-event lists.
char postedEvents;

// Called in the emitting thread before the signal reaches any connection,
// so before Qt posts a queued copy of the call; and again after, for the
// argument copies Qt made (seen by a receiver that runs later, as most do).
void signalEmitted(QObject*, int, void**)
{
    __tsan_release(&postedEvents);
}

void signalPosted(QObject*, int)
{
    __tsan_release(&postedEvents);
}

// Called in the receiving thread before each event (a queued call too) is
// delivered. Returning false lets the delivery go on.
bool eventDelivered(void**)
{
    __tsan_acquire(&postedEvents);
    return false;
}

} // namespace
#endif

namespace corvane {

void tsanWatchQtEvents()
{
#if defined(__SANITIZE_THREAD__)
    static std::once_flag once;
    std::call_once(once, [] {
        static QSignalSpyCallbackSet callbacks { &signalEmitted, nullptr, &signalPosted, nullptr };
        qt_register_signal_spy_callbacks(&callbacks);
        QInternal::registerCallback(QInternal::EventNotifyCallback, &eventDelivered);
    });
#endif
}

void tsanReleaseToEvents()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&postedEvents);
#endif
}

void tsanAcquireFromEvents()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&postedEvents);
#endif
}

void postEventSeen(QObject* receiver, QEvent* event)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&postedEvents);
#endif
    QCoreApplication::postEvent(receiver, event);
}

} // namespace corvane
