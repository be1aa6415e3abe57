/*
 * Builds the library's settings once per process and hands out copies of them. On first use
 * ensureInitialised() initialises libcurl, reads a configuration file beside the library, and lets
 * buildSettings() merge it with environment variables and defaults. The result lives in
 * g_settings, guarded by g_mutex; the setters change it there, and snapshot() returns a copy that
 * later changes don't touch.
 */
#include "apiconfig.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace qvapi {

namespace {

// Guards g_settings. It is not recursive and ensureInitialised() takes it too, so call that first
// and lock afterwards; the other order would deadlock on first use.
std::mutex g_mutex;
std::once_flag g_once;
Settings g_settings;

std::string trim(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// Ignores case; any other text, the empty string included, counts as false.
bool truthy(const std::string& value)
{
    std::string v = value;
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
    return v == "1" || v == "true" || v == "yes" || v == "on";
}

// Splits at commas and white space and drops empty items: "a, b,,c" gives a, b and c.
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    std::string current;
    for (char c : text) {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (!current.empty())
                items.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        items.push_back(current);
    return items;
}

void addUnique(std::vector<std::string>& list, const std::string& item)
{
    if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

std::string stripSlash(std::string url)
{
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

// Does nothing when called; its address tells dladdr which loaded object this code belongs to.
void anchor()
{
}

} // namespace

const std::string& Settings::baseUrl() const
{
    // Modes 1 and 2 fall back to base[0] when their own address is not configured.
    if (mode >= 1 && mode <= 2 && !base[mode].empty())
        return base[mode];
    return base[0];
}

ConfigValues parseConfigText(const std::string& text)
{
    ConfigValues values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';')
            continue;
        // Splits at the first equals sign, so "a = b=c" gives the key a and the value "b=c". A #
        // later in the line stays part of the value.
        const size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        values.pairs.emplace_back(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));
    }
    return values;
}

// Gives the host in lower case without the brackets of an IPv6 literal, so [::1] becomes ::1. Text
// that libcurl can't parse gives an empty string, which addUnique() drops.
std::string hostOf(const std::string& url)
{
    std::string host;
    CURLU* u = curl_url();
    if (!u)
        return host;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* h = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) {
            host = h;
            curl_free(h);
        }
    }
    curl_url_cleanup(u);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return host;
}

