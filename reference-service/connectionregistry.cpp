/*
 * Tracks open sockets by id and unblocks their threads by shutting the sockets down. A connection
 * calls add, then touch as it progresses, and remove before it closes its socket; the watchdog
 * thread scans the same map, and m_mutex guards all of it.
 */
#include "connectionregistry.h"

#include <sys/socket.h>

namespace refservice {

// m_watchdog is the last member declared, so the mutex and map exist before its thread starts.
ConnectionRegistry::ConnectionRegistry()
    : m_watchdog([this] { watch(); })
{
}

ConnectionRegistry::~ConnectionRegistry()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    // Joined without the lock, because watch() needs the mutex to see m_quit and leave.
    m_watchdog.join();
}

std::uint64_t ConnectionRegistry::add(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint64_t id = m_next++;
    m_entries[id] = Entry { fd, Clock::now() + std::chrono::seconds(300), false };
    // Catches a connection that registers after stopAll has already swept the map.
    if (m_stopping) {
        ::shutdown(fd, SHUT_RDWR);
        m_entries[id].shut = true;
    }
    return id;
}

void ConnectionRegistry::remove(std::uint64_t id)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.erase(id);
    }
    m_changed.notify_all();
}

void ConnectionRegistry::touch(std::uint64_t id, std::chrono::milliseconds allowance)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(id);
    if (it != m_entries.end() && !m_stopping)
        it->second.deadline = Clock::now() + allowance;
}

void ConnectionRegistry::stopAll(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopping = true;
    for (auto& e : m_entries) {
        if (!e.second.shut)
            ::shutdown(e.second.fd, SHUT_RDWR);
        e.second.shut = true;
    }
    // Each remove() wakes this wait; if the time runs out first, entries may remain.
    m_changed.wait_for(lock, wait, [this] { return m_entries.empty(); });
}

bool ConnectionRegistry::stopping() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopping;
}

void ConnectionRegistry::watch()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        // Deadlines are checked about every 200 ms, so a shutdown can come that much late.
        m_changed.wait_for(lock, std::chrono::milliseconds(200));
        const Clock::time_point now = Clock::now();
        for (auto& e : m_entries) {
            if (!e.second.shut && e.second.deadline <= now) {
                // The fd is still open: remove() runs before the socket is closed.
                ::shutdown(e.second.fd, SHUT_RDWR);
                e.second.shut = true;
            }
        }
    }
}

} // namespace refservice
