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

// The same for bytes that come in pieces (a download): begin, write each piece, then
// commit, or discard to give up. Every step checks what the system says; after a failed
// write or commit the temporary file is already gone and the old file is whole.
struct FileReplacement {
    std::string path;
    std::string temporaryPath;
    int fd = -1;
};
bool beginReplacement(FileReplacement& file, const std::string& path, std::string* error = nullptr);
bool writeReplacement(FileReplacement& file, const char* data, std::size_t size, std::string* error = nullptr);
// Syncs, closes and renames over the path.
bool commitReplacement(FileReplacement& file, std::string* error = nullptr);
// Removes the temporary file, if one is still there; the old file stays.
void discardReplacement(FileReplacement& file);

} // namespace corvane

#endif
