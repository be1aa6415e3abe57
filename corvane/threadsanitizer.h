#ifndef CORVANE_THREADSANITIZER_H
#define CORVANE_THREADSANITIZER_H

// Hand-off hints for ThreadSanitizer builds (scripts/tsan.sh); they do
// nothing in any other build.
//
// Qt's own synchronisation is compiled into libQt6Core without the sanitizer,
// so a hand-off that runs through it orders nothing for the sanitizer, and
// every later access to what the other thread wrote looks like a race:
//  - a thread's end, seen by QThread::wait(): the finishing thread calls
//    tsanRelease(key) last, the waiter tsanAcquire(key) after wait();
//  - a queued signal: tsanWatchQtEvents() has every signal
//    emission release, and every event delivery acquire, one shared key;
//    an event posted from another thread goes through postEventSeen(),
//    which releases that key once the event is made;
//  - QWaitCondition::wait() unlocks and relocks its QMutex inside libQt6Core,
//    where QMutex's sanitizer hooks are compiled out: waitUnlocked() waits
//    through it and tells the sanitizer.
// The shared key orders more than Qt does (any emission before any later
// delivery), so a race between a thread's writes before it emits and another
// thread's event handlers can go unseen; races between workers, and with
// accesses not made from events, are still reported.

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

class QEvent;
class QObject;

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace corvane {

inline void tsanRelease(const void* key)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(key));
#else
    (void)key;
#endif
}

inline void tsanAcquire(const void* key)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(key));
#else
    (void)key;
#endif
}

// condition.wait(&mutex, deadline), the mutex being locked by the caller.
inline bool waitUnlocked(QWaitCondition& condition, QMutex& mutex, QDeadlineTimer deadline)
{
    // The same hooks QMutex::lock()/unlock() call (empty without the sanitizer).
    QtTsan::mutexPreUnlock(&mutex, 0u);
    QtTsan::mutexPostUnlock(&mutex, 0u);
    const bool woken = condition.wait(&mutex, deadline);
    QtTsan::mutexPreLock(&mutex, 0u);
    QtTsan::mutexPostLock(&mutex, 0u, 0);
    return woken;
}

// Installs the signal and event hooks once per process (any thread).
void tsanWatchQtEvents();

// QCoreApplication::postEvent(receiver, event) from any thread.
void postEventSeen(QObject* receiver, QEvent* event);

} // namespace corvane

#endif
