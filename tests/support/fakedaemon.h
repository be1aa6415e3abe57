// The test process as the daemon (receiver 2) for the client programs' tests:
// it answers pings like the daemon (the endpoint does that), records every
// request that arrives, plays scripted answers back to the requester's reply
// queue, and sends alerts to a program's receiver.
//
//   FakeDaemon daemon;
//   QVERIFY(daemon.listen());
//   daemon.script(corvane::MESSAGE_TYPE_RELOGIN, [&](const FakeDaemon::Request& r) {
//       daemon.answer(r, corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, Draxle::Protocol::ReloginResponse{0});
//   });
//   ... the code under test sends ...
//   QVERIFY(daemon.waitFor(corvane::MESSAGE_TYPE_BATCH_UPLOAD, 3, 10000));
//
// A process holds one named endpoint (the first receiver asked for), so in a
// test process code that asks for its own receiver (5, 6, 7) gets the
// daemon's endpoint: its requests still arrive here with sender 2 and the
// answers go back to that same queue, where its daemon client takes them.
// To watch alerts as a separate program would, put the client on the
// anonymous endpoint (receiver 1) and send alerts to its queue name.
#ifndef QV_TESTS_SUPPORT_FAKEDAEMON_H
#define QV_TESTS_SUPPORT_FAKEDAEMON_H

#include "corvane/draxle/protocol.h"
#include "corvane/ipc/receivers.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <functional>

class FakeDaemon : public QObject {
    Q_OBJECT
public:
    struct Request {
        corvane::message_type_t type = corvane::MESSAGE_TYPE_NONE;
        QByteArray id;
        corvane::receivers_t sender = corvane::LISTENER_NONE;
        QByteArray replyQueue;
        QByteArray payload;

        // The payload decoded as P; false when it does not decode.
        template <typename P> bool decode(P& out) const { return Draxle::Protocol::decode(payload, out); }
    };
    using Script = std::function<void(const Request&)>;

    explicit FakeDaemon(QObject* parent = nullptr);

    // Listens on receiver 2 of this process's user and home; false when
    // another process listens there.
    bool listen();

    // Runs `script` for every later request of that type (replaces an earlier
    // script for the type). Requests are recorded whether scripted or not.
    void script(corvane::message_type_t type, Script script);
    // Drops every script.
    void clearScripts() { m_scripts.clear(); }

    // An answer to a request: to its reply queue, with its id.
    bool answer(const Request& to, corvane::message_type_t type, const QByteArray& payload);
    template <typename P> bool answer(const Request& to, corvane::message_type_t type, const P& payload)
    {
        return answer(to, type, Draxle::Protocol::encode(payload));
    }
    // An alert (or an unrequested answer) to a program's receiver.
    bool alert(corvane::receivers_t to, corvane::message_type_t type, const QByteArray& payload,
               const QByteArray& id = QByteArray());
    template <typename P>
    bool alert(corvane::receivers_t to, corvane::message_type_t type, const P& payload,
               const QByteArray& id = QByteArray())
    {
        return alert(to, type, Draxle::Protocol::encode(payload), id);
    }

    // The same to one queue (an anonymous endpoint's, say).
    bool alert(const QByteArray& queueName, corvane::message_type_t type, const QByteArray& payload,
               const QByteArray& id = QByteArray());

    QList<Request> requests;
    QList<Request> requestsOf(corvane::message_type_t type) const;

    // Waits, processing events, until `count` requests of the type arrived or
    // timeoutMs passed.
    bool waitFor(corvane::message_type_t type, int count, int timeoutMs);
    // Processes events for a while so that late requests would show.
    static void settle(int ms);

Q_SIGNALS:
    void requestArrived(const FakeDaemon::Request& request);

private Q_SLOTS:
    void onMessage(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender, QByteArray replyQueue,
                   QByteArray payload);

private:
    QHash<int, Script> m_scripts;
};

#endif
