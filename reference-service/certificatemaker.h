// Makes the service's self-signed certificate (cert.pem, key.pem) in the data folder
// at first start; later starts reuse it, so clients can keep trusting the same file.
#ifndef QV_REFSERVICE_CERTIFICATEMAKER_H
#define QV_REFSERVICE_CERTIFICATEMAKER_H

#include <string>

namespace refservice {

class CertificateMaker {
public:
    // Ensures dataDir/cert.pem and dataDir/key.pem exist. The certificate names
    // IP 127.0.0.1 and DNS localhost (and the web host's name when it is one).
    static bool ensure(const std::string& dataDir, const std::string& extraHostName, std::string* error);
};

} // namespace refservice

#endif
