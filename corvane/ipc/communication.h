#ifndef CORVANE_COMMUNICATION_H
#define CORVANE_COMMUNICATION_H

#include "corvane/ipc/chunkassembler.h"
#include "corvane/ipc/receivers.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <boost/noncopyable.hpp>
#include <exception>

namespace corvane {

class ActiveObject;
class QueueResponder;

// A program's IPC endpoint for one receiver. Obtain it with instance(); never
// delete it yourself. A listening endpoint owns its receiver's queue (through
// a QueueResponder), reassembles chunks, answers pings itself and hands every
// other message to the program:
//   MESSAGE_TYPE_PING           answered with MESSAGE_TYPE_PING_RESPONSE, not passed on
//   MESSAGE_TYPE_PING_RESPONSE  recorded (gotPingBack, PingEvent), not passed on
//   MESSAGE_TYPE_SHUTDOWN       gotShutdownRequest()
//   anything else               receivedMessage(type, id, sender, replyAddress, payload)
// The endpoint's thread (the one that first asked for it) must run an event
// loop for messages to arrive.
//
// Before the application object goes, call Communication::closeAll() (after
// the event loop returned and after the last send): it stops the listeners
// and workers and removes this process's queues.
class Communication : public QObject, private boost::noncopyable {
    Q_OBJECT
public:
    // Another process of this user already listens on the receiver.
    class UnableToListenError : public std::exception { };

    // The endpoint of a receiver. Receivers 0, 1 and 10 have their own slots;
    // every other receiver shares the program's own slot (the first one asked
    // for wins). Throws UnableToListenError for a named receiver that another
    // process holds; a later call tries again. noLock is for the queue
    // listener only.
    static Communication* instance(receivers_t receiver, bool noLock = false);

    // Tears every endpoint of the process down (slot 10, 0, 1, then the own
    // slot): stops listeners and workers (pending asynchronous sends still go
    // out first) and removes the process's queues. Idempotent; instance() may
    // create endpoints again afterwards. Also runs from the application
    // object's destructor as a safety net.
    static void closeAll();

    ~Communication() override;

    // --- names and ids -------------------------------------------------
    static QByteArray queueName(receivers_t receiver); // "QVD" + 13 hex digits; empty for 0 and >10
    static QByteArray createRandomId(int length); // [a-zA-Z0-9]
    static QString messageTypeName(message_type_t type); // "" outside the built-in table

    receivers_t receiver() const { return m_receiver; }
    QByteArray ownQueueName() const { return m_queueName; }

    // --- sending ---------------------------------------------------------
    // Cuts the message into chunks and queues them in the calling thread.
    // False when the queue is missing or not ours, at once when it is full and
    // its reader is gone (IpcQueue::isServed), and when a living reader takes
    // nothing for SendStallLimitMs.
    bool sendRaw(const QByteArray& queueName, message_type_t type, const QByteArray& id, const QByteArray& payload);
    // The same, but false once `deadline` has passed, including the wait for
    // another thread's send to end.
    bool sendWithin(const QByteArray& queueName, message_type_t type, const QByteArray& id, const QByteArray& payload,
                    QDeadlineTimer deadline);
    // A full queue is waited on in slices, asking between them whether anyone
    // still reads it.
    static constexpr int SendWaitSliceMs = 500;
    static constexpr int SendStallLimitMs = 38500;
    // sync: result of the send. Not sync: queued on the endpoint's worker,
    // returns true at once and the result is dropped.
    bool send(const QByteArray& queueName, message_type_t type, const QByteArray& id, const QByteArray& payload,
              bool sync);
    bool send(receivers_t receiver, message_type_t type, const QByteArray& id, const QByteArray& payload, bool sync);
    bool shutdown(receivers_t receiver, bool sync); // MESSAGE_TYPE_SHUTDOWN, empty id and payload

    // --- sending without waiting -------------------------------------------
    // For a sender that must never wait on a slow reader: the message is cut
    // into chunks once (prepare) and handed over as the target queue has room
    // (push, as often as needed).
    struct Outgoing {
        QByteArray header; // the chunk header, the same in every chunk
        QByteArray payload;
        quint32 count = 0; // chunks in all; 0: too large to send
        quint32 next = 0; // chunks handed over so far
        bool tooLarge() const { return count == 0; }
    };
    enum PushResult { PushDone, PushFull, PushGone };
    Outgoing prepare(message_type_t type, const QByteArray& id, const QByteArray& payload) const;
    // Hands over the next chunks while the queue has room. A message starts
    // only when the queue can take all of it (a full queue's worth for a
    // longer one), so a reader seldom holds a part of a message. PushGone:
    // the queue is missing or not ours; PushFull: try again later.
    PushResult push(const QByteArray& queueName, Outgoing& message);
    void broadcastDraxleStart(); // async to 5, 6, 7
    void sendShowFirstDropZone(); // async to 6
    void showEventLog(const QByteArray& payload); // async to 5, random 8-char id

    // --- pings -----------------------------------------------------------
    // Without wait: result of the send. With wait: true when the answer with
    // that id arrived within timeLimitMs. Answers come back to this endpoint's
    // queue, so ping from the anonymous endpoint or the program's own one.
    bool ping(const QByteArray& queueName, const QByteArray& id, bool wait, int timeLimitMs);
    bool ping(receivers_t receiver, const QByteArray& id, bool wait, int timeLimitMs);
    // Pings on the worker until the target answers (or the endpoint goes),
    // then emits pingAsynchronousResponse(tag).
    void pingAsynchronous(const QByteArray& queueName, const QByteArray& tag);
    void pingAsynchronous(receivers_t receiver, const QByteArray& tag);

    // Removes the queues of receivers 2, 4, 5, 6, 7 and 8 that belong to this
    // user. False at the first one that cannot be removed.
    static bool removeQueues();

Q_SIGNALS:
    void receivedMessage(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender,
                         QByteArray replyAddress, QByteArray payload);
    void gotPingBack(QByteArray id, corvane::receivers_t sender);
    void gotShutdownRequest();
    void pingAsynchronousResponse(QByteArray tag);

public Q_SLOTS:
    // One raw chunk, put together here in the endpoint's thread. The queue
    // listener assembles its own traffic and hands complete messages straight
    // to handleResponse, so this slot serves chunks handed in directly.
    void receiveResponse(QByteArray raw);
    void cleanup();
    void handleResponse(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender,
                        QByteArray replyAddress, QByteArray payload);
    void doPingAsynchronous(QByteArray queueName, QByteArray tag);

protected:
    explicit Communication(receivers_t receiver, QObject* parent = nullptr);
    void timerEvent(QTimerEvent* event) override;

private:
    bool pingAnswered(const QByteArray& id);
    // Drops ping answers older than maxAgeSeconds (60 in the upkeep).
    void dropPingAnswers(qint64 maxAgeSeconds);
    friend class CommunicationTestAccess;

    QByteArray m_queueName;
    QueueResponder* m_listener = nullptr;
    ChunkAssembler m_assembler; // receiveResponse only (endpoint's thread)
    QMap<QByteArray, qint64> m_pingAnswers; // id -> monotonic ms when it arrived
    QMutex m_pingMutex;
    ActiveObject* m_worker = nullptr;
    receivers_t m_receiver;
    int m_timerId = 0;
    QElapsedTimer m_expireClock; // incomplete messages are checked about once a second

    static QMutex sendMutex;
    static QMutex createRandomIdMutex;
};

} // namespace corvane

#endif
