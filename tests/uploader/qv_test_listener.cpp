// Stands in for one program of the suite in tests: listens on the receiver given on
// the command line (answering pings, as every listener does), prints "READY" once
// it listens and one line per message that arrives:
//   MSG <type> <id as hex> <payload as hex>
// SIGTERM or SIGINT ends it.
#include "corvane/ipc/communication.h"
#include "corvane/runtime/unixsignalhandler.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    corvane::UnixSignalHandler::install();
    if (argc < 2) {
        std::fprintf(stderr, "usage: qv_test_listener <receiver>\n");
        return 2;
    }
    const auto receiver = static_cast<corvane::receivers_t>(QByteArray(argv[1]).toInt());
    corvane::Communication* endpoint = nullptr;
    try {
        endpoint = corvane::Communication::instance(receiver);
    } catch (const corvane::Communication::UnableToListenError&) {
        std::fprintf(stderr, "qv_test_listener: receiver %d is taken\n", int(receiver));
        return 3;
    }
    QObject::connect(
        endpoint, &corvane::Communication::receivedMessage, &app,
        [](corvane::message_type_t type, QByteArray id, corvane::receivers_t, QByteArray, QByteArray payload) {
            std::printf("MSG %d %s %s\n", int(type), id.toHex().constData(), payload.toHex().constData());
            std::fflush(stdout);
        });
    std::printf("READY\n");
    std::fflush(stdout);
    const int status = app.exec();
    corvane::Communication::closeAll();
    return status;
}
