/*
 * Feeds bytes to a Crypto++ SHA-256 object kept behind a private struct, so the header needs no
 * Crypto++ include. Data goes in through update(), in as many calls as needed, and finalHex() then
 * ends the digest; a Crypto++ exception in either leaves as hash_error.
 */
#include "corvane/files/hasher.h"

#include <cryptopp/sha.h>

namespace corvane {

struct Hasher::Private {
    int algorithm = 0;
    CryptoPP::HashTransformation* transformation = nullptr;
};

Hasher::Hasher(int algorithm)
    : d(nullptr)
{
    // Thrown before anything is allocated, so a refused number leaves nothing to free.
    if (algorithm != 1)
        throw hash_unavailable();
    d = new Private;
    d->algorithm = algorithm;
    d->transformation = new CryptoPP::SHA256;
}

Hasher::~Hasher()
{
    delete d->transformation;
    delete d;
}

void Hasher::update(const char* data, qint64 length)
{
    if (length <= 0)
        return;
    try {
        // Crypto++ takes size_t lengths; feed in pieces so that no length is
        // truncated on any platform.
        const CryptoPP::byte* p = reinterpret_cast<const CryptoPP::byte*>(data);
        while (length > 0) {
            // At most 1 GiB per round: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
            const size_t piece = size_t(qMin<qint64>(length, qint64(1) << 30));
            d->transformation->Update(p, piece);
            p += piece;
            length -= qint64(piece);
        }
    } catch (const CryptoPP::Exception&) {
        throw hash_error();
    }
}

QByteArray Hasher::finalHex()
{
    QByteArray digest(int(d->transformation->DigestSize()), '\0');
    try {
        d->transformation->Final(reinterpret_cast<CryptoPP::byte*>(digest.data()));
    } catch (const CryptoPP::Exception&) {
        throw hash_error();
    }
    static const char digits[] = "0123456789abcdef";
    QByteArray text;
    text.reserve(digest.size() * 2);
    for (char c : digest) {
        const unsigned char b = static_cast<unsigned char>(c);
        // High half first: byte 0xa7 gives "a", then "7".
        text.append(digits[b >> 4]);
        text.append(digits[b & 0x0f]);
    }
    return text;
}

} // namespace corvane
