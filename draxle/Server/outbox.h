#ifndef DRAXLE_OUTBOX_H
#define DRAXLE_OUTBOX_H

#include "corvane/ipc/communication.h"
#include "corvane/ipc/receivers.h"

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace Draxle {

// The daemon's answers and alerts on their way to the client programs.
//
// Each receiving queue has one line, first in, first out, whatever the kind
// of message, so an answer never overtakes an alert queued before it. A
// thread of its own hands each line's messages over as that queue has room,
// never waiting on one queue: a slow reader holds up only its own line.
//
//   queued --push--> handed over
//     |  queue full: a progress message is skipped (the next one carries the
//     |  current totals), anything else waits at the head of its line
//     |  queue gone (missing, or left behind by a reader that died): the
//     |  whole line is dropped and `gone` is told
//     +-- too large for one message: dropped with a log record; the line goes on
//
// A reader that is only slow keeps every lasting message, in order, while it
// catches up; a newer progress message replaces one of the same subject
// still waiting, so a stalled line holds at most one of each. A reader that
// stops for good but keeps its queue (a stopped process) would make its line
// grow without end: a line that would hold more than MaxLineMessages
// messages or MaxLineBytes payload bytes is dropped with a log record, and
// `gone` is told, as for a reader that died.
class Outbox {
public:
    enum Kind { Lasting, Progress };
    static constexpr std::size_t MaxLineMessages = 20000;
    static constexpr qint64 MaxLineBytes = 8 * 1024 * 1024;

    // How messages leave; the daemon's uses its IPC channel, tests their own.
    struct Transport {
        std::function<corvane::Communication::Outgoing(corvane::message_type_t type, const QByteArray& id,
                                                       const QByteArray& payload)>
            prepare;
        std::function<corvane::Communication::PushResult(const QByteArray& queueName,
                                                         corvane::Communication::Outgoing& message)>
            push;
        // Whether a living process still reads the queue (IpcQueue::isServed).
        std::function<bool(const QByteArray& queueName)> isServed;
    };

    // `gone` runs on the outbox's thread.
    Outbox(Transport transport, std::function<void(const QByteArray& queueName)> gone,
           std::size_t maxLineMessages = MaxLineMessages, qint64 maxLineBytes = MaxLineBytes);
    ~Outbox(); // stop(0)

    // Queues one message; false once stopped. A progress message names its
    // subject (a batch, a file) in `subject`. A line that overflows drops
    // this message and everything it held (true: the reader is the fault).
    bool post(const QByteArray& queueName, corvane::message_type_t type, const QByteArray& id,
              const QByteArray& payload, Kind kind = Lasting, const QByteArray& subject = QByteArray());

    // Lets what is queued go out for up to flushMs, drops the rest and ends
    // the thread. Idempotent.
    void stop(int flushMs);

    // Messages waiting for that queue, the one being handed over included
    // (for tests and diagnosis).
    int waiting(const QByteArray& queueName) const;

private:
    struct Message {
        corvane::message_type_t type = corvane::MESSAGE_TYPE_NONE;
        QByteArray id;
        QByteArray payload;
        Kind kind = Lasting;
        QByteArray subject;
        qint64 bytes = 0; // of the payload, counted against the line's cap
        bool prepared = false;
        corvane::Communication::Outgoing outgoing;
    };
    struct Line {
        std::deque<Message> messages;
        qint64 bytes = 0; // payload bytes of `messages` and of the head out
        bool headOut = false; // the head is being handed over, out of `messages`
        qint64 nextLookMs = 0; // when to ask again whether a blocked queue is still read
        bool overflowed = false; // emptied for good; the thread ends it
    };
    enum Step { Sent, Blocked, Gone };

    void run();
    // Drops an overflowed line with a log record and tells `gone`; called
    // with the lock held, which it lets go meanwhile.
    void endLine(std::unique_lock<std::mutex>& lock, std::map<QByteArray, Line>::iterator line);
    Step deliver(const QByteArray& queueName, Message& message);

    Transport m_transport;
    std::function<void(const QByteArray&)> m_gone;
    const std::size_t m_maxLineMessages;
    const qint64 m_maxLineBytes;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<QByteArray, Line> m_lines;
    bool m_stopping = false;
    qint64 m_flushUntilMs = 0;
    std::thread m_thread;
};

} // namespace Draxle

#endif
