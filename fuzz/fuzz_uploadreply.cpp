// The service library's reader of the raw upload's reply
// (parse_upload_response): the input is everything the service sent back on
// the upload connection. Checked besides the sanitizers: the ticket pointer
// is always written, and a ticket is a whole C string no longer than the reply.

#include "quovra-api/quovra_api_connect.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    // An exact-size copy, so a read past the reply's end is seen.
    char* reply = static_cast<char*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(reply, data, size);
    char* ticket = reinterpret_cast<char*>(1); // must be cleared or set
    parse_upload_response(reply, static_cast<int>(size), &ticket);
    if (ticket) {
        if (std::strlen(ticket) > size)
            std::abort();
        api_free(ticket);
    }
    std::free(reply);
    return 0;
}
