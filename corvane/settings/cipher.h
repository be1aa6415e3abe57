#ifndef CORVANE_CIPHER_H
#define CORVANE_CIPHER_H

#include <QByteArray>
#include <QString>

namespace corvane {

// The settings value cipher: AES-128, full-block CFB, a random 16-byte IV in front of
// the ciphertext; the plain text is percent-encoded and padded with 1..16 zero bytes.
// With base64 true the result is its Base64 text (RFC 4648, no line breaks); the
// Base64 here is binary-safe, so every value round-trips.
QString encipherText(const char* key, int keyLength, QString text, bool base64);
QString decipherText(const char* key, int keyLength, QString data, bool base64);
QByteArray encipherBytes(const char* key, int keyLength, QByteArray text, bool base64);
QByteArray decipherBytes(const char* key, int keyLength, QByteArray data, bool base64);

// The process's 16-byte key buffer: the deployment key base until the first registry
// completes it with four characters of the machine address text.
char* cipherKey();
void completeCipherKey(const std::string& machineAddress);

// Base64 text helpers over the stream filters (text forms stop at the first zero byte).
QString base64Encode(QString text);
QString base64Decode(QString text);
QByteArray base64EncodeBytes(QByteArray bytes);
QByteArray base64DecodeBytes(QByteArray bytes);
// Plain RFC 4648 decoding that keeps zero bytes (used for enciphered values).
QByteArray base64DecodeBinary(const QByteArray& text);

} // namespace corvane

#endif
