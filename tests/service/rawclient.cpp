/*
 * Keeps one blocking IPv4 loopback socket in m_fd, which a successful connectTo must open before
 * write and readAll can use it. The static helpers then split the collected reply text without
 * touching the socket.
 */
#include "rawclient.h"

#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RawClient::~RawClient()
{
    close();
}

bool RawClient::connectTo(quint16 port, int timeoutMs)
{
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 µs. On Linux
    // this send timeout bounds connect as well, so it must be set first.
    timeval tv { timeoutMs / 1000, (timeoutMs % 1000) * 1000 };
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close();
        return false;
    }
    return true;
}

bool RawClient::write(const QByteArray& bytes)
{
    qsizetype off = 0;
    while (off < bytes.size()) {
        // send may take only part of the bytes, so off marks where to resume. MSG_NOSIGNAL turns a
        // closed peer into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(m_fd, bytes.constData() + off, static_cast<size_t>(bytes.size() - off), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += n;
    }
    return true;
}

QByteArray RawClient::readAll(int timeoutMs, bool* closed)
{
    QByteArray out;
    if (closed)
        *closed = false;
    char buf[16384];
    for (;;) {
        pollfd p { m_fd, POLLIN, 0 };
        // The timeout restarts for each chunk, so it limits silence, not the total time.
        if (::poll(&p, 1, timeoutMs) <= 0)
            break;
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed)
                *closed = true;
            break;
        }
        out.append(buf, n);
    }
    return out;
}

void RawClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Makes a repeated close harmless.
    m_fd = -1;
}

QByteArray RawClient::bodyOf(const QByteArray& reply)
{
    const qsizetype end = reply.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : reply.mid(end + 4);
}

int RawClient::statusOf(const QByteArray& reply)
{
    // "HTTP/1.1 200 OK" yields 200; without a line end the result is 0.
    const QList<QByteArray> parts = reply.left(reply.indexOf("\r\n")).split(' ');
    return parts.size() >= 2 ? parts.at(1).toInt() : 0;
}
