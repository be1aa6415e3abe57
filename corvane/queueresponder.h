#ifndef CORVANE_QUEUERESPONDER_H
#define CORVANE_QUEUERESPONDER_H

#include "corvane/chunkassembler.h"
#include "corvane/receivers.h"

#include <QByteArray>
#include <QThread>
#include <atomic>
#include <exception>

namespace corvane {

// The thread that owns one receiver's queue. For the named receivers it first
// makes sure no other process of the user owns the queue (a ping, guarded by a
// per-user lock file so two instances started together end with one
// listener), replaces a stale queue of ours, creates the queue and then emits
// every raw queue message through gotRequest (from its own thread). An
// assembling listener instead puts the chunks together itself and emits each
// complete message once through gotMessage, so its owner's thread is woken
// once per message rather than once per chunk.
class QueueResponder : public QThread
{
    Q_OBJECT
public:
    class StartFailureError : public std::exception {};

    QueueResponder(const QByteArray& queueName, receivers_t receiver, QObject* parent = nullptr);
    ~QueueResponder() override;   // stops, and removes the queue unless another process owns it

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
    void gotMessage(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender,
                    QByteArray replyAddress, QByteArray payload);

protected:
    void run() override;
    void doRun(QByteArray name);

private:
    bool singleInstanceCheck(const QByteArray& name);
    void receiveLoop(void* queue);

    receivers_t m_receiver;
    QByteArray m_queueName;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_answered{false};
    std::atomic<bool> m_receiving{false};   // this listener created the queue it reads
    bool m_assembling = false;
    ChunkAssembler m_assembler;   // listener thread only
};

} // namespace corvane

#endif
