#ifndef CORVANE_FILELOCK_H
#define CORVANE_FILELOCK_H

#include <QString>

namespace corvane {

// An exclusive cross-process lock: flock() on a lock file (created 0600 when missing).
// The kernel releases it when its holder exits or dies, so a crashed holder never
// blocks the others. Not re-entrant; one object per hold.
class FileLock {
public:
    explicit FileLock(const QString& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Blocks until held; false (errno kept in error()) when the file cannot be opened or locked.
    bool lock();
    void unlock();
    bool isLocked() const { return m_locked; }
    int error() const { return m_error; }
    QString path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
    int m_error = 0;
};

} // namespace corvane

#endif
