/*
 * Passes requests to one channel and appends every message the channel reports to an inbox, from
 * which the waiting methods take the first match. They run the event loop themselves so that
 * messages can come in meanwhile. Messages that do not match stay in the inbox, so an answer that
 * came early is still found by a later wait.
 */
#include "draxleclient.h"

#include "corvane/draxle/protocol.h"
#include "corvane/ipc/communication.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

// The channel is only borrowed, whether it is passed in or the shared anonymous instance; nothing
// here deletes it.
DraxleClient::DraxleClient(corvane::Communication* channel, QObject* parent)
    : QObject(parent)
    , m_channel(channel ? channel : corvane::Communication::instance(corvane::LISTENER_ANONYMOUS))
{
    connect(m_channel, &corvane::Communication::receivedMessage, this, &DraxleClient::onMessage);
}

QByteArray DraxleClient::queueName() const
{
    return m_channel->ownQueueName();
}

QByteArray DraxleClient::request(corvane::message_type_t type, const QByteArray& payload)
{
    const QByteArray id = corvane::Communication::createRandomId(8);
    return sendWithId(type, id, payload) ? id : QByteArray();
}

bool DraxleClient::sendWithId(corvane::message_type_t type, const QByteArray& id, const QByteArray& payload)
{
    return m_channel->send(corvane::LISTENER_DRAXLE, type, id, payload, true);
}

bool DraxleClient::registerAlerts(qint32 mask)
{
    return sendWithId(corvane::MESSAGE_TYPE_REGISTER_ALERTS, QByteArray(),
                      Draxle::Protocol::encode(Draxle::Protocol::RegisterAlerts { mask }));
}

void DraxleClient::onMessage(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender, QByteArray,
                             QByteArray payload)
{
    m_inbox.append(Message { type, id, sender, payload });
}

bool DraxleClient::waitFor(corvane::message_type_t type, Message* out, int timeoutMs, const QByteArray& id)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The inbox is searched before the deadline is checked, so a time-out of 0 still finds a
        // message that has already arrived.
        for (int i = 0; i < m_inbox.size(); ++i) {
            const Message& m = m_inbox.at(i);
            if (m.type == type && (id.isEmpty() || m.id == id)) {
                if (out)
                    *out = m;
                m_inbox.removeAt(i);
                return true;
            }
        }
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps the loop from using a whole processor while nothing arrives.
        QThread::msleep(5);
    }
}

bool DraxleClient::waitForBatchComplete(const QByteArray& batchId, Draxle::Protocol::BatchUploadComplete* out,
                                       int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    Message m;
    // All rounds share one deadline, so completions of other batches do not extend the wait.
    // waitFor() has already removed those from the inbox, so a test that needs two completions
    // must wait for them in the order they arrive.
    while (waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, &m, int(qMax<qint64>(0, deadline.remainingTime())))) {
        Draxle::Protocol::BatchUploadComplete complete;
        if (Draxle::Protocol::decode(m.payload, complete) && (batchId.isEmpty() || complete.batchId == batchId)) {
            if (out)
                *out = complete;
            return true;
        }
    }
    return false;
}

QList<DraxleClient::Message> DraxleClient::take(corvane::message_type_t type)
{
    QList<Message> taken;
    // The index moves on only when nothing was taken, because takeAt() shifts the next message
    // into the same place.
    for (int i = 0; i < m_inbox.size();) {
        if (m_inbox.at(i).type == type)
            taken.append(m_inbox.takeAt(i));
        else
            ++i;
    }
    return taken;
}

void DraxleClient::settle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}
