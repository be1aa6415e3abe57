#ifndef CORVANE_BASE64FILE_H
#define CORVANE_BASE64FILE_H

#include <string>

namespace corvane {

// One file holding a text as Base64. write() replaces the file atomically (replacefile.h):
// a 0600 temporary file in the same folder, every write checked, synced, then renamed
// over the path.
class Base64File {
public:
    explicit Base64File(const std::string& path);

    // False when the file could not be written (the old content then stays whole);
    // error, when given, gets the reason.
    bool write(const std::string& text, std::string* error = nullptr);
    // The decoded text (up to its first zero byte); empty when missing or unreadable.
    std::string read() const;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace corvane

#endif
