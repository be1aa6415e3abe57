// The service's view of one HTTP exchange, independent of the transport.
#ifndef QV_REFSERVICE_HTTPMESSAGE_H
#define QV_REFSERVICE_HTTPMESSAGE_H

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace refservice {

struct HttpRequest {
    std::string method;
    std::string path; // percent-decoded
    std::string query; // raw text after "?"
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
    bool tls = false;
    bool loopbackPeer = false;
    long long contentLength = -1;

    std::string header(const std::string& name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool drop = false; // close the connection without any answer
};

} // namespace refservice

#endif
