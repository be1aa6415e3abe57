#include "corvane/files/replacefile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

bool fail(std::string* error, const char* step, int err)
{
    if (error)
        *error = std::string(step) + ": " + std::strerror(err);
    return false;
}

} // namespace

bool replaceFile(const std::string& path, const char* data, std::size_t size, std::string* error)
{
    std::vector<char> name(path.begin(), path.end());
    const std::string suffix = ".tmpXXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC); // created 0600
    if (fd < 0)
        return fail(error, "cannot create a temporary file", errno);
    const std::string tmpPath(name.data());

    int err = 0;
    const char* step = nullptr;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error would loop for ever.
            err = n < 0 ? errno : ENOSPC;
            step = "cannot write";
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!step && ::fsync(fd) != 0) {
        err = errno;
        step = "cannot sync";
    }
    // Some file systems report a failed write-back only at close.
    if (::close(fd) != 0 && !step) {
        err = errno;
        step = "cannot close";
    }
    if (!step && ::rename(tmpPath.c_str(), path.c_str()) != 0) {
        err = errno;
        step = "cannot rename";
    }
    if (step) {
        ::unlink(tmpPath.c_str());
        return fail(error, step, err);
    }
    return true;
}

} // namespace corvane
