#ifndef CORVANE_IPCQUEUE_H
#define CORVANE_IPCQUEUE_H

#include <QByteArray>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <memory>

namespace corvane {

// The message queues in POSIX shared memory that carry the chunks. They hold
// passwords and tokens in transit, so they are created 0600, and a queue that
// belongs to another user is never opened, written or removed.
class IpcQueue {
public:
    typedef boost::interprocess::message_queue Queue;
    static constexpr unsigned MaxMessages = 64;
    static constexpr unsigned MessageSize = 128;

    enum Owner { Missing, Mine, Foreign };

    // The queue library's name: the queue name without a leading "/".
    static std::string libraryName(const QByteArray& queueName);

    // Who owns the shared-memory object of the queue.
    static Owner owner(const QByteArray& queueName);

    // Identity of the queue's shared-memory object: false when it is missing.
    static bool identify(const QByteArray& queueName, unsigned long* inode, unsigned* uid);

    // Opens an existing queue of ours for reading and writing; null when it is
    // missing, belongs to someone else or cannot be opened.
    static std::unique_ptr<Queue> openMine(const QByteArray& queueName);

    // Creates a new queue (fails when one exists), 64 x 128 bytes, mode 0600.
    static std::unique_ptr<Queue> createExclusive(const QByteArray& queueName);

    // A listener marks its queue as served for as long as it reads it (a
    // shared lock on the queue's object, which the kernel lets go when the
    // process dies). Returns the descriptor that holds the mark, -1 when the
    // queue cannot be opened; closing it ends the mark.
    static int markServed(const QByteArray& queueName);
    // Whether a living process reads the queue: false for a missing queue and
    // for one whose reader died and left it behind. A queue that is merely
    // full is still served.
    static bool isServed(const QByteArray& queueName);

    // Removes the queue if it exists and is ours. True when it is gone
    // afterwards (or never existed); false for a queue of another user or a
    // failed removal.
    static bool removeIfMine(const QByteArray& queueName);
};

} // namespace corvane

#endif
