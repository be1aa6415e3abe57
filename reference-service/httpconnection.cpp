/*
 * Serves one accepted socket from its first byte to its close. run picks plain or TLS and gives
 * the stream to templates that work on both, and serve repeats serveOne while the connection is
 * kept. serveOne turns a header into an HttpRequest, asks the router for faults, then either
 * streams the body to a temporary file in serveUpload or gathers it in memory for the router's
 * handle. Answers leave through sendAndLog. Reads and writes block, so allow renews the
 * connection's allowance in the registry as the work moves on.
 */
#include "httpconnection.h"

#include "connectionregistry.h"
#include "formcodec.h"
#include "servicerouter.h"
#include "servicestore.h"

#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <thread>

namespace refservice {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A request body (other than an upload) is small; this bounds what we hold in memory.
const size_t kMaxBody = 4 * 1024 * 1024;
// No idle limit on a request below this: a paused upload trickles 32 bytes a second-half.
const std::chrono::milliseconds kIdle(300000);
// How long a kept connection waits for its next request.
const std::chrono::milliseconds kKeptIdle(5000);

// The lambda takes unsigned char because tolower is undefined for the negative values a plain char
// can give for bytes above 127.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// closeGracefully is compiled for both stream types and picks TLS at run time, so a plain socket
// needs a matching overload, which does nothing.
void shutdownTls(asio::ssl::stream<tcp::socket&>& stream, boost::system::error_code& ec)
{
    stream.shutdown(ec);
}

void shutdownTls(tcp::socket&, boost::system::error_code&)
{
}

} // namespace

HttpConnection::HttpConnection(tcp::socket socket, std::uint64_t registryId, asio::ssl::context& tls,
                               ServiceRouter& router, ConnectionRegistry& registry)
    : m_socket(std::move(socket))
    , m_id(registryId)
    , m_tls(tls)
    , m_router(router)
    , m_registry(registry)
{
}

void HttpConnection::allow(std::chrono::milliseconds allowance)
{
    m_registry.touch(m_id, allowance);
}

// Waits in slices of at most 20 ms so that a stopping service ends the wait early. Slices are not
// trimmed to the end time: 50 ms takes three slices, about 60 ms.
void HttpConnection::pause(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && !m_registry.stopping())
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20)));
}

void HttpConnection::run()
{
    try {
        allow(std::chrono::seconds(120));
        unsigned char first = 0;
        boost::system::error_code ec;
        // Peeking leaves the byte in the socket, so the TLS handshake or the HTTP parser still
        // reads it as its first.
        const size_t n = m_socket.receive(asio::buffer(&first, 1), tcp::socket::message_peek, ec);
        if (!ec && n == 1) {
            if (first == 0x16) {
                asio::ssl::stream<tcp::socket&> stream(m_socket, m_tls);
                allow(std::chrono::seconds(30));
                stream.handshake(asio::ssl::stream_base::server, ec);
                if (!ec)
                    serve(stream, true);
            } else {
                serve(m_socket, false);
            }
        }
    } catch (const std::exception&) {
    }
    // Reached after errors and exceptions too. The entry goes before the close because the
    // listener registered the raw descriptor, whose number the system may give to another
    // connection once it is closed.
    m_registry.remove(m_id);
    boost::system::error_code ignored;
    m_socket.close(ignored);
}

template <class Stream> void HttpConnection::serve(Stream& stream, bool tls)
{
    // Shared by the requests of the connection: a read may fetch bytes beyond the current request,
    // and the next one has to start with them.
    beast::flat_buffer buffer;
    for (bool first = true; serveOne(stream, buffer, tls, first); first = false) { }
}

