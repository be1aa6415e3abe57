/*
 * Turns text into what HTTP requests need and turns replies back into name/value maps. On the way
 * out, formBody joins the present fields and escapes their values through percentEncode; on the
 * way in, parseFields splits a reply into lines and unescapes the values through percentDecode.
 * The duplicate helpers then make malloc'd C strings of the results. No state is kept between
 * calls, so threads may use these functions at the same time.
 */
#include "apitext.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qvapi {

namespace {
const char kHex[] = "0123456789ABCDEF";

// The -1 for a non-digit lets percentDecode tell a malformed escape from a real zero.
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

bool unreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}
} // namespace

std::string percentEncode(const std::string& text)
{
    std::string out;
    out.reserve(text.size() * 3);
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 0x7F: 0xE9 becomes %E9.
    for (unsigned char c : text) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string percentDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must exist: "%41" becomes 'A', while a "%4" at the end is copied as it
        // stands.
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += c == '+' ? ' ' : c;
    }
    return out;
}

std::string sanitizeUrl(const std::string& url)
{
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        // '%' itself is kept, so an escape already in the URL is not escaped twice.
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string formBody(const Form& form)
{
    std::string body;
    for (const FormField& field : form) {
        if (!field.present)
            continue;
        if (!body.empty())
            body += '&';
        // Names go in unescaped and must therefore need no escaping.
        body += field.name;
        body += '=';
        body += percentEncode(field.value);
    }
    return body;
}

Fields parseFields(const char* data, size_t len)
{
    Fields fields;
    size_t pos = 0;
    while (pos < len) {
        size_t end = pos;
        while (end < len && data[end] != '\n')
            ++end;
        size_t lineEnd = end;
        if (lineEnd > pos && data[lineEnd - 1] == '\r')
            --lineEnd;
        const std::string line(data + pos, lineEnd - pos);
        const size_t eq = line.find('=');
        // Only the first '=' splits: "a=b=c" gives "b=c" for a. A line without a name is skipped.
        if (eq != std::string::npos && eq > 0) {
            const std::string name = line.substr(0, eq);
            if (fields.find(name) == fields.end())
                fields.emplace(name, percentDecode(line.substr(eq + 1)));
        }
        pos = end + 1;
    }
    return fields;
}

char* duplicate(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) {
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    return copy;
}

char* duplicateField(const Fields& fields, const char* name)
{
    const auto it = fields.find(name);
    return it == fields.end() ? nullptr : duplicate(it->second);
}

bool parseInteger(const std::string& text, long long* out)
{
    if (text.empty())
        return false;
    // strtoll reports overflow only through errno, so an older error must not linger here.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return false;
    *out = value;
    return true;
}

std::string textOrEmpty(const char* text)
{
    return text ? std::string(text) : std::string();
}

} // namespace qvapi
