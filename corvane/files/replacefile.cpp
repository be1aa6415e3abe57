/*
 * Writes new content to a temporary file and renames it over the target, so whoever opens the path
 * gets the old bytes or the new ones, not a mixture. beginReplacement(), writeReplacement() and
 * commitReplacement() work in that order on one FileReplacement, where fd >= 0 marks an open
 * replacement and a non-empty temporaryPath a file that may still need removing.
 */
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

bool beginReplacement(FileReplacement& file, const std::string& path, std::string* error)
{
    // Ends a replacement still open in this object, whose descriptor and temporary file would
    // otherwise be lost track of.
    discardReplacement(file);
    std::vector<char> name(path.begin(), path.end());
    // The suffix keeps the temporary file in the target's folder, since rename() cannot cross file
    // systems. mkostemp() overwrites the X characters in place, hence the writable, NUL-terminated
    // buffer.
    const std::string suffix = ".tmpXXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC); // created 0600
    if (fd < 0)
        return fail(error, "cannot create a temporary file", errno);
    file.path = path;
    file.temporaryPath = name.data();
    file.fd = fd;
    return true;
}

bool writeReplacement(FileReplacement& file, const char* data, std::size_t size, std::string* error)
{
    if (file.fd < 0)
        return fail(error, "cannot write", EBADF);
    std::size_t done = 0;
    while (done < size) {
        // May take fewer bytes than offered; the loop then offers the rest.
        const ssize_t n = ::write(file.fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error would loop for ever.
            const int err = n < 0 ? errno : ENOSPC;
            // Comes after err is set, because its close() and unlink() may change errno.
            discardReplacement(file);
            return fail(error, "cannot write", err);
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool commitReplacement(FileReplacement& file, std::string* error)
{
    if (file.fd < 0)
        return fail(error, "cannot write", EBADF);
    int err = 0;
    const char* step = nullptr;
    if (::fsync(file.fd) != 0) {
        err = errno;
        step = "cannot sync";
    }
    // Some file systems report a failed write-back only at close.
    const int fd = file.fd;
    // Cleared before close(), so that the descriptor is not closed a second time, even when
    // close() reports an error.
    file.fd = -1;
    // Runs after a failed sync too, but the first failure is the one reported.
    if (::close(fd) != 0 && !step) {
        err = errno;
        step = "cannot close";
    }
    if (!step && ::rename(file.temporaryPath.c_str(), file.path.c_str()) != 0) {
        err = errno;
        step = "cannot rename";
    }
    if (step) {
        ::unlink(file.temporaryPath.c_str());
        file.temporaryPath.clear();
        return fail(error, step, err);
    }
    file.temporaryPath.clear();
    return true;
}

void discardReplacement(FileReplacement& file)
{
    if (file.fd >= 0)
        ::close(file.fd);
    file.fd = -1;
    if (!file.temporaryPath.empty())
        ::unlink(file.temporaryPath.c_str());
    file.temporaryPath.clear();
}

bool replaceFile(const std::string& path, const char* data, std::size_t size, std::string* error)
{
    FileReplacement file;
    return beginReplacement(file, path, error) && writeReplacement(file, data, size, error)
        && commitReplacement(file, error);
}

} // namespace corvane
