#include "apitransfer.h"

#include "apiconfig.h"

#include <cstring>
#include <mutex>
#include <pthread.h>
#include <strings.h>

namespace qvapi {

namespace {

// Replies of the library endpoints are a few lines; anything far larger is not
// one of them and is not worth holding.
const size_t kMaxServiceReply = 1 << 20;

struct Sink {
    std::string* data;
    size_t limit;
};

size_t writeToSink(char* ptr, size_t size, size_t count, void* userdata)
{
    Sink* sink = static_cast<Sink*>(userdata);
    const size_t n = size * count;
    if (sink->data->size() + n > sink->limit)
        return 0; // aborts the transfer with CURLE_WRITE_ERROR
    sink->data->append(ptr, n);
    return n;
}

// What the raw connections of the whole process share: resolved names and
// TLS sessions. libcurl takes one lock per kind of data; the share lives as
// long as the process. A raw connection is never handed back for reuse.
class Shares {
public:
    Shares()
        : raw(curl_share_init())
    {
        if (!raw)
            return;
        curl_share_setopt(raw, CURLSHOPT_LOCKFUNC, &Shares::lock);
        curl_share_setopt(raw, CURLSHOPT_UNLOCKFUNC, &Shares::unlock);
        curl_share_setopt(raw, CURLSHOPT_USERDATA, this);
        curl_share_setopt(raw, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(raw, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    CURLSH* raw = nullptr;

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<Shares*>(self)->m_locks[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<Shares*>(self)->m_locks[index(data)].unlock();
    }
    static size_t index(curl_lock_data data)
    {
        return data >= 0 && data < CURL_LOCK_DATA_LAST ? size_t(data) : 0;
    }
    std::mutex m_locks[CURL_LOCK_DATA_LAST];
};

Shares& shares()
{
    static Shares* s = new Shares; // never freed: handles of any thread may still use it at exit
    return *s;
}

// The service requests of one thread keep their connections (and names and
// TLS sessions) for that thread's next request, each call otherwise opening
// its own with its own TLS handshake. libcurl does not support one connection
// cache used by concurrent threads, so every thread has its own; only this
// thread's handles use it, and it goes when the thread ends. It hangs on a
// POSIX thread key rather than a thread_local: this library is loaded at run
// time, and the sanitizers' leak checker cannot walk the thread-local blocks
// of such a library.
void endThreadShare(void* share)
{
    curl_share_cleanup(static_cast<CURLSH*>(share));
}

pthread_key_t threadShareKey()
{
    static const pthread_key_t key = [] {
        pthread_key_t k;
        pthread_key_create(&k, &endThreadShare);
        return k;
    }();
    return key;
}

CURLSH* threadShare()
{
    const pthread_key_t key = threadShareKey();
    if (void* existing = pthread_getspecific(key))
        return static_cast<CURLSH*>(existing);
    CURLSH* share = curl_share_init();
    if (!share)
        return nullptr;
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    pthread_setspecific(key, share);
    return share;
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

} // namespace

EasyHandle::EasyHandle()
    : curl(curl_easy_init())
{
}

EasyHandle::~EasyHandle()
{
    if (curl)
        curl_easy_cleanup(curl);
    curl_slist_free_all(connectTo);
    curl_slist_free_all(headers);
}

std::string applyPlainOnly(const Settings& settings, const std::string& url)
{
    if (settings.plainOnly && startsWithNoCase(url, "https://"))
        return "http://" + url.substr(8);
    return url;
}

void configureHandle(EasyHandle& handle, const Settings& settings, long timeoutMs, bool rawConnection)
{
    CURL* c = handle.curl;
    if (CURLSH* share = rawConnection ? shares().raw : threadShare())
        curl_easy_setopt(c, CURLOPT_SHARE, share);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handle.errorText);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "quovra_api_connect/1.0");
    if (!settings.caInfo.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, settings.caInfo.c_str());
    if (settings.tlsInsecure) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    for (const std::string& entry : settings.connectTo)
        handle.connectTo = curl_slist_append(handle.connectTo, entry.c_str());
    if (handle.connectTo)
        curl_easy_setopt(c, CURLOPT_CONNECT_TO, handle.connectTo);

    // libcurl would read http_proxy and friends by itself; an empty proxy text
    // switches that off. A user proxy never carries loopback or service hosts.
    if (settings.proxyHost.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXY, "");
    } else {
        curl_easy_setopt(c, CURLOPT_PROXY, settings.proxyHost.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(settings.proxyPort));
        curl_easy_setopt(c, CURLOPT_NOPROXY, settings.noProxy.c_str());
        if (settings.proxyAuth) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, settings.proxyUser.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, settings.proxyPassword.c_str());
        }
        if (rawConnection)
            curl_easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, 1L);
    }
    if (!rawConnection) {
        handle.headers = curl_slist_append(handle.headers, "Expect:");
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, handle.headers);
    }
}

int classifyFailure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT: return ResultBadReply;
    default: return ResultNoConnection;
    }
}

int callService(const Settings& settings, const char* function, const Form& form, Fields* fields)
{
    fields->clear();
    EasyHandle handle;
    if (!handle.curl)
        return ResultBadReply;
    configureHandle(handle, settings, settings.defaultTimeout * 1000, false);

    const std::string url = applyPlainOnly(settings, settings.baseUrl()) + "/api/lib/" + function;
    const std::string body = formBody(form);
    std::string reply;
    Sink sink { &reply, kMaxServiceReply };
    curl_easy_setopt(handle.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle.curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(handle.curl, CURLOPT_WRITEFUNCTION, writeToSink);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &sink);

    const CURLcode rc = curl_easy_perform(handle.curl);
    if (rc == CURLE_WRITE_ERROR)
        return ResultBadReply;
    if (rc != CURLE_OK)
        return classifyFailure(rc);
    long status = 0;
    curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        return ResultBadReply;
    *fields = parseFields(reply.data(), reply.size());
    long long result = 0;
    const auto it = fields->find("result");
    if (it == fields->end() || !parseInteger(it->second, &result) || result < -2147483647LL || result > 2147483647LL)
        return ResultBadReply;
    return static_cast<int>(result);
}

long fetchUrl(const Settings& settings, const std::string& url, const char* postData, long postLen, long timeoutSeconds,
              std::string* body)
{
    body->clear();
    EasyHandle handle;
    if (!handle.curl)
        return 0;
    const long seconds = timeoutSeconds > 0 ? timeoutSeconds : settings.defaultTimeout;
    configureHandle(handle, settings, seconds * 1000, false);

    const std::string target = applyPlainOnly(settings, sanitizeUrl(url));
    Sink sink { body, body->max_size() };
    curl_easy_setopt(handle.curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(handle.curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle.curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEFUNCTION, writeToSink);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &sink);
    if (postData) {
        const long len = postLen >= 0 ? postLen : static_cast<long>(std::strlen(postData));
        curl_easy_setopt(handle.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(len));
        curl_easy_setopt(handle.curl, CURLOPT_POSTFIELDS, postData);
    }

    const CURLcode rc = curl_easy_perform(handle.curl);
    long status = 0;
    curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_OK || (rc == CURLE_TOO_MANY_REDIRECTS && status > 0))
        return status;
    body->clear();
    return 0;
}

} // namespace qvapi
