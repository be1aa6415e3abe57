// qv_fakereceiver <receiver> <log file>: listens on the receiver until killed and
// appends one line per message: the type, the id and the payload in Base64.
// A shutdown message ends it.
#include "corvane/ipc/communication.h"
#include "corvane/runtime/unixsignalhandler.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    corvane::UnixSignalHandler::install();
    if (argc < 3)
        return 2;
    const auto receiver = corvane::receivers_t(QByteArray(argv[1]).toInt());
    const QString logPath = QString::fromLocal8Bit(argv[2]);
    corvane::Communication* c = nullptr;
    try {
        c = corvane::Communication::instance(receiver);
    } catch (const std::exception&) {
        return 3;
    }
    QObject::connect(
        c, &corvane::Communication::receivedMessage, &app,
        [logPath](corvane::message_type_t type, QByteArray id, corvane::receivers_t, QByteArray, QByteArray payload) {
            QFile log(logPath);
            if (log.open(QIODevice::Append)) {
                log.write(QByteArray::number(int(type)) + ' ' + id + ' ' + payload.toBase64() + '\n');
                log.close();
            }
        });
    QObject::connect(c, &corvane::Communication::gotShutdownRequest, &app, &QCoreApplication::quit);
    QFile ready(logPath + QStringLiteral(".ready"));
    ready.open(QIODevice::WriteOnly);
    ready.close();
    const int rc = app.exec();
    corvane::Communication::closeAll();
    return rc;
}
