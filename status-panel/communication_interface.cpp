/*
 * Sends requests to the services manager over a shared channel and turns its event-log answers
 * into a signal. The id given with a request goes out with the message, and the id of the answer
 * is passed on in reponseErrorInfo.
 */
#include "communication_interface.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/protocol.h"

namespace corvane {

communication_interface::communication_interface(Communication* channel, QObject* parent)
    : QObject(parent)
    , m_channel(channel)
{
    // The channel is used at once and kept as a plain pointer that is not owned, so it must not be
    // null and must outlive its use here.
    connect(m_channel, &Communication::receivedMessage, this, &communication_interface::handleResponse);
}

bool communication_interface::send(message_type_t type, const QByteArray& id, const QByteArray& payload, bool sync)
{
    return m_channel->send(LISTENER_SELKOR, type, id, payload, sync);
}

bool communication_interface::showEventLog(const QByteArray& id, const QByteArray& first, const QString& second,
                                           bool sync)
{
    // The message takes second before first, the reverse of the parameter order.
    return send(MESSAGE_TYPE_SHOW_EVENT_LOG, id,
                Draxle::Protocol::encode(Draxle::Protocol::ShowEventLog { second, first }), sync);
}

void communication_interface::handleResponse(message_type_t type, QByteArray id, receivers_t sender,
                                             QByteArray /*replyQueueName*/, QByteArray payload)
{
    if (type != MESSAGE_TYPE_SHOW_EVENT_LOG_RESPONSE || sender != LISTENER_SELKOR)
        return;
    // The services manager answers with the text "1" once its log shows.
    Draxle::Protocol::ShowEventLogResponse answer;
    if (!Draxle::Protocol::decode(payload, answer) || answer.answer.isEmpty())
        return;
    // An answer that is not a number is still reported, with code 0, while an undecodable or empty
    // one gives no signal.
    Q_EMIT reponseErrorInfo(id, answer.answer.toInt());
}

} // namespace corvane
