/*
 * Converts between raw text and the formats the service exchanges: percent-encoded forms,
 * line-based replies, XML text, decimal numbers and hex. The methods keep no state. parseForm
 * builds on decode, and replyLines and recordLine build on encode, so separators inside a value
 * survive the trip.
 */
#include "formcodec.h"

#include <cstdlib>

namespace refservice {

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::string FormCodec::encode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Unsigned, so that bytes from 0x80 up give a table index of 0 to 15: 0xE9 becomes "%E9".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string FormCodec::decode(const std::string& text, bool plusIsBlank)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plusIsBlank) {
            // Must be handled before the percent case only for a literal plus; an encoded one,
            // "%2B", decodes to 2 * 16 + 11 = 43, which is '+'.
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            // A percent sign without two hex digits after it is kept as it stands, so "100%" comes
            // through unchanged.
            out += c;
        }
    }
    return out;
}

Fields FormCodec::parseForm(const std::string& text)
{
    Fields fields;
    size_t pos = (!text.empty() && text[0] == '?') ? 1 : 0;
    while (pos <= text.size()) {
        size_t end = text.find('&', pos);
        if (end == std::string::npos)
            end = text.size();
        // Split first and decoded afterwards, so an encoded '&' or '=' stays part of its value.
        // "?a=1&&b" gives a = "1" and b with an empty value; the empty item is skipped.
        const std::string item = text.substr(pos, end - pos);
        if (!item.empty()) {
            const size_t eq = item.find('=');
            const std::string name = decode(item.substr(0, eq));
            const std::string value = eq == std::string::npos ? std::string() : decode(item.substr(eq + 1));
            fields.emplace(name, value);
        }
        pos = end + 1;
    }
    return fields;
}

std::string FormCodec::replyLines(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string out;
    // Encoding turns a newline in a value into "%0A", which keeps one field per line. Names are
    // written unencoded.
    for (const auto& f : fields)
        out += f.first + "=" + encode(f.second) + "\n";
    return out;
}

std::string FormCodec::recordLine(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string out;
    for (const auto& f : fields) {
        if (!out.empty())
            out += '&';
        out += encode(f.first) + "=" + encode(f.second);
    }
    return out;
}

std::string FormCodec::xmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Works on one source character at a time, so the ampersands it inserts are not escaped again.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

bool FormCodec::toNumber(const std::string& text, long long* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be consumed: "12x" stops at 'x' and fails, leaving *out untouched.
    // strtoll itself accepts leading blanks and a sign.
    if (*end != '\0')
        return false;
    *out = v;
    return true;
}

std::string FormCodec::toHex(const unsigned char* data, size_t n)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += hex[data[i] >> 4];
        out += hex[data[i] & 15];
    }
    return out;
}

} // namespace refservice
