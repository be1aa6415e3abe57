// A scripted peer on a loopback port for the library's tests: it accepts
// connections on its own thread and runs the test's script on each socket.
#ifndef LOOPBACKPEER_H
#define LOOPBACKPEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class LoopbackPeer {
public:
    using Script = std::function<void(int socket)>;

    explicit LoopbackPeer(Script script)
        : m_script(std::move(script))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 16);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }

    ~LoopbackPeer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }

    int port() const { return m_port; }
    int accepted() const { return m_accepted; }

    // A port with nothing listening (bound once, then released).
    static int closedPort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(s);
        return ntohs(addr.sin_port);
    }

    // Reads until the peer closes, the time-out passes or `limit` bytes arrived.
    static std::string readAll(int socket, size_t limit, int timeoutMs)
    {
        std::string data;
        char buf[65536];
        while (data.size() < limit) {
            pollfd p { socket, POLLIN, 0 };
            if (::poll(&p, 1, timeoutMs) <= 0)
                break;
            const ssize_t n = ::recv(socket, buf, std::min(sizeof buf, limit - data.size()), 0);
            if (n <= 0)
                break;
            data.append(buf, static_cast<size_t>(n));
        }
        return data;
    }

    static void sendAll(int socket, const std::string& data)
    {
        size_t off = 0;
        while (off < data.size()) {
            const ssize_t n = ::send(socket, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            off += static_cast<size_t>(n);
        }
    }

    // Makes the close that follows the script a reset instead of an orderly end.
    static void resetOnClose(int socket)
    {
        linger l { 1, 0 };
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p { m_listener, POLLIN, 0 };
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int s = ::accept(m_listener, nullptr, nullptr);
            if (s < 0)
                continue;
            ++m_accepted;
            m_script(s); // the script never closes: the socket is closed here
            ::close(s);
        }
    }

    Script m_script;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_accepted { 0 };
    std::thread m_thread;
};

#endif
