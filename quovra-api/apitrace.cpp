/*
 * Appends one line per call to the configured trace file and renders the arguments for it. A mutex
 * keeps the lines of concurrent threads apart, and opening and closing the file each time leaves a
 * finished line on disk.
 */
#include "apitrace.h"

#include "apiconfig.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace qvapi {

namespace {
std::mutex g_traceMutex;
}

std::string mask(const char* secret)
{
    if (!secret)
        return "(null)";
    return "***(" + std::to_string(std::strlen(secret)) + ")";
}

std::string quote(const char* text)
{
    if (!text)
        return "(null)";
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // A line end inside an argument becomes \x0a, so it cannot break the trace line in two.
        if (c < 0x20 || c == '"' || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void trace(const Settings& settings, const std::string& line)
{
    if (settings.tracePath.empty())
        return;
    std::lock_guard<std::mutex> lock(g_traceMutex);
    if (FILE* f = std::fopen(settings.tracePath.c_str(), "a")) {
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

} // namespace qvapi
