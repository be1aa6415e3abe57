#ifndef SELKOR_EARLYMESSAGERELAY_H
#define SELKOR_EARLYMESSAGERELAY_H

#include "corvane/ipc/receivers.h"

#include <QByteArray>
#include <QList>
#include <QObject>

namespace corvane {
class Communication;
}

namespace selkor {

// Listens on the services manager's endpoint from the moment it exists. A
// shutdown request is remembered (and ends every running loop, a first-run
// dialog's too); other messages wait until the main window is attached and are
// then delivered in their order, so nothing sent during start-up is lost.
class EarlyMessageRelay : public QObject {
    Q_OBJECT
public:
    explicit EarlyMessageRelay(corvane::Communication* channel, QObject* parent = nullptr);

    bool shutdownRequested() const { return m_shutdownRequested; }
    // From now on messages go out through delivered(); the held ones first.
    void attach();

Q_SIGNALS:
    void delivered(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender, QByteArray replyAddress,
                   QByteArray payload);

private Q_SLOTS:
    void onMessage(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender, QByteArray replyAddress,
                   QByteArray payload);
    void onShutdownRequest();

private:
    struct Held {
        corvane::message_type_t type;
        QByteArray id;
        corvane::receivers_t sender;
        QByteArray replyAddress;
        QByteArray payload;
    };
    QList<Held> m_held;
    bool m_attached = false;
    bool m_shutdownRequested = false;
};

} // namespace selkor

#endif
