#ifndef CORVANE_THREADEND_H
#define CORVANE_THREADEND_H

#include <atomic>

namespace corvane {

// The real end of a QThread. Qt runs its threads detached: QThread::wait()
// returns once run() is over, while the thread still takes its last steps,
// among them letting go of Qt's data for that thread. A process that ends just
// then leaves that data behind (LeakSanitizer reports it at exit). An owner
// that must outlive its thread entirely marks the thread's start and, after
// QThread::wait(), waits for the thread to be gone.
class ThreadEnd {
public:
    // On the thread itself, first thing in run().
    void markStart();
    // After QThread::wait(): true once the thread is gone (or never started),
    // false when it is still there after timeoutMs.
    bool wait(int timeoutMs = 5000) const;

private:
    std::atomic<long> m_taskId { 0 };
};

} // namespace corvane

#endif
