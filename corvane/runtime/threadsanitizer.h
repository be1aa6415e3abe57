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
//    which releases that key once the event is made. Arguments of our own
//    types are copied by Qt (with copy code compiled into ours) after the
//    emission released the key, so a receiver that runs at once can see the
//    copy unordered: such traffic goes through invokeMethodSeen() instead;
//  - QWaitCondition::wait() unlocks and relocks its QMutex inside libQt6Core,
//    where QMutex's sanitizer hooks are compiled out: waitUnlocked() waits
//    through it and tells the sanitizer;
//  - a queued functor (QMetaObject::invokeMethod) is no signal: Qt builds its
//    call object in our code and posts it unseen. invokeMethodSeen() posts it so
//    that building it releases the shared key, and whichever thread lets go
//    of it last has seen both its building and its run.
// The shared key orders more than Qt does (any emission before any later
// delivery), so a race between a thread's writes before it emits and another
// thread's event handlers can go unseen; races between workers, and with
// accesses not made from events, are still reported.

#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QWaitCondition>

#include <utility>

class QEvent;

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

// What the calling thread did so far is seen by every event delivered after
// this (the key tsanWatchQtEvents() acquires), and the reverse.
void tsanReleaseToEvents();
void tsanAcquireFromEvents();

#if defined(__SANITIZE_THREAD__)
// The function of a queued call. Qt moves it into its call object last, after
// allocating that object and writing its own fields, and posts the object
// right after: the move releases what the posting thread wrote. The call
// releases what the function did in the receiving thread, for the thread that
// destroys the object (the poster, when its reference is the last to go).
template <typename Function> class SeenCall {
public:
    explicit SeenCall(Function function)
        : m_function(std::move(function))
    {
    }
    SeenCall(SeenCall&& other)
        : m_function(std::move(other.m_function))
    {
        tsanReleaseToEvents();
    }
    SeenCall(const SeenCall&) = delete;
    SeenCall& operator=(const SeenCall&) = delete;
    SeenCall& operator=(SeenCall&&) = delete;
    ~SeenCall()
    {
        tsanAcquireFromEvents();
        tsanAcquire(this);
    }
    void operator()()
    {
        m_function();
        tsanRelease(this);
    }

private:
    Function m_function;
};
#endif

// QMetaObject::invokeMethod(context, function, type) from any thread, the
// hand-over seen by the sanitizer when the call is queued.
template <typename Function>
bool invokeMethodSeen(QObject* context, Function function, Qt::ConnectionType type = Qt::QueuedConnection)
{
#if defined(__SANITIZE_THREAD__)
    return QMetaObject::invokeMethod(context, SeenCall<Function>(std::move(function)), type);
#else
    return QMetaObject::invokeMethod(context, std::move(function), type);
#endif
}

// Runs function in context's thread: at once when called there, otherwise
// queued through invokeMethodSeen(). A worker announces a result, or asks for
// a job, this way: the signal is emitted in its owner's thread, where the
// receivers live, so no receiver gets a copy of the arguments that Qt made
// after the emission (see above).
template <typename Function> void runInThreadOf(QObject* context, Function function)
{
    if (QThread::currentThread() == context->thread()) {
        function();
        return;
    }
    invokeMethodSeen(context, std::move(function));
}

} // namespace corvane

#endif
