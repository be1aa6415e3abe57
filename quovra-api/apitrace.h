// Optional call trace of the service API library (configuration "trace").
// Secrets never reach it: callers pass them through mask().
#ifndef QVAPI_APITRACE_H
#define QVAPI_APITRACE_H

#include <string>

namespace qvapi {

struct Settings;

// "(null)" for NULL, otherwise "***" and the length, never the text itself.
std::string mask(const char* secret);
// The text in quotes, or "(null)".
std::string quote(const char* text);
// Appends one line to the trace file when one is configured.
void trace(const Settings& settings, const std::string& line);

} // namespace qvapi

#endif
