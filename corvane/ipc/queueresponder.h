#ifndef CORVANE_QUEUERESPONDER_H
#define CORVANE_QUEUERESPONDER_H

#include "corvane/ipc/chunkassembler.h"
#include "corvane/ipc/receivers.h"
#include "corvane/runtime/threadend.h"

#include <QByteArray>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <exception>
#include <memory>

namespace corvane {

// The thread that owns one receiver's queue. For the named receivers it first
// makes sure no other process of the user owns the queue: a per-user lock
// file that every listener holds for as long as it listens, and a ping. It
// then replaces a stale queue of ours, creates the queue and emits every raw
// queue message through gotRequest (from its own thread). It stops and
// removes only the queue object it created, never a later one of the same
// name. While it reads, it marks the queue as served (IpcQueue), so senders
// can tell a queue whose reader died from one whose reader is slow. An
// assembling listener instead puts the chunks together itself and emits each
// complete message once through gotMessage, so its owner's thread is woken
// once per message rather than once per chunk.
class QueueResponder : public QThread {
    Q_OBJECT
public:
    class StartFailureError : public std::exception { };

    QueueResponder(const QByteArray& queueName, receivers_t receiver, QObject* parent = nullptr);
    ~QueueResponder() override; // stops, removes the queue it created and lets the lock go

    // Called by the owner right after start(): returns once the queue exists
    // and is being read; throws StartFailureError otherwise (at most ~10 s).
    void waitForStart();

    // Ends the listener (stop message, then the stop flag) and waits for it.
    void stop();

    // Before start(): assemble in the listener thread and emit gotMessage
    // instead of gotRequest. The assembler is then used by that thread only.
    void setAssembling(bool on) { m_assembling = on; }

    QByteArray queueName() const { return m_queueName; }
    bool answered() const { return m_answered; }

Q_SIGNALS:
    void gotRequest(QByteArray raw);
    void gotMessage(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender, QByteArray replyAddress,
                    QByteArray payload);

protected:
    void run() override;
    void doRun(QByteArray name);

private:
    class InstanceLock;

    bool singleInstanceCheck(const QByteArray& name);
    void receiveLoop(void* queue);
    void fail(bool started);
    bool isOurQueue() const;

    receivers_t m_receiver;
    QByteArray m_queueName;
    std::atomic<bool> m_started { false };
    std::atomic<bool> m_failed { false };
    std::atomic<bool> m_stopRequested { false };
    ThreadEnd m_end;
    std::atomic<bool> m_answered { false };
    bool m_assembling = false;
    std::unique_ptr<InstanceLock> m_instanceLock; // listener thread until it ends, then the owner
    unsigned long m_createdInode = 0; // the queue object this listener made; 0: none
    int m_servedFd = -1; // the served mark of that queue
    // The queue being read, for stop(): the stop bytes go into this object,
    // never into whatever queue carries the name by then.
    QMutex m_queueMutex;
    void* m_queue = nullptr;
    ChunkAssembler m_assembler; // listener thread only
};

} // namespace corvane

#endif
