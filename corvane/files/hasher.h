#ifndef CORVANE_HASHER_H
#define CORVANE_HASHER_H

#include <QByteArray>
#include <QtGlobal>

namespace corvane {

// Incremental digest of a byte stream. Algorithm 1 is SHA-256, the only one
// there is; the number exists so that stored hashes can name their kind.
class Hasher {
public:
    class hash_unavailable { }; // the algorithm number is not supported
    class hash_error { }; // the transformation failed

    explicit Hasher(int algorithm);
    ~Hasher();

    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void update(const char* data, qint64 length);

    // Finishes the digest and returns it as lower-case hexadecimal text, two
    // digits per byte in byte order (64 characters for SHA-256).
    QByteArray finalHex();

private:
    struct Private;
    Private* d;
};

} // namespace corvane

#endif
