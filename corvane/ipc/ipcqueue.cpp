#include "corvane/ipc/ipcqueue.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bip = boost::interprocess;

namespace corvane {

namespace {

// Identity of the shared-memory object, so an open can be checked against the
// object that was looked at before it.
bool statObject(const std::string& name, struct stat* st, int* error)
{
    const std::string path = "/" + name;
    int fd = ::shm_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    const int rc = ::fstat(fd, st);
    *error = rc == 0 ? 0 : errno;
    ::close(fd);
    return rc == 0;
}

} // namespace

std::string IpcQueue::libraryName(const QByteArray& queueName)
{
    // The queue library adds the leading "/" of the shared-memory name itself.
    QByteArray n = queueName;
    while (n.startsWith('/'))
        n.remove(0, 1);
    return n.toStdString();
}

IpcQueue::Owner IpcQueue::owner(const QByteArray& queueName)
{
    struct stat st;
    int error = 0;
    if (!statObject(libraryName(queueName), &st, &error))
        return error == ENOENT ? Missing : Foreign; // EACCES: someone else's 0600 object
    return st.st_uid == ::geteuid() ? Mine : Foreign;
}

bool IpcQueue::identify(const QByteArray& queueName, unsigned long* inode, unsigned* uid)
{
    struct stat st;
    int error = 0;
    // Shared-memory objects live in /dev/shm on Linux: one stat is the cheap
    // way to see whether a queue is still the one we opened.
    const std::string path = "/dev/shm/" + libraryName(queueName);
    if (::stat(path.c_str(), &st) != 0 && !statObject(libraryName(queueName), &st, &error))
        return false;
    *inode = st.st_ino;
    *uid = st.st_uid;
    return true;
}

std::unique_ptr<IpcQueue::Queue> IpcQueue::openMine(const QByteArray& queueName)
{
    const std::string name = libraryName(queueName);
    if (name.empty())
        return nullptr;
    struct stat before;
    int error = 0;
    if (!statObject(name, &before, &error) || before.st_uid != ::geteuid())
        return nullptr;
    std::unique_ptr<Queue> q;
    try {
        q.reset(new Queue(bip::open_only, name.c_str()));
    } catch (const bip::interprocess_exception&) {
        return nullptr;
    }
    // Only the owner can unlink an object in the sticky shm folder, so an
    // object that was ours before the open is still ours unless this user
    // replaced it meanwhile; refuse anything that changed under us.
    struct stat after;
    if (!statObject(name, &after, &error) || after.st_uid != ::geteuid() || after.st_ino != before.st_ino)
        return nullptr;
    return q;
}

std::unique_ptr<IpcQueue::Queue> IpcQueue::createExclusive(const QByteArray& queueName)
{
    const std::string name = libraryName(queueName);
    if (name.empty())
        return nullptr;
    bip::permissions perm;
    perm.set_permissions(0600);
    try {
        return std::unique_ptr<Queue>(new Queue(bip::create_only, name.c_str(), MaxMessages, MessageSize, perm));
    } catch (const bip::interprocess_exception&) {
        return nullptr;
    }
}

int IpcQueue::markServed(const QByteArray& queueName)
{
    const std::string path = "/" + libraryName(queueName);
    const int fd = ::shm_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0)
        return -1;
    // Shared: a sender's look (an exclusive try) fails while any reader holds it.
    while (::flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

bool IpcQueue::isServed(const QByteArray& queueName)
{
    const std::string path = "/" + libraryName(queueName);
    const int fd = ::shm_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    const bool held = rc != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also lets go of the exclusive lock just taken
    return held;
}

bool IpcQueue::removeIfMine(const QByteArray& queueName)
{
    switch (owner(queueName)) {
    case Missing: return true;
    case Foreign: return false;
    case Mine: break;
    }
    return Queue::remove(libraryName(queueName).c_str()) || owner(queueName) == Missing;
}

} // namespace corvane
