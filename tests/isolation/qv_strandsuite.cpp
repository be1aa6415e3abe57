// Starts the suite as a user's session has it and then ends without stopping
// it, as a test that crashes, fails or is killed would: the real tray and
// daemon (behind the reference service), stand-ins for the status panel and
// the services manager. The tray is detached from this program, as the
// launcher starts it, so the suite is not in this program's process tree.
//
//   qv_strandsuite abort|fail|wait READY
//
// Once the daemon, the panel and the manager run, it opens an endpoint of its
// own and writes the file READY: its HOME on the first line, then "pid <pid>"
// for each process of the suite and itself, and "queue <name>" for each
// message queue they hold. Then it aborts, ends with status 1, or waits until
// it is killed.
#include "suitefolder.h"

#include "draxleprocess.h"
#include "refservice.h"

#include "corvane/ipc/communication.h"
#include "corvane/settings/registry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {

bool suiteRuns(const SuiteFolder& suite)
{
    if (suite.events(QStringLiteral("qv_olvex"), QStringLiteral("start")).isEmpty()
        || suite.events(QStringLiteral("qv_selkor"), QStringLiteral("start")).isEmpty())
        return false;
    for (qint64 pid : suite.runningPrograms()) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "qv_draxle")
            return true;
    }
    return false;
}

QByteArray describe(const SuiteFolder& suite)
{
    QByteArray out = QDir::homePath().toLocal8Bit() + '\n';
    const QRegularExpression queue(QStringLiteral("/dev/shm/(QVD[0-9a-f]{13})"));
    QList<qint64> pids = suite.runningPrograms();
    pids.append(::getpid());
    for (qint64 pid : pids) {
        out += "pid " + QByteArray::number(pid) + '\n';
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (!maps.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLocal8Bit(maps.readAll());
        for (auto it = queue.globalMatch(text); it.hasNext();)
            out += "queue " + it.next().captured(1).toLatin1() + '\n';
    }
    return out;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode != QLatin1String("abort") && mode != QLatin1String("fail") && mode != QLatin1String("wait")) {
        std::fprintf(stderr, "usage: qv_strandsuite abort|fail|wait READY\n");
        return 2;
    }

    // A test's own endpoint, as the tests that talk to the suite have: its
    // queues go with this process only when it ends cleanly. Opened before
    // any program is started: Qt starts programs with vfork semantics, the
    // child running on the starting thread's ThreadSanitizer state, and a
    // listener started after that has its stop at exit, handed over through
    // the queue's process-shared lock, reported as a race.
    corvane::Communication::instance(corvane::LISTENER_TESTER1);

    RefService service;
    if (!service.start()) {
        std::fprintf(stderr, "qv_strandsuite: %s\n", qPrintable(service.lastError()));
        return 2;
    }
    service.applyToThisProcess();
    SuiteFolder suite;
    if (!suite.isValid() || !service.seedAccount(QStringLiteral("strand@example.com"), QStringLiteral("secret-1"))) {
        std::fprintf(stderr, "qv_strandsuite: no suite folder or account\n");
        return 2;
    }
    DraxleProcess::seedSettings(QStringLiteral("strand@example.com"), QStringLiteral("secret-1"), suite.path());
    corvane::registry().set_runonce();

    QProcess tray;
    QProcessEnvironment env = service.env();
    env.insert(QStringLiteral("QV_STANDIN_LOG"), suite.logPath());
    tray.setProcessEnvironment(env);
    tray.setProgram(suite.program(QStringLiteral("qv_tarvik")));
    if (!tray.startDetached()) {
        std::fprintf(stderr, "qv_strandsuite: the tray did not start\n");
        return 2;
    }
    const QDeadlineTimer deadline(120000);
    while (!suiteRuns(suite)) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "qv_strandsuite: the suite did not come up\n");
            return 2;
        }
        QThread::msleep(100);
    }

    QSaveFile ready(QString::fromLocal8Bit(argv[2]));
    if (!ready.open(QIODevice::WriteOnly) || ready.write(describe(suite)) < 0 || !ready.commit()) {
        std::fprintf(stderr, "qv_strandsuite: cannot write %s\n", argv[2]);
        return 2;
    }
    if (mode == QLatin1String("abort")) {
        const rlimit noCore { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::abort();
    }
    if (mode == QLatin1String("fail"))
        return 1;
    for (;;)
        ::pause();
}
