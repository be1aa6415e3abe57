/*
 * Accepts loopback connections and starts a thread for each. open comes first, as it loads the
 * certificate and key that the TLS handshakes use and then binds the port. run loops until stop is
 * set, closing and reopening the listening socket as the fault controls ask. An accepted socket is
 * registered, wrapped in an HttpConnection and handed to m_threads.
 */
#include "listener.h"

#include "connectionregistry.h"
#include "connectionthreads.h"
#include "faultcontrols.h"
#include "httpconnection.h"
#include "servicerouter.h"

#include <poll.h>

#include <chrono>
#include <memory>
#include <thread>

namespace refservice {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Listener::Listener(const ServiceOptions& options, ServiceRouter& router, FaultControls& faults,
                   ConnectionRegistry& registry)
    : m_options(options)
    , m_router(router)
    , m_faults(faults)
    , m_registry(registry)
    , m_tls(asio::ssl::context::tls_server)
    , m_acceptor(m_io)
{
}

bool Listener::open(std::string* error)
{
    boost::system::error_code ec;
    m_tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                          | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1
                          | asio::ssl::context::no_tlsv1_1,
                      ec);
    m_tls.use_certificate_chain_file(m_options.dataDir + "/cert.pem", ec);
    if (!ec)
        m_tls.use_private_key_file(m_options.dataDir + "/key.pem", asio::ssl::context::pem, ec);
    if (ec) {
        if (error)
            *error = "cannot load the certificate: " + ec.message();
        return false;
    }
    return bind(error);
}

bool Listener::bind(std::string* error)
{
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(m_options.port));
    m_acceptor.open(endpoint.protocol(), ec);
    // Lets the port be bound again while connections from before the close linger, as after a
    // refusal period.
    if (!ec)
        m_acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        m_acceptor.bind(endpoint, ec);
    if (!ec)
        m_acceptor.listen(128, ec);
    if (ec) {
        // Leaves the acceptor closed, so that is_open is false and run tries again.
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        if (error)
            *error = "cannot listen on 127.0.0.1:" + std::to_string(m_options.port) + ": " + ec.message();
        return false;
    }
    return true;
}

void Listener::run(const std::atomic<bool>& stop)
{
    while (!stop.load()) {
        if (std::chrono::steady_clock::now() < m_faults.refuseUntil()) {
            if (m_acceptor.is_open()) {
                boost::system::error_code ignored;
                m_acceptor.close(ignored);
            }
            // Reported only once the listening socket is closed.
            m_faults.refusalInForce();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (!m_acceptor.is_open() && !bind(nullptr)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        pollfd pfd { m_acceptor.native_handle(), POLLIN, 0 };
        // The 100 ms limit brings the loop back to stop and the refusal time even when nobody
        // connects; accept alone would block.
        if (::poll(&pfd, 1, 100) <= 0)
            continue;
        tcp::socket socket(m_io);
        boost::system::error_code ec;
        m_acceptor.accept(socket, ec);
        if (ec)
            continue;
        // Taken before the move, which leaves socket without its descriptor.
        const std::uint64_t id = m_registry.add(socket.native_handle());
        auto connection = std::make_shared<HttpConnection>(std::move(socket), id, m_tls, m_router, m_registry);
        // The lambda's shared pointer keeps the connection alive until its run returns.
        m_threads.run([connection] { connection->run(); });
    }
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
}

} // namespace refservice
