#ifndef CORVANE_COMMUNICATION_INTERFACE_H
#define CORVANE_COMMUNICATION_INTERFACE_H

#include "corvane/ipc/receivers.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <boost/noncopyable.hpp>

namespace corvane {

class Communication;

// The status panel's channel to the services manager (receiver 5).
class communication_interface : public QObject, private boost::noncopyable {
    Q_OBJECT
public:
    explicit communication_interface(Communication* channel, QObject* parent = nullptr);

    bool send(message_type_t type, const QByteArray& id, const QByteArray& payload, bool sync);
    // Asks the services manager to show its event log at a batch (and file).
    bool showEventLog(const QByteArray& id, const QByteArray& first, const QString& second, bool sync);

Q_SIGNALS:
    void reponseErrorInfo(QByteArray id, int code);

public Q_SLOTS:
    void handleResponse(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender,
                        QByteArray replyQueueName, QByteArray payload);

private:
    Communication* m_channel;
};

} // namespace corvane

#endif
