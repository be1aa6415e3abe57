// HTTP requests of the service API library, one libcurl easy handle each.
#ifndef QVAPI_APITRANSFER_H
#define QVAPI_APITRANSFER_H

#include "apitext.h"
#include "quovra_api_results.h"

#include <curl/curl.h>

#include <string>

namespace qvapi {

struct Settings;

// Owns an easy handle and the lists libcurl keeps pointers to.
class EasyHandle {
public:
    EasyHandle();
    ~EasyHandle();
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;

    CURL* curl = nullptr;
    curl_slist* connectTo = nullptr;
    curl_slist* headers = nullptr;
    char errorText[CURL_ERROR_SIZE] = { 0 };
};

// Applies what every request shares: protocols, time-outs, TLS trust, host
// mapping and the proxy rules. A raw connection tunnels through the proxy.
void configureHandle(EasyHandle& handle, const Settings& settings, long timeoutMs, bool rawConnection);

// -2 for failures of the transport (nothing usable came back: resolve, connect,
// time-out, send, receive), -3 for TLS failures and unusable URLs.
int classifyFailure(CURLcode code);

// Result codes of a service request besides the service's own.
enum : int { ResultNoConnection = QVAPI_NO_CONNECTION, ResultBadReply = QVAPI_BAD_REPLY };

// POST {base}/api/lib/<function> with a form body. Returns the reply's
// "result", or -2 / -3; *fields holds the reply's fields.
int callService(const Settings& settings, const char* function, const Form& form, Fields* fields);

// Fetches a URL; returns the final HTTP status or 0 when no answer came.
long fetchUrl(const Settings& settings, const std::string& url, const char* postData, long postLen, long timeoutSeconds,
              std::string* body);

// https -> http when the configuration forbids TLS.
std::string applyPlainOnly(const Settings& settings, const std::string& url);

} // namespace qvapi

#endif
