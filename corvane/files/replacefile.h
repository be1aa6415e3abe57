#ifndef CORVANE_REPLACEFILE_H
#define CORVANE_REPLACEFILE_H

#include <cstddef>
#include <string>

namespace corvane {

// Replaces the file at path with the given bytes, or leaves it as it was.
//
// The bytes go to a temporary file beside it (created 0600), every write is checked
// (a short write, a full disk or a file size limit is a failure), the file is synced
// and closed, and only then renamed over the path. On failure the temporary file is
// removed, the old file stays whole, and error (when given) gets the system's reason.
// Plain C++ on purpose: the account file's writer uses no Qt.
bool replaceFile(const std::string& path, const char* data, std::size_t size, std::string* error = nullptr);

} // namespace corvane

#endif
