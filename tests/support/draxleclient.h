// A test client of the daemon protocol on this process's anonymous endpoint:
// sends requests to receiver 2 and collects every answer and alert that comes
// back, so a test can wait for one by type and id.
#ifndef QV_TESTS_SUPPORT_DRAXLECLIENT_H
#define QV_TESTS_SUPPORT_DRAXLECLIENT_H

#include "corvane/ipc/receivers.h"

#include <QByteArray>
#include <QList>
#include <QObject>

namespace corvane {
class Communication;
}
namespace Draxle::Protocol {
struct BatchUploadComplete;
}

class DraxleClient : public QObject {
    Q_OBJECT
public:
    struct Message {
        corvane::message_type_t type = corvane::MESSAGE_TYPE_NONE;
        QByteArray id;
        corvane::receivers_t sender = corvane::LISTENER_NONE;
        QByteArray payload;
    };

    // The anonymous endpoint of this process (receiver 1) by default.
    explicit DraxleClient(corvane::Communication* channel = nullptr, QObject* parent = nullptr);

    corvane::Communication* channel() const { return m_channel; }
    QByteArray queueName() const;

    // Sends a request to the daemon synchronously; returns its fresh id, or an
    // empty array when the send failed.
    QByteArray request(corvane::message_type_t type, const QByteArray& payload = QByteArray());
    bool sendWithId(corvane::message_type_t type, const QByteArray& id, const QByteArray& payload);
    // Registers this endpoint for the daemon's alerts of the kinds in the mask.
    bool registerAlerts(qint32 mask);

    // Waits (running the event loop) for a message of that type, and of that
    // id when one is given; it is taken out of the inbox. False on time-out.
    bool waitFor(corvane::message_type_t type, Message* out, int timeoutMs = 10000,
                 const QByteArray& id = QByteArray());
    // Waits for the completion alert of that batch (of any batch when the id
    // is empty) and decodes it; completions of other batches are dropped.
    // False on time-out.
    bool waitForBatchComplete(const QByteArray& batchId, Draxle::Protocol::BatchUploadComplete* out,
                              int timeoutMs);
    // Every message received and not yet taken, oldest first.
    QList<Message> inbox() const { return m_inbox; }
    QList<Message> take(corvane::message_type_t type);
    void clear() { m_inbox.clear(); }
    // Lets messages arrive for the given time without waiting for one.
    void settle(int ms);

private Q_SLOTS:
    void onMessage(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender, QByteArray replyAddress,
                   QByteArray payload);

private:
    corvane::Communication* m_channel;
    QList<Message> m_inbox;
};

#endif
