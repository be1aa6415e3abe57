#include "connectionthreads.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace refservice {

// Shared with the threads, which are detached: it lives as long as the last of them.
struct ConnectionThreads::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::chrono::milliseconds idleLimit;
    int idle = 0;
    int threads = 0;
    bool quit = false;
};

ConnectionThreads::ConnectionThreads(std::chrono::milliseconds idleLimit)
    : m_state(std::make_shared<State>())
{
    m_state->idleLimit = idleLimit;
}

ConnectionThreads::~ConnectionThreads()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->quit = true;
    }
    m_state->wake.notify_all();
}

void ConnectionThreads::run(std::function<void()> job)
{
    bool spawn = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->jobs.push_back(std::move(job));
        // A waiting thread counts as idle until it has taken a job, so every
        // job not yet taken needs an idle thread of its own.
        spawn = static_cast<std::size_t>(m_state->idle) < m_state->jobs.size();
        if (spawn)
            ++m_state->threads;
    }
    if (spawn)
        std::thread(&ConnectionThreads::serve, m_state).detach();
    else
        m_state->wake.notify_one();
}

int ConnectionThreads::threadCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->threads;
}

int ConnectionThreads::idleCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->idle;
}

void ConnectionThreads::serve(const std::shared_ptr<State>& state)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        if (!state->jobs.empty()) {
            std::function<void()> job = std::move(state->jobs.front());
            state->jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr; // the connection goes before the thread waits again
            lock.lock();
            continue;
        }
        if (state->quit)
            break;
        ++state->idle;
        const bool woken = state->wake.wait_for(lock, state->idleLimit,
                                                [&] { return !state->jobs.empty() || state->quit; });
        --state->idle;
        if (!woken)
            break;
    }
    --state->threads;
}

} // namespace refservice
