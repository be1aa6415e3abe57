// A second program for the IPC tests. Usage: ipc_peer <receiver>
// Opens that receiver (and the anonymous one), prints "READY <own> <anon>",
// echoes every message back to its reply address from the named endpoint,
// quits on a shutdown request and tears its endpoints down before it returns.
// Prints "UNABLE" and exits 3 when another process holds the receiver.
#include "corvane/ipc/communication.h"

#include <QCoreApplication>
#include <cstdio>

using corvane::Communication;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const auto receiver = static_cast<corvane::receivers_t>(QByteArray(argv[1]).toInt());
    Communication* own = nullptr;
    try {
        own = Communication::instance(receiver);
    } catch (const Communication::UnableToListenError&) {
        std::printf("UNABLE\n");
        std::fflush(stdout);
        Communication::closeAll();
        return 3;
    }
    Communication* anonymous = Communication::instance(corvane::LISTENER_ANONYMOUS);

    QObject::connect(own, &Communication::receivedMessage, own,
                     [own](corvane::message_type_t type, const QByteArray& id, corvane::receivers_t,
                           const QByteArray& replyAddress, const QByteArray& payload) {
                         std::printf("GOT %d %s %d\n", int(type), id.constData(), int(payload.size()));
                         std::fflush(stdout);
                         own->send(replyAddress, type, id, payload, true);
                     });
    QObject::connect(own, &Communication::gotShutdownRequest, &app, [&app] {
        std::printf("SHUTDOWN\n");
        std::fflush(stdout);
        app.quit();
    });
    std::printf("READY %s %s\n", own->ownQueueName().constData(), anonymous->ownQueueName().constData());
    std::fflush(stdout);
    const int rc = app.exec();
    Communication::closeAll();
    std::printf("CLOSED\n");
    std::fflush(stdout);
    return rc;
}
