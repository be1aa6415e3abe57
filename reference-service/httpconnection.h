// One client connection: detects TLS from the first byte (a ClientHello starts with
// 0x16) so that one port serves http:// and https://, reads a request and answers
// it with Content-Length. A service call of the library keeps the connection for
// the next one (HTTP/1.1 keep-alive, a few seconds idle); every other request is
// answered with "Connection: close" and the connection ends. Runs blocking on its own
// thread, so a stalled upload never holds up anyone else.
#ifndef QV_REFSERVICE_HTTPCONNECTION_H
#define QV_REFSERVICE_HTTPCONNECTION_H

#include "httpmessage.h"
#include "servicerouter.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <cstdint>

namespace refservice {

class ConnectionRegistry;

class HttpConnection {
public:
    HttpConnection(boost::asio::ip::tcp::socket socket, std::uint64_t registryId, boost::asio::ssl::context& tls,
                   ServiceRouter& router, ConnectionRegistry& registry);
    void run();

private:
    template <class Stream> void serve(Stream& stream, bool tls);
    template <class Stream> bool serveOne(Stream& stream, boost::beast::flat_buffer& buffer, bool tls, bool first);
    template <class Stream, class Parser, class Buffer>
    void serveUpload(Stream& stream, Buffer& buffer, Parser& parser, HttpRequest& request,
                     const ServiceRouter::Faults& faults);
    template <class Stream> bool send(Stream& stream, const HttpResponse& response, bool keepAlive = false);
    template <class Stream>
    bool sendAndLog(Stream& stream, const HttpRequest& request, const HttpResponse& response, bool keepAlive);
    template <class Stream> void closeGracefully(Stream& stream, bool tls);
    void closeAbruptly();
    void allow(std::chrono::milliseconds allowance);
    void pause(int ms);

    boost::asio::ip::tcp::socket m_socket;
    std::uint64_t m_id;
    boost::asio::ssl::context& m_tls;
    ServiceRouter& m_router;
    ConnectionRegistry& m_registry;
};

} // namespace refservice

#endif
