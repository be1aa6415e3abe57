// A plain TCP client for the service tests: writes bytes exactly as given and reads
// the raw answer, so tests can play the daemon's upload exchange byte for byte.
#ifndef QV_TESTS_SERVICE_RAWCLIENT_H
#define QV_TESTS_SERVICE_RAWCLIENT_H

#include <QByteArray>

class RawClient {
public:
    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connectTo(quint16 port, int timeoutMs = 5000);
    // Writes everything; false when the peer refused a write (reset or closed).
    bool write(const QByteArray& bytes);
    // Reads until the peer closes or timeoutMs passes without data.
    QByteArray readAll(int timeoutMs = 10000, bool* closed = nullptr);
    void close();

    // Body of a raw HTTP answer (after the blank line).
    static QByteArray bodyOf(const QByteArray& reply);
    static int statusOf(const QByteArray& reply);

private:
    int m_fd = -1;
};

#endif
