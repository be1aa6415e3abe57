// Accepts connections on 127.0.0.1 only and serves each on a thread of its own
// (ConnectionThreads). Closes the
// listening socket while the refuse_connections_s knob asks for it, so clients get
// a true "connection refused".
#ifndef QV_REFSERVICE_LISTENER_H
#define QV_REFSERVICE_LISTENER_H

#include "connectionthreads.h"
#include "serviceoptions.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <string>

namespace refservice {

class ConnectionRegistry;
class FaultControls;
class ServiceRouter;

class Listener {
public:
    Listener(const ServiceOptions& options, ServiceRouter& router, FaultControls& faults, ConnectionRegistry& registry);
    // Loads the certificate and binds the port.
    bool open(std::string* error);
    // Accepts until stop becomes true.
    void run(const std::atomic<bool>& stop);

private:
    bool bind(std::string* error);

    ServiceOptions m_options;
    ServiceRouter& m_router;
    FaultControls& m_faults;
    ConnectionRegistry& m_registry;
    boost::asio::io_context m_io;
    boost::asio::ssl::context m_tls;
    boost::asio::ip::tcp::acceptor m_acceptor;
    ConnectionThreads m_threads;
};

} // namespace refservice

#endif