// One request; true when the connection stays open for the next one.
template <class Stream> bool HttpConnection::serveOne(Stream& stream, beast::flat_buffer& buffer, bool tls, bool first)
{
    // buffer_body delivers the body piece by piece into memory set before each read, so an upload
    // need not fit in memory.
    http::request_parser<http::buffer_body> parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::system::error_code ec;
    allow(first ? kIdle : kKeptIdle);
    http::read_header(stream, buffer, parser, ec);
    if (ec)
        return false;

    HttpRequest request;
    const auto& head = parser.get();
    request.method = std::string(head.method_string());
    const std::string target(head.target());
    const size_t q = target.find('?');
    // Without a "?" q is npos and substr takes the whole target. A "+" in a path stays:
    // "/a+b%20c?x=1" gives path "/a+b c" and query "x=1".
    request.path = FormCodec::decode(target.substr(0, q), false);
    request.query = q == std::string::npos ? std::string() : target.substr(q + 1);
    for (const auto& field : head)
        request.headers[lower(std::string(field.name_string()))] = std::string(field.value());
    if (parser.content_length())
        request.contentLength = static_cast<long long>(*parser.content_length());
    request.tls = tls;
    boost::system::error_code peerEc;
    const auto peer = m_socket.remote_endpoint(peerEc);
    request.loopbackPeer = !peerEc && peer.address().is_loopback();

    const ServiceRouter::Faults faults = m_router.faultsFor(request);
    // Decided before the body is read, so the client can be cut off while still sending. Status 0
    // in the log stands for a request without an answer.
    if (faults.drop) {
        m_router.logRequest(request, 0);
        closeAbruptly();
        return false;
    }

    // A client that waits for permission to send its body gets it at once.
    if (lower(request.header("expect")) == "100-continue") {
        // Has to go out before the first body read, or both sides could wait for each other. The
        // size leaves out the literal's terminating zero.
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::write(stream, asio::buffer(kContinue, sizeof kContinue - 1), ec);
        if (ec)
            return false;
    }

    if (ServiceRouter::isUpload(request)) {
        serveUpload(stream, buffer, parser, request, faults);
        return false;
    }

    char chunk[65536];
    bool tooLarge = false;
    while (!parser.is_done()) {
        parser.get().body().data = chunk;
        parser.get().body().size = sizeof chunk;
        http::read(stream, buffer, parser, ec);
        // need_buffer only says that the chunk is full; the loop goes on with an empty one.
        if (ec == http::error::need_buffer)
            ec = {};
        // size now holds the unused room: 60000 left of 65536 means 5536 bytes arrived.
        const size_t got = sizeof chunk - parser.get().body().size;
        if (request.body.size() + got > kMaxBody) {
            tooLarge = true;
            break;
        }
        request.body.append(chunk, got);
        allow(kIdle);
        if (ec)
            break;
    }
    if (ec && !tooLarge) {
        m_router.logRequest(request, 0);
        return false;
    }

    HttpResponse response;
    // Order matters: an oversized body is refused first, and a fault status answers in place of
    // the router, whose handle then does not run.
    if (tooLarge) {
        response.status = 413;
        response.body = "request too large\n";
    } else if (faults.status != 0) {
        response.status = faults.status;
        response.body = "status " + std::to_string(faults.status) + "\n";
    } else {
        response = m_router.handle(request);
    }
    if (faults.delayMs > 0)
        pause(faults.delayMs);
    if (response.drop) {
        m_router.logRequest(request, 0);
        closeAbruptly();
        return false;
    }
    // Like any HTTP/1.1 service, the library's calls keep their connection
    // unless the client asks otherwise. Everything else (uploads, downloads,
    // the raw clients that read to the end of the stream, faults) closes.
    const bool keep = !tooLarge && faults.status == 0 && faults.delayMs <= 0 && parser.get().keep_alive()
        && request.method == "POST" && request.path.rfind("/api/lib/", 0) == 0 && !m_registry.stopping();
    const bool sent = sendAndLog(stream, request, response, keep);
    if (sent && keep)
        return true;
    if (sent)
        closeGracefully(stream, tls);
    return false;
}

