// The raw connections of send_file_*: libcurl opens them (TLS, host mapping,
// proxy tunnel, connect time-out) and the caller speaks HTTP over them itself.
#ifndef QUOVRA_API_BUILDING
#define QUOVRA_API_BUILDING
#endif
#include "quovra_api_connect.h"

#include "apiconfig.h"
#include "apitrace.h"
#include "apitransfer.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

// One open connection, held by the caller from send_file_new until send_file_delete. The socket
// belongs to libcurl and is kept here only so that waitFor can poll it; bytes must go through
// curl_easy_send and curl_easy_recv, or TLS would be bypassed. timeoutMs bounds the connect and
// then, counted afresh, a single write or read call.
struct qv_conn {
    qvapi::EasyHandle handle;
    curl_socket_t socket = CURL_SOCKET_BAD;
    int timeoutMs = 30000;
    qvapi::Settings settings;
};

namespace {

enum : int {
    RawClosed = QVAPI_FAILED, // the peer closed the connection
    RawLost = QVAPI_CONNECTION_LOST, // reset, broken pipe, network or host unreachable
    RawFailed = QVAPI_CONNECTION_BROKEN, // time-out of a write, or any other failure
};

using Clock = std::chrono::steady_clock;

// Waits for the socket until the deadline; 1 ready, 0 time-out, -1 failure.
int waitFor(const qv_conn* conn, short events, Clock::time_point deadline)
{
    pollfd p { conn->socket, events, 0 };
    for (;;) {
        // The remainder is worked out again on every pass, so a signal that interrupts poll does
        // not lengthen the wait. Fractions are cut off: with 0.6 ms left the value is 0 and counts
        // as a time-out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return 0;
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r > 0)
            return 1; // ready, or an error that the next call reports
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

// Splits a URL with libcurl's own parser. *port becomes 0 when the URL names none, which leaves
// the choice of default to the caller; on failure the outputs stay untouched.
bool parseTarget(const std::string& url, std::string* scheme, std::string* host, long* port)
{
    CURLU* u = curl_url();
    if (!u)
        return false;
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char *s = nullptr, *h = nullptr, *p = nullptr;
    if (ok)
        ok = curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK
            && curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK;
    if (ok) {
        *scheme = s;
        *host = h;
        *port = 0;
        if (curl_url_get(u, CURLUPART_PORT, &p, 0) == CURLUE_OK && p)
            *port = std::strtol(p, nullptr, 10);
    }
    // Reached on success and failure alike; curl_free accepts the parts that are still null.
    curl_free(s);
    curl_free(h);
    curl_free(p);
    curl_url_cleanup(u);
    return ok;
}

} // namespace

extern "C" {

QVAPI_EXPORT int send_file_new(qv_conn** out_conn, const char* url, int ssl, int timeout_ms)
{
    if (out_conn)
        *out_conn = nullptr;
    const qvapi::Settings settings = qvapi::snapshot();
    int result = 0;
    std::string scheme, host;
    long port = 0;
    if (!out_conn || !url || !parseTarget(qvapi::sanitizeUrl(url), &scheme, &host, &port)
        || (scheme != "http" && scheme != "https")) {
        result = qvapi::ResultBadReply;
    } else {
        bool tls = ssl != 0 || scheme == "https";
        if (settings.plainOnly)
            tls = false;
        // Plain-only speaks https URLs as http ones, default port included.
        if (port <= 0)
            port = scheme == "https" && !settings.plainOnly ? 443 : 80;
        auto* conn = new qv_conn;
        conn->settings = settings;
        // A timeout_ms of 0 or less falls back to the default from the settings, turned from
        // seconds into milliseconds: 30 gives 30000.
        conn->timeoutMs = timeout_ms > 0 ? timeout_ms : static_cast<int>(settings.defaultTimeout * 1000);
        if (!conn->handle.curl) {
            result = qvapi::ResultBadReply;
        } else {
            qvapi::configureHandle(conn->handle, settings, conn->timeoutMs, true);
            const std::string target
                = std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port) + "/";
            curl_easy_setopt(conn->handle.curl, CURLOPT_URL, target.c_str());
            // With this option perform stops once the connection stands, including any TLS
            // handshake, and sends no request. The handle has to live on afterwards because it
            // owns the connection.
            curl_easy_setopt(conn->handle.curl, CURLOPT_CONNECT_ONLY, 1L);
            const CURLcode rc = curl_easy_perform(conn->handle.curl);
            if (rc != CURLE_OK) {
                result = qvapi::classifyFailure(rc);
            } else if (curl_easy_getinfo(conn->handle.curl, CURLINFO_ACTIVESOCKET, &conn->socket) != CURLE_OK
                       || conn->socket == CURL_SOCKET_BAD) {
                result = qvapi::ResultNoConnection;
            }
        }
        if (result == 0)
            *out_conn = conn;
        else
            delete conn;
    }
    // The URL's query carries the session token: only where it connects is traced.
    qvapi::trace(settings,
                 "send_file_new(" + scheme + "://" + host + ":" + std::to_string(port) + ", ssl=" + std::to_string(ssl)
                     + ", timeout_ms=" + std::to_string(timeout_ms) + ") -> " + std::to_string(result));
    return result;
}

// Returns the count of bytes that went out, which can be less than len: the caller has to call
// again with the rest.
QVAPI_EXPORT int send_file_write(qv_conn* conn, const char* data, int len)
{
    if (!conn || (!data && len > 0) || len < 0)
        return RawFailed;
    if (len == 0)
        return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(conn->timeoutMs);
    for (;;) {
        size_t sent = 0;
        const CURLcode rc = curl_easy_send(conn->handle.curl, data, static_cast<size_t>(len), &sent);
        if (rc == CURLE_OK && sent > 0)
            return static_cast<int>(sent);
        if (rc == CURLE_AGAIN || rc == CURLE_OK) {
            // Never 0: the caller would spin. Block until a byte goes out.
            if (waitFor(conn, POLLOUT, deadline) == 1)
                continue;
            return RawFailed;
        }
        if (rc == CURLE_SEND_ERROR)
            return RawLost;
        return RawFailed;
    }
}

QVAPI_EXPORT int send_file_read(qv_conn* conn, char* buf, int maxlen)
{
    if (!conn || !buf || maxlen <= 0)
        return RawFailed;
    const auto deadline = Clock::now() + std::chrono::milliseconds(conn->timeoutMs);
    for (;;) {
        size_t got = 0;
        // Reading comes before waiting because TLS may already hold decrypted bytes that poll on
        // the socket would not show. A ready socket may also bring just part of a TLS record,
        // hence the loop under one deadline.
        const CURLcode rc = curl_easy_recv(conn->handle.curl, buf, static_cast<size_t>(maxlen), &got);
        // An OK read of zero bytes means the peer closed, so it becomes -1 and stays distinct from
        // the 0 of a time-out.
        if (rc == CURLE_OK)
            return got > 0 ? static_cast<int>(got) : RawClosed;
        if (rc == CURLE_AGAIN) {
            // 0 tells the caller that the time-out passed without data.
            const int w = waitFor(conn, POLLIN, deadline);
            if (w == 1)
                continue;
            return w == 0 ? 0 : RawFailed;
        }
        if (rc == CURLE_RECV_ERROR)
            return RawLost;
        return RawFailed;
    }
}

// Takes the address of the caller's pointer and clears it, so a second call finds null and does
// nothing.
QVAPI_EXPORT int send_file_delete(qv_conn** conn)
{
    if (!conn || !*conn)
        return 0;
    delete *conn;
    *conn = nullptr;
    return 0;
}

} // extern "C"
