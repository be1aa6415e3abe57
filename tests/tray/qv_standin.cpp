// Stands in for a program the tray starts (status panel, services manager,
// screenshot tool) in tests. It acts by the name it was started under:
//   qv_olvex   listens on receiver 7      qv_selkor  listens on receiver 5
//   qv_yortel  listens on nothing and ends after a moment
//   qv_draxle  listens on receiver 2 (answers pings only; for trying the tray out)
// and appends one line per event to the file named by QV_STANDIN_LOG:
//   <name> launch <pid>        (first thing, before anything that takes time)
//   <name> start <pid> daemon=<1 when the daemon answered a ping, else 0>
//   <name> msg <type>          <name> shutdown          <name> fail <pid>
// A file "fail-<name>" beside the program makes it end at once with status 1.
#include "corvane/ipc/communication.h"
#include "corvane/runtime/unixsignalhandler.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <unistd.h>

namespace {

QString g_name;

void record(const QString& line)
{
    QFile log(qEnvironmentVariable("QV_STANDIN_LOG"));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write((g_name + QLatin1Char(' ') + line + QLatin1Char('\n')).toUtf8());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    corvane::UnixSignalHandler::install();
    g_name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    const QString pid = QString::number(getpid());
    if (QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/fail-") + g_name)) {
        record(QStringLiteral("fail ") + pid);
        return 1;
    }

    record(QStringLiteral("launch ") + pid);
    corvane::receivers_t receiver = corvane::LISTENER_ANONYMOUS;
    if (g_name == QLatin1String("qv_draxle"))
        receiver = corvane::LISTENER_DRAXLE;
    else if (g_name == QLatin1String("qv_olvex"))
        receiver = corvane::LISTENER_OLVEX;
    else if (g_name == QLatin1String("qv_selkor"))
        receiver = corvane::LISTENER_SELKOR;

    corvane::Communication* endpoint = nullptr;
    try {
        endpoint = corvane::Communication::instance(receiver);
    } catch (const corvane::Communication::UnableToListenError&) {
        record(QStringLiteral("taken ") + pid);
        return 3;
    }
    const bool daemon = endpoint->ping(corvane::LISTENER_DRAXLE, "standin1", true, 2000);
    record(QStringLiteral("start %1 daemon=%2").arg(pid).arg(daemon ? 1 : 0));
    QObject::connect(endpoint, &corvane::Communication::receivedMessage, &app,
                     [](corvane::message_type_t type, QByteArray, corvane::receivers_t, QByteArray, QByteArray) {
                         record(QStringLiteral("msg %1").arg(int(type)));
                     });
    QObject::connect(endpoint, &corvane::Communication::gotShutdownRequest, &app, [&app] {
        record(QStringLiteral("shutdown"));
        app.quit();
    });
    if (receiver == corvane::LISTENER_ANONYMOUS)
        QTimer::singleShot(1500, &app, &QCoreApplication::quit);
    const int status = app.exec();
    corvane::Communication::closeAll();
    return status;
}
