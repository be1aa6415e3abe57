// Command-line settings of the reference service.
#ifndef QV_REFSERVICE_SERVICEOPTIONS_H
#define QV_REFSERVICE_SERVICEOPTIONS_H

#include <string>

namespace refservice {

struct ServiceOptions {
    int port = 0; // required
    std::string dataDir;
    bool testMode = false;
    std::string webHost; // host[:port] used in share and view links; default 127.0.0.1:<port>
    std::string appKey; // when set, log-ins need it together with application id "10"
    int chunk = 100; // folders per listing chunk
};

} // namespace refservice

#endif
