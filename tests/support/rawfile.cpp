/*
 * Writes a whole file through POSIX calls; success needs the full length from one write and a
 * close without error.
 */
#include "rawfile.h"

#include <fcntl.h>
#include <unistd.h>

namespace RawFile {

bool write(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && ok;
}

} // namespace RawFile
