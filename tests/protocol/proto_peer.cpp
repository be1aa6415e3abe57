// A second program for the protocol tests. Usage: proto_peer <receiver>
// Opens that receiver and prints "READY <queue name>". Prints
// "GOT <type> <id or -> <payload hex or -> <sender>" for every message that
// arrives. Reads commands from standard input, one per line:
//   SEND <queue name> <type> <id or -> <payload hex or ->   sends synchronously, prints "SENT 1" or "SENT 0"
//   QUIT                                                    tears down and exits 0
#include "corvane/ipc/communication.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

using corvane::Communication;

namespace {
QByteArray field(const QByteArray& text)
{
    return text == "-" ? QByteArray() : text;
}
QByteArray shown(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QByteArray("-") : bytes;
}
} // namespace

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
        return 3;
    }
    QObject::connect(own, &Communication::receivedMessage, own,
                     [](corvane::message_type_t type, const QByteArray& id, corvane::receivers_t sender,
                        const QByteArray&, const QByteArray& payload) {
                         std::printf("GOT %d %s %s %d\n", int(type), shown(id).constData(),
                                     shown(payload.toHex()).constData(), int(sender));
                         std::fflush(stdout);
                     });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app, own, &input] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        const QList<QByteArray> words = QByteArray::fromStdString(line).trimmed().split(' ');
        if (words.value(0) == "QUIT") {
            app.quit();
        } else if (words.value(0) == "SEND" && words.size() == 5) {
            const bool ok = own->send(words.at(1), static_cast<corvane::message_type_t>(words.at(2).toInt()),
                                      field(words.at(3)), QByteArray::fromHex(field(words.at(4))), true);
            std::printf("SENT %d\n", ok ? 1 : 0);
            std::fflush(stdout);
        }
    });

    std::printf("READY %s\n", own->ownQueueName().constData());
    std::fflush(stdout);
    const int rc = app.exec();
    Communication::closeAll();
    return rc;
}
