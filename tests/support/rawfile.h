// Files made by their exact name bytes, for names Qt's file classes cannot
// carry (bytes that are not UTF-8).
#ifndef QV_TESTS_SUPPORT_RAWFILE_H
#define QV_TESTS_SUPPORT_RAWFILE_H

#include <QByteArray>

namespace RawFile {

// Creates (or truncates) the file at these bytes with the content, mode 0600.
bool write(const QByteArray& path, const QByteArray& content);

} // namespace RawFile

#endif
