// Percent-encoding and the name=value formats the service speaks.
#ifndef QV_REFSERVICE_FORMCODEC_H
#define QV_REFSERVICE_FORMCODEC_H

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace refservice {

using Fields = std::map<std::string, std::string>;

class FormCodec {
public:
    // Encodes every byte except A-Z a-z 0-9 - . _ ~
    static std::string encode(const std::string& text);
    // Decodes %XX and, in forms and queries, '+' (a blank); malformed escapes stay.
    static std::string decode(const std::string& text, bool plusIsBlank = true);
    // "a=1&b=2" -> fields; a leading "?" is ignored; the first occurrence of a name wins.
    static Fields parseForm(const std::string& text);
    // Reply body of a library endpoint: "name=value\n" per field, result first.
    static std::string replyLines(const std::vector<std::pair<std::string, std::string>>& fields);
    // One record line: "name=value&name=value" with encoded values.
    static std::string recordLine(const std::vector<std::pair<std::string, std::string>>& fields);
    static std::string xmlEscape(const std::string& text);
    // A whole decimal number (optional sign); false for empty text or trailing characters.
    static bool toNumber(const std::string& text, long long* out);
    // Lower-case hex of the bytes (digests, salts).
    static std::string toHex(const unsigned char* data, size_t n);
};

} // namespace refservice

#endif
