#ifndef CORVANE_BASE64FILE_H
#define CORVANE_BASE64FILE_H

#include <string>

namespace corvane {

// One file holding a text as Base64. write() replaces the file atomically: a 0600
// temporary file in the same folder, flushed and synced, then renamed over the path.
class Base64File {
public:
    explicit Base64File(const std::string& path);

    // False when the file could not be written (the old content then stays).
    bool write(const std::string& text);
    // The decoded text (up to its first zero byte); empty when missing or unreadable.
    std::string read() const;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace corvane

#endif
