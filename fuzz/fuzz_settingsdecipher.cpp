// The settings value decipher (corvane cipher): the input is a stored value
// as the settings file holds it (Base64 text), or, after a first byte 0x01,
// the raw enciphered bytes. Checked besides the sanitizers: whatever a value
// deciphers to, enciphered again, deciphers to the same bytes, and the text
// form never hands out a zero character.

#include "corvane/settings/cipher.h"
#include "fuzzsupport.h"

#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A fixed key of the cipher's length: the decoder's handling of the input
// does not depend on the key's value.
const char kKey[] = "fuzz-key-0123456";
const int kKeyLength = 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Reader in(data, size);
    const bool raw = size > 0 && data[0] == 0x01;
    if (raw)
        in.byte();
    const QByteArray input = in.rest();

    const QByteArray plain = corvane::decipherBytes(kKey, kKeyLength, input, !raw);
    const QByteArray again = corvane::encipherBytes(kKey, kKeyLength, plain, true);
    check(corvane::decipherBytes(kKey, kKeyLength, again, true) == plain);

    // The text forms, as the settings store calls them.
    const QString text = corvane::decipherText(kKey, kKeyLength, QString::fromLatin1(input), true);
    check(!text.contains(QChar(0)));
    return 0;
}
