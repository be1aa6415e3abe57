// The threads that serve the connections. Each connection still runs blocking on
// a thread of its own, but a thread that has finished one waits a while for the
// next instead of ending: creating and ending a thread for every short
// connection (each content upload opens one) costs more than serving it.
#ifndef QV_REFSERVICE_CONNECTIONTHREADS_H
#define QV_REFSERVICE_CONNECTIONTHREADS_H

#include <chrono>
#include <functional>
#include <memory>

namespace refservice {

class ConnectionThreads {
public:
    explicit ConnectionThreads(std::chrono::milliseconds idleLimit = std::chrono::seconds(30));
    // Idle threads end; busy ones end after their connection.
    ~ConnectionThreads();

    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    // Runs the job on an idle thread, or on a new one when none is idle.
    void run(std::function<void()> job);

    // Threads alive now, busy or idle; those of them waiting for a job.
    int threadCount() const;
    int idleCount() const;

private:
    struct State;
    static void serve(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};

} // namespace refservice

#endif
