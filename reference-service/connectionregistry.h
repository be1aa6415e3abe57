// Keeps the open connections of the service and a deadline for each. Every
// connection runs blocking on its own thread; a watchdog shuts down the socket of a
// connection whose deadline passed, which ends any read or write it is blocked in.
// Stopping the service moves every deadline to now.
#ifndef QV_REFSERVICE_CONNECTIONREGISTRY_H
#define QV_REFSERVICE_CONNECTIONREGISTRY_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace refservice {

class ConnectionRegistry {
public:
    using Clock = std::chrono::steady_clock;

    ConnectionRegistry();
    ~ConnectionRegistry();

    std::uint64_t add(int fd);
    void remove(std::uint64_t id);
    // The connection must make progress within this time.
    void touch(std::uint64_t id, std::chrono::milliseconds allowance);
    // Shuts every connection down and waits (bounded) until all have left.
    void stopAll(std::chrono::milliseconds wait);
    bool stopping() const;

private:
    void watch();

    struct Entry {
        int fd;
        Clock::time_point deadline;
        bool shut;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::uint64_t, Entry> m_entries;
    std::uint64_t m_next = 1;
    bool m_stopping = false;
    bool m_quit = false;
    std::thread m_watchdog;
};

} // namespace refservice

#endif
