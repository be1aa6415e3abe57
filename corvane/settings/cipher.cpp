/*
 * Enciphers and deciphers settings values, keeps the process's key buffer and offers Base64
 * helpers. Text passes as UTF-8 to the byte functions, which percent-encode, pad and encrypt it,
 * then optionally hand it to the Base64 encoder; deciphering runs the same steps backwards. The
 * key is an argument of these functions, so a caller that wants the shared one gets it from
 * cipherKey().
 */
#include "corvane/settings/cipher.h"

#include "corvane/settings/base64decoder.h"
#include "corvane/settings/base64encoder.h"
#include "corvane/settings/deployment.h"

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>

#include <cstring>
#include <iostream>
#include <mutex>

namespace corvane {

namespace {

const int BLOCK = 16;

// One byte longer than the key; the code here leaves that last byte zero.
char g_key[BLOCK + 1];
std::once_flag g_keyOnce;

// Fits a key of any length into 16 bytes: a shorter one is filled up with zeros, a longer one is
// cut, and a null key or a length of zero or less gives all zeros.
void makeKey(const char* key, int keyLength, CryptoPP::byte* out)
{
    std::memset(out, 0, BLOCK);
    const int n = qBound(0, keyLength, BLOCK);
    if (key && n > 0)
        std::memcpy(out, key, static_cast<size_t>(n));
}

} // namespace

char* cipherKey()
{
    // The base is copied once only; a second copy would wipe the characters completeCipherKey()
    // put in.
    std::call_once(g_keyOnce, [] {
        const QByteArray base = deployment::cipherKeyBase();
        std::memset(g_key, 0, sizeof g_key);
        std::memcpy(g_key, base.constData(), static_cast<size_t>(qMin<int>(base.size(), BLOCK)));
    });
    return g_key;
}

void completeCipherKey(const std::string& machineAddress)
{
    static std::mutex completion;
    static const QVector<int> pos = deployment::keyAddressPositions();
    // Fetched before any character is written, so that the base is already in place.
    char* key = cipherKey();
    std::lock_guard<std::mutex> lock(completion);
    // Fills key[4] to key[7] at most. Fewer than four positions leave the remaining base bytes as
    // they are, and a position beyond the address text gives '0'.
    for (int i = 0; i < 4 && i < pos.size(); ++i) {
        const size_t p = static_cast<size_t>(pos[i]);
        const char c = p < machineAddress.size() ? machineAddress[p] : '0';
        // Every construction brings the same characters; writing only a change keeps
        // the key untouched while other threads encipher with it.
        if (key[4 + i] != c)
            key[4 + i] = c;
    }
}

QByteArray encipherBytes(const char* key, int keyLength, QByteArray text, bool base64)
{
    // Percent-encoding turns a zero byte into "%00", so the encoded text holds none and the first
    // zero after deciphering marks the padding.
    QByteArray plain = text.toPercentEncoding();
    // Between 1 and 16, never 0: "a b" becomes "a%20b", 5 bytes, and gets 11 zeros; 16 bytes get
    // 16 more.
    const int pad = BLOCK - (plain.size() % BLOCK);
    plain.append(QByteArray(pad, '\0'));

    CryptoPP::byte k[BLOCK];
    makeKey(key, keyLength, k);
    CryptoPP::byte iv[BLOCK];
    CryptoPP::AutoSeededRandomPool rng(false, 32);
    // A new IV for each call makes equal texts encipher differently.
    rng.GenerateBlock(iv, BLOCK);

    // IV first, then the ciphertext: 16 bytes of padded text give 32 in all. decipherBytes()
    // relies on this layout.
    QByteArray out(BLOCK + plain.size(), '\0');
    std::memcpy(out.data(), iv, BLOCK);
    CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption enc(k, BLOCK, iv);
    enc.ProcessData(reinterpret_cast<CryptoPP::byte*>(out.data()) + BLOCK,
                    reinterpret_cast<const CryptoPP::byte*>(plain.constData()), static_cast<size_t>(plain.size()));
    return base64 ? base64EncodeBytes(out) : out;
}

QByteArray decipherBytes(const char* key, int keyLength, QByteArray data, bool base64)
{
    // Enciphered data is binary and holds zero bytes: decode it without stopping at one.
    const QByteArray raw = base64 ? base64DecodeBinary(data) : data;
    // Too short to hold even the IV; the caller gets an empty result.
    if (raw.size() < BLOCK)
        return QByteArray();
    CryptoPP::byte k[BLOCK];
    makeKey(key, keyLength, k);
    const auto* iv = reinterpret_cast<const CryptoPP::byte*>(raw.constData());
    QByteArray plain(raw.size() - BLOCK, '\0');
    CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption dec(k, BLOCK, iv);
    dec.ProcessData(reinterpret_cast<CryptoPP::byte*>(plain.data()),
                    reinterpret_cast<const CryptoPP::byte*>(raw.constData()) + BLOCK,
                    static_cast<size_t>(plain.size()));
    // Cuts the padding off before the percent-decoding, which may bring back zero bytes that
    // belong to the text.
    const int zero = plain.indexOf('\0');
    if (zero >= 0)
        plain.truncate(zero);
    return QByteArray::fromPercentEncoding(plain);
}

QString encipherText(const char* key, int keyLength, QString text, bool base64)
{
    return QString::fromUtf8(encipherBytes(key, keyLength, text.toUtf8(), base64));
}

QString decipherText(const char* key, int keyLength, QString data, bool base64)
{
    const QByteArray plain = decipherBytes(key, keyLength, data.toUtf8(), base64);
    return QString::fromUtf8(plain.constData());
}

QByteArray base64EncodeBytes(QByteArray bytes)
{
    std::string collected;
    try {
        boost::iostreams::filtering_ostream out;
        out.push(Base64Encoder(), 128);
        out.push(boost::iostreams::back_inserter(collected), 4096);
        out.write(bytes.constData(), bytes.size());
        out.flush();
        // Closes the chain: only now does the encoder write a last group of one or two bytes, so
        // collected is complete only after this.
        out.reset();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    return QByteArray(collected.data(), static_cast<int>(collected.size()));
}

QByteArray base64DecodeBytes(QByteArray bytes)
{
    std::string collected;
    try {
        boost::iostreams::filtering_istream in;
        in.push(Base64Decoder(true), 128);
        in.push(boost::iostreams::array_source(bytes.constData(), static_cast<size_t>(bytes.size())), 4096);
        char buf[4096];
        while (in) {
            in.read(buf, sizeof buf);
            // The last read usually comes up short and ends the loop; gcount() says how many bytes
            // of buf are new.
            collected.append(buf, static_cast<size_t>(in.gcount()));
        }
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    return QByteArray(collected.data(), static_cast<int>(collected.size()));
}

QByteArray base64DecodeBinary(const QByteArray& text)
{
    // Qt skips characters outside the alphabet, so line breaks do not shift the groups as they do
    // in Base64Decoder.
    return QByteArray::fromBase64(text);
}

QString base64Encode(QString text)
{
    // One byte per character, so this pair suits Latin-1 text only.
    const QByteArray out = base64EncodeBytes(text.toLatin1());
    return QString::fromLatin1(out.constData());
}

QString base64Decode(QString text)
{
    const QByteArray out = base64DecodeBytes(text.toLatin1());
    return QString::fromLatin1(out.constData());
}

} // namespace corvane