// Streams the body to a temporary file while hashing it, then passes the file to the router's
// finishUpload. The other outcomes below unlink it. The caller ends the connection afterwards in
// every case.
template <class Stream, class Parser, class Buffer>
void HttpConnection::serveUpload(Stream& stream, Buffer& buffer, Parser& parser, HttpRequest& request,
                                 const ServiceRouter::Faults& faults)
{
    const ServiceRouter::Upload upload = m_router.beginUpload(request);
    const std::string tmpPath = m_router.store().tmpDir() + "/upload-" + ServiceStore::randomKey(16);
    // O_EXCL with a random name means an existing file is never written into; mode 0600 denies
    // other users access.
    const int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr);

    long long received = 0;
    // A file that cannot be opened or written does not stop the reading: the body is taken to its
    // end so that the client can get the 500 answer.
    bool writeFailed = fd < 0;
    bool dropped = false;
    boost::system::error_code ec;
    std::vector<char> chunk(65536);
    while (!parser.is_done()) {
        size_t room = chunk.size();
        // With noReply the body is read to its end and only the answer is withheld, so the byte
        // limit does not apply.
        if (upload.drop.active && !upload.drop.noReply) {
            const long long left = upload.drop.afterBytes - received;
            if (left <= 0) {
                dropped = true;
                break;
            }
            // Caps the read so that it cannot pass the limit: with afterBytes 100000 and a first
            // read of 65536 bytes, the second takes at most 34464.
            room = static_cast<size_t>(std::min<long long>(left, static_cast<long long>(room)));
        }
        parser.get().body().data = chunk.data();
        parser.get().body().size = room;
        http::read(stream, buffer, parser, ec);
        if (ec == http::error::need_buffer)
            ec = {};
        const size_t got = room - parser.get().body().size;
        if (got > 0) {
            EVP_DigestUpdate(sha.get(), chunk.data(), got);
            if (!writeFailed) {
                size_t off = 0;
                while (off < got) {
                    const ssize_t w = ::write(fd, chunk.data() + off, got - off);
                    if (w <= 0) {
                        writeFailed = true;
                        break;
                    }
                    off += static_cast<size_t>(w);
                }
            }
            received += static_cast<long long>(got);
        }
        allow(kIdle);
        if (ec)
            break;
    }
    if (fd >= 0)
        ::close(fd);
    // A body that ends right at the limit leaves the loop through is_done before left is checked:
    // 1000 bytes with afterBytes 1000 still counts as dropped.
    if (!dropped && upload.drop.active && !upload.drop.noReply && parser.is_done()
        && received >= upload.drop.afterBytes)
        dropped = true;

    if (dropped || ec || (upload.drop.active && upload.drop.noReply)) {
        // Dropped on purpose, or the client went away before the announced length:
        // the partial content is discarded and nothing is answered.
        ::unlink(tmpPath.c_str());
        m_router.logRequest(request, 0);
        if (upload.drop.active && upload.drop.noReply && !ec)
            closeGracefully(stream, request.tls);
        else
            closeAbruptly();
        return;
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_DigestFinal_ex(sha.get(), digest, &digestLength);
    HttpResponse response;
    if (faults.status != 0) {
        ::unlink(tmpPath.c_str());
        response.status = faults.status;
        response.body = "status " + std::to_string(faults.status) + "\n";
    } else if (writeFailed) {
        ::unlink(tmpPath.c_str());
        response.status = 500;
        response.body = "cannot store the upload\n";
    } else {
        response = m_router.finishUpload(upload, received, FormCodec::toHex(digest, digestLength), tmpPath);
    }
    if (faults.delayMs > 0)
        pause(faults.delayMs);
    const bool sent = sendAndLog(stream, request, response, false);
    if (sent)
        closeGracefully(stream, request.tls);
}

// A client that has its answer and then asks for the request log finds the
// request there: the log control waits for answers on their way.
template <class Stream>
bool HttpConnection::sendAndLog(Stream& stream, const HttpRequest& request, const HttpResponse& response,
                                bool keepAlive)
{
    m_router.answerStarts();
    const bool sent = send(stream, response, keepAlive);
    m_router.logRequest(request, sent ? response.status : 0);
    m_router.answerLogged();
    return sent;
}

template <class Stream> bool HttpConnection::send(Stream& stream, const HttpResponse& r, bool keepAlive)
{
    http::response<http::string_body> res;
    res.version(11);
    res.result(static_cast<unsigned>(r.status));
    res.set(http::field::server, "Quovra reference service");
    res.set(http::field::content_type, r.contentType);
    for (const auto& h : r.headers)
        res.set(h.first, h.second);
    res.body() = r.body;
    res.keep_alive(keepAlive);
    // Derives Content-Length from the body, so it has to come after the body is assigned.
    res.prepare_payload();
    boost::system::error_code ec;
    allow(std::chrono::seconds(60));
    http::write(stream, res, ec);
    return !ec;
}

template <class Stream> void HttpConnection::closeGracefully(Stream& stream, bool tls)
{
    boost::system::error_code ec;
    allow(std::chrono::seconds(3));
    if (tls) {
        // Sends close_notify, so the client reads a clean end of stream.
        shutdownTls(stream, ec);
        return;
    }
    // Half-close, then let the client close first: closing with unread bytes would
    // reset the connection and could discard the answer on the client's side.
    m_socket.shutdown(tcp::socket::shutdown_send, ec);
    char sink[4096];
    // Asio reports the end of the stream as an error, so the client's close ends the loop, and a
    // failed half-close skips it.
    while (!ec)
        m_socket.read_some(asio::buffer(sink), ec);
}

// Ends both directions without close_notify, so a TLS client sees a truncated stream. The
// descriptor itself stays open until run closes it.
void HttpConnection::closeAbruptly()
{
    boost::system::error_code ec;
    m_socket.shutdown(tcp::socket::shutdown_both, ec);
}

} // namespace refservice
