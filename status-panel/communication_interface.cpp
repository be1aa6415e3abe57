#include "communication_interface.h"

#include "corvane/communication.h"
#include "corvane/draxle/datastream.h"

#include <QDataStream>
#include <QIODevice>

namespace corvane {

communication_interface::communication_interface(Communication* channel, QObject* parent)
    : QObject(parent)
    , m_channel(channel)
{
    connect(m_channel, &Communication::receivedMessage, this, &communication_interface::handleResponse);
}

bool communication_interface::send(message_type_t type, const QByteArray& id, const QByteArray& payload, bool sync)
{
    return m_channel->send(LISTENER_SELKOR, type, id, payload, sync);
}

bool communication_interface::showEventLog(const QByteArray& id, const QByteArray& first, const QString& second,
                                           bool sync)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    Draxle::preparePayloadStream(out);
    out << second << first;
    return send(MESSAGE_TYPE_SHOW_EVENT_LOG, id, payload, sync);
}

void communication_interface::handleResponse(message_type_t type, QByteArray id, receivers_t sender,
                                             QByteArray /*replyQueueName*/, QByteArray payload)
{
    if (type != MESSAGE_TYPE_SHOW_EVENT_LOG_RESPONSE || sender != LISTENER_SELKOR)
        return;
    QDataStream in(payload);
    Draxle::preparePayloadStream(in);
    qint32 code = 0;
    in >> code;
    if (in.status() != QDataStream::Ok)
        return;
    Q_EMIT reponseErrorInfo(id, code);
}

} // namespace corvane
