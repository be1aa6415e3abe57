#include "services-manager/earlymessagerelay.h"

#include "corvane/ipc/communication.h"

#include <QCoreApplication>

namespace selkor {

EarlyMessageRelay::EarlyMessageRelay(corvane::Communication* channel, QObject* parent)
    : QObject(parent)
{
    connect(channel, &corvane::Communication::receivedMessage, this, &EarlyMessageRelay::onMessage);
    connect(channel, &corvane::Communication::gotShutdownRequest, this, &EarlyMessageRelay::onShutdownRequest);
}

void EarlyMessageRelay::attach()
{
    m_attached = true;
    const QList<Held> held = std::move(m_held);
    m_held.clear();
    for (const Held& m : held)
        Q_EMIT delivered(m.type, m.id, m.sender, m.replyAddress, m.payload);
}

void EarlyMessageRelay::onMessage(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender,
                                  QByteArray replyAddress, QByteArray payload)
{
    if (!m_attached) {
        m_held.append(Held { type, id, sender, replyAddress, payload });
        return;
    }
    Q_EMIT delivered(type, id, sender, replyAddress, payload);
}

void EarlyMessageRelay::onShutdownRequest()
{
    m_shutdownRequested = true;
    // exit(), not quit(): quit() does nothing before the main loop runs, and a
    // first-run dialog's loop runs before it. exit() ends every loop of the
    // thread; the start-up checks the flag before it would enter the main loop.
    QCoreApplication::exit(0);
}

} // namespace selkor
