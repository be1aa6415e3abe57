// Text helpers of the service API library: escaping, form bodies, replies.
#ifndef QVAPI_APITEXT_H
#define QVAPI_APITEXT_H

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qvapi {

// One field of a form body; a field whose value is absent is left out.
struct FormField {
    std::string name;
    std::string value;
    bool present = true;
};
using Form = std::vector<FormField>;
using Fields = std::map<std::string, std::string>;

// RFC 3986 unreserved characters stay, every other byte becomes %XX.
std::string percentEncode(const std::string& text);
// %XX becomes its byte and '+' a blank; malformed escapes stay as they are.
std::string percentDecode(const std::string& text);
// Escapes every byte <= 0x20 and >= 0x7F, so that URLs with raw blanks or a
// trailing line end still reach the service; everything else is kept as given.
std::string sanitizeUrl(const std::string& url);
// name=value&... with the values percent-encoded.
std::string formBody(const Form& form);
// One "name=value" per line (LF or CR LF), values percent-decoded. The first
// occurrence of a name wins.
Fields parseFields(const char* data, size_t len);

// A NUL-terminated malloc'd copy (released with api_free), or NULL when the
// allocation fails.
char* duplicate(const std::string& text);
char* duplicateField(const Fields& fields, const char* name);

// Parses a decimal number; returns false (and leaves *out alone) otherwise.
bool parseInteger(const std::string& text, long long* out);

std::string textOrEmpty(const char* text);

} // namespace qvapi

#endif
