/*
 * Creates a P-256 key and a certificate signed with that same key, and stores both as PEM files.
 * CertificateMaker::ensure returns at once when both files are there; otherwise it builds the
 * certificate in memory, signs it as the last step and only then writes to disk. The helpers
 * return plain true or false, and ensure turns a failure into a message if the caller passed an
 * error string.
 */
#include "certificatemaker.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace refservice {

namespace {

bool fileExists(const std::string& path)
{
    // An empty file counts as missing, so a zero-length leftover leads to a new pair.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

bool addExtension(X509* cert, int nid, const std::string& value)
{
    // The certificate is passed as both issuer and subject because it signs itself. The value
    // "hash" is computed from the subject's public key, so the key must be set before this runs.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed whether or not it was added.
    X509_EXTENSION_free(ext);
    return ok;
}

// Written to a temporary name with the final permissions, then renamed into place.
bool writePem(const std::string& path, mode_t mode, bool (*writer)(FILE*, void*), void* object)
{
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0)
        return false;
    FILE* f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        return false;
    }
    // Flushed to the kernel and then synced to disk before the rename, so the final name is not
    // given to half-written content. The fclose below also closes fd.
    const bool ok = writer(f, object) && std::fflush(f) == 0 && ::fsync(fd) == 0;
    std::fclose(f);
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

bool writeKey(FILE* f, void* key)
{
    return PEM_write_PrivateKey(f, static_cast<EVP_PKEY*>(key), nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

bool writeCert(FILE* f, void* cert)
{
    return PEM_write_X509(f, static_cast<X509*>(cert)) == 1;
}

bool isIpAddress(const std::string& host)
{
    if (host.empty())
        return false;
    for (char c : host)
        if (!(c == '.' || (c >= '0' && c <= '9')))
            return false;
    return true;
}

} // namespace

bool CertificateMaker::ensure(const std::string& dataDir, const std::string& extraHostName, std::string* error)
{
    const std::string certPath = dataDir + "/cert.pem";
    const std::string keyPath = dataDir + "/key.pem";
    // Key and certificate only work as a pair, so if either is missing both are made anew.
    if (fileExists(certPath) && fileExists(keyPath))
        return true;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"),
                                                            &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    if (!key || !cert) {
        if (error)
            *error = "key generation failed";
        return false;
    }
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // Clears the top bit so that the serial fits 8 bytes as a positive DER integer: a first byte
    // of 0xC3 becomes 0x43.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Backdated by an hour, so a client whose clock runs slightly behind still accepts a new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Quovra reference service"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);

    std::string san = "IP:127.0.0.1,DNS:localhost";
    if (!extraHostName.empty() && extraHostName != "127.0.0.1" && extraHostName != "localhost")
        san += (isIpAddress(extraHostName) ? ",IP:" : ",DNS:") + extraHostName;
    if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE")
        || !addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign")
        || !addExtension(cert.get(), NID_subject_key_identifier, "hash")
        || !addExtension(cert.get(), NID_subject_alt_name, san)) {
        if (error)
            *error = "certificate extensions failed";
        return false;
    }
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        if (error)
            *error = "certificate signing failed";
        return false;
    }
    // The key goes first: at a first start, if the second write fails, cert.pem is still missing
    // and the next call makes a fresh pair.
    if (!writePem(keyPath, 0600, &writeKey, key.get()) || !writePem(certPath, 0644, &writeCert, cert.get())) {
        if (error)
            *error = "cannot write the certificate files";
        return false;
    }
    return true;
}

} // namespace refservice
