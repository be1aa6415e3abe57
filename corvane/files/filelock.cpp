/*
 * Holds an flock() on a descriptor that stays open while the lock is held: lock() opens and locks,
 * unlock() and the destructor release and close, and a failed lock() leaves no descriptor behind.
 */
#include "corvane/files/filelock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvane {

FileLock::FileLock(const QString& path)
    : m_path(path)
{
}

FileLock::~FileLock()
{
    unlock();
}

bool FileLock::lock()
{
    if (m_locked)
        return true;
    if (m_fd < 0) {
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = errno;
            return false;
        }
    }
    int rc;
    do {
        // A signal can interrupt the wait, so EINTR starts it again instead of counting as a
        // failure.
        rc = ::flock(m_fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved before close(), which may overwrite errno.
        m_error = errno;
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_locked = true;
    return true;
}

void FileLock::unlock()
{
    if (m_fd >= 0) {
        if (m_locked)
            ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
    m_locked = false;
}

} // namespace corvane