Settings buildSettings(const ConfigValues& file, const std::string& libraryDir)
{
    // Later entries win: the file in order, then the environment.
    std::vector<std::pair<std::string, std::string>> pairs = file.pairs;
    static const struct {
        const char* env;
        const char* key;
    } envKeys[] = {
        { "QVAPI_BASE", "base" },
        { "QVAPI_BASE_DEV", "base_dev" },
        { "QVAPI_BASE_DEVTEST", "base_devtest" },
        { "QVAPI_CONNECT_TO", "connect_to" },
        { "QVAPI_CAINFO", "cainfo" },
        { "QVAPI_TLS_INSECURE", "tls_insecure" },
        { "QVAPI_PLAIN_ONLY", "plain_only" },
        { "QVAPI_DEFAULT_TIMEOUT", "default_timeout" },
        { "QVAPI_NO_PROXY", "no_proxy" },
        { "QVAPI_TRACE", "trace" },
    };
    for (const auto& e : envKeys) {
        // A variable that is set but empty still counts: an empty QVAPI_BASE overrides the file's
        // base and ends at the default below.
        if (const char* v = std::getenv(e.env))
            pairs.emplace_back(e.key, v);
    }

    Settings s;
    s.base[0] = "http://127.0.0.1:18080";
    std::string extraNoProxy;
    for (const auto& [key, value] : pairs) {
        if (key == "base")
            s.base[0] = stripSlash(value);
        else if (key == "base_dev")
            s.base[1] = stripSlash(value);
        else if (key == "base_devtest")
            s.base[2] = stripSlash(value);
        else if (key == "connect_to")
            s.connectTo = splitList(value);
        else if (key == "cainfo")
            s.caInfo = value;
        else if (key == "tls_insecure")
            s.tlsInsecure = truthy(value);
        else if (key == "plain_only")
            s.plainOnly = truthy(value);
        else if (key == "default_timeout") {
            // Text without a leading number gives 0 and so 60; "90s" gives 90 and "7200" is cut to
            // 3600.
            const long t = std::strtol(value.c_str(), nullptr, 10);
            // Never unbounded: a call on the daemon's main thread stops all of its IPC.
            s.defaultTimeout = t > 0 ? std::min(t, 3600L) : 60;
        } else if (key == "no_proxy")
            extraNoProxy = value;
        else if (key == "trace")
            s.tracePath = value;
    }
    if (s.base[0].empty())
        s.base[0] = "http://127.0.0.1:18080";
    // A relative path is taken from the library's folder, not from the working directory of the
    // program that loaded it.
    if (!s.caInfo.empty() && s.caInfo[0] != '/' && !libraryDir.empty())
        s.caInfo = libraryDir + "/" + s.caInfo;

    // Loopback and the service's own hosts never go through a proxy, whatever
    // the configuration adds.
    std::vector<std::string> noProxy = { "localhost", "127.0.0.1", "::1" };
    for (const std::string& b : s.base)
        if (!b.empty())
            addUnique(noProxy, hostOf(b));
    for (const std::string& entry : s.connectTo) {
        // The host is what stands before the first colon: "api:443:test:8443" gives api. Without a
        // colon, find() returns npos and substr() keeps the whole entry.
        const size_t colon = entry.find(':');
        addUnique(noProxy, entry.substr(0, colon));
    }
    for (const std::string& item : splitList(extraNoProxy))
        addUnique(noProxy, item);
    for (const std::string& item : noProxy) {
        if (!s.noProxy.empty())
            s.noProxy += ',';
        s.noProxy += item;
    }
    return s;
}

// Returns the folder of the loaded object, "." when its path has no slash, or an empty string when
// dladdr can't tell; the caller then reads no file.
std::string libraryDirectory()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&anchor), &info) == 0 || !info.dli_fname)
        return std::string();
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string(".");
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void ensureInitialised()
{
    // File and environment are read in this one run, so later changes to them have no effect. A
    // file that can't be opened leaves the text empty, and the environment and defaults still
    // apply.
    std::call_once(g_once, [] {
        curl_global_init(CURL_GLOBAL_ALL);
        const std::string dir = libraryDirectory();
        std::string text;
        if (!dir.empty()) {
            std::ifstream in(dir + "/quovra_api_connect.conf");
            if (in) {
                std::ostringstream buffer;
                buffer << in.rdbuf();
                text = buffer.str();
            }
        }
        Settings built = buildSettings(parseConfigText(text), dir);
        std::lock_guard<std::mutex> lock(g_mutex);
        g_settings = std::move(built);
    });
}

Settings snapshot()
{
    ensureInitialised();
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_settings;
}

bool setMode(int mode)
{
    ensureInitialised();
    // An unknown mode leaves the current one in place, which keeps mode a valid index into base.
    if (mode < 0 || mode > 2)
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings.mode = mode;
    return true;
}

void setProxy(const char* host, int port, const char* user, const char* password)
{
    ensureInitialised();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings.proxyHost = host ? host : "";
    // A port of zero or less becomes 80.
    g_settings.proxyPort = port > 0 ? port : 80;
    // A null user means no authentication, while an empty user name still turns it on.
    g_settings.proxyAuth = user != nullptr;
    g_settings.proxyUser = user ? user : "";
    g_settings.proxyPassword = password ? password : "";
}

void clearProxy()
{
    ensureInitialised();
    std::lock_guard<std::mutex> lock(g_mutex);
    // proxyPort keeps its old value, which setProxy() overwrites on its next call.
    g_settings.proxyHost.clear();
    g_settings.proxyAuth = false;
    g_settings.proxyUser.clear();
    g_settings.proxyPassword.clear();
}

} // namespace qvapi
