// Configuration and process-wide state of the service API library.
//
// Read once, at the first call: the file quovra_api_connect.conf beside the
// library, then the QVAPI_* environment variables on top. Mode and proxy change
// at run time; every call works on its own copy taken under the mutex.
#ifndef QVAPI_APICONFIG_H
#define QVAPI_APICONFIG_H

#include <string>
#include <vector>

namespace qvapi {

struct Settings {
    std::string base[3]; // live, dev, devtest
    std::vector<std::string> connectTo; // libcurl CONNECT_TO entries
    std::string caInfo;
    bool tlsInsecure = false;
    bool plainOnly = false;
    long defaultTimeout = 60; // seconds; also the bound of every service request
    std::string noProxy; // complete list handed to libcurl
    std::string tracePath;

    int mode = 0;
    std::string proxyHost; // empty: direct
    int proxyPort = 80;
    bool proxyAuth = false;
    std::string proxyUser;
    std::string proxyPassword;

    const std::string& baseUrl() const;
};

// Values as the file and the environment give them, before defaults are
// completed; separate so that tests can check the parser.
struct ConfigValues {
    std::vector<std::pair<std::string, std::string>> pairs;
};

// Parses key=value lines ('#' starts a comment line).
ConfigValues parseConfigText(const std::string& text);
// Builds the settings from the file's values and the environment.
Settings buildSettings(const ConfigValues& file, const std::string& libraryDir);

void ensureInitialised();
Settings snapshot();
bool setMode(int mode);
void setProxy(const char* host, int port, const char* user, const char* password);
void clearProxy();

// Directory of the loaded library, found with dladdr; empty when unknown.
std::string libraryDirectory();
// Host part of a URL, lower-cased; empty when the URL does not parse.
std::string hostOf(const std::string& url);

} // namespace qvapi

#endif
