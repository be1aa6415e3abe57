/*
 * Puts the test process on the daemon's receiver: the endpoint's signal feeds onMessage(), which
 * records the request, emits requestArrived() and then runs the script kept for that type. Answers
 * and alerts leave through the same endpoint. listen() has to come first, because it makes the
 * connection.
 */
#include "fakedaemon.h"

#include "corvane/ipc/communication.h"

#include <QDeadlineTimer>
#include <QTest>

FakeDaemon::FakeDaemon(QObject* parent)
    : QObject(parent)
{
}

bool FakeDaemon::listen()
{
    try {
        corvane::Communication* endpoint = corvane::Communication::instance(corvane::LISTENER_DRAXLE);
        // The unique connection keeps a second listen() from attaching the slot twice, which would
        // record each request twice.
        connect(endpoint, &corvane::Communication::receivedMessage, this, &FakeDaemon::onMessage, Qt::UniqueConnection);
        return true;
    } catch (const corvane::Communication::UnableToListenError&) {
        return false;
    }
}

void FakeDaemon::script(corvane::message_type_t type, Script script)
{
    m_scripts.insert(int(type), std::move(script));
}

bool FakeDaemon::answer(const Request& to, corvane::message_type_t type, const QByteArray& payload)
{
    return corvane::Communication::instance(corvane::LISTENER_DRAXLE)->send(to.replyQueue, type, to.id, payload, true);
}

bool FakeDaemon::alert(corvane::receivers_t to, corvane::message_type_t type, const QByteArray& payload,
                       const QByteArray& id)
{
    return corvane::Communication::instance(corvane::LISTENER_DRAXLE)->send(to, type, id, payload, true);
}

bool FakeDaemon::alert(const QByteArray& queueName, corvane::message_type_t type, const QByteArray& payload,
                       const QByteArray& id)
{
    return corvane::Communication::instance(corvane::LISTENER_DRAXLE)->send(queueName, type, id, payload, true);
}

QList<FakeDaemon::Request> FakeDaemon::requestsOf(corvane::message_type_t type) const
{
    QList<Request> found;
    for (const Request& r : requests) {
        if (r.type == type)
            found.append(r);
    }
    return found;
}

bool FakeDaemon::waitFor(corvane::message_type_t type, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (requestsOf(type).size() < count && !deadline.hasExpired())
        QTest::qWait(20);
    // Counted afresh, so a request that came in during the last wait still counts. Requests
    // recorded before the call count too: with two present and a count of 3, one more is enough.
    return requestsOf(type).size() >= count;
}

void FakeDaemon::settle(int ms)
{
    QTest::qWait(ms);
}

void FakeDaemon::onMessage(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender,
                           QByteArray replyQueue, QByteArray payload)
{
    Request r;
    r.type = type;
    r.id = id;
    r.sender = sender;
    r.replyQueue = replyQueue;
    r.payload = payload;
    requests.append(r);
    Q_EMIT requestArrived(r);
    // The request is already recorded here, so a script finds it in the list. An empty script is
    // skipped, since calling an empty std::function throws.
    const auto it = m_scripts.constFind(int(type));
    if (it != m_scripts.constEnd() && *it)
        (*it)(r);
}
