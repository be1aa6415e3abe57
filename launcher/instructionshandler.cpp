/*
 * Turns a launcher option into a chain of timed steps on the Qt event loop, each harsher than the
 * last: stop messages, SIGTERM, SIGKILL, then giving up. waitForSuite() links the steps by polling
 * the process table and either ending early or calling the next one. At five seconds a step, a
 * --shutdown whose messages arrive but stop nothing takes about 15 seconds. The paths end in
 * shutDownSelf(), which turns m_failed into the status sent with finished().
 */
#include "instructionshandler.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/settings/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

InstructionsHandler::InstructionsHandler(QObject* parent)
    : QObject(parent)
{
}

bool InstructionsHandler::isOption(const QString& argument)
{
    return argument == QLatin1String("--start") || argument == QLatin1String("--shutdown")
        || argument == QLatin1String("--shutdownsigterm") || argument == QLatin1String("--shutdownsigkill");
}

QString InstructionsHandler::suiteDirectory()
{
    const QString location = corvane::registry().get_location();
    return location.isEmpty() ? QCoreApplication::applicationDirPath() : location;
}

bool InstructionsHandler::dispatchInstruction(const QString& argument, const QString& directory)
{
    if (argument == QLatin1String("--start")) {
        if (!startProgram(QStringLiteral("qv_tarvik"), directory, { QStringLiteral("--cold-start") }))
            m_failed = true;
        return false;
    }
    if (argument == QLatin1String("--shutdown")) {
        corvane::Communication* channel = nullptr;
        try {
            channel = corvane::Communication::instance(corvane::LISTENER_ANONYMOUS);
        } catch (const corvane::Communication::UnableToListenError&) {
            std::fputs("Failed to create corvane::Communication\n", stdout);
            std::fflush(stdout);
            // Without a channel no message can be sent, so the signal step starts at once.
            // Returning false keeps the caller from running awaitShutdown() beside it.
            shutDownBySigTerm();
            return false;
        }
        channel->shutdown(corvane::LISTENER_TARVIK, true);
        channel->shutdown(corvane::LISTENER_OLVEX, true);
        channel->shutdown(corvane::LISTENER_SELKOR, true);
        std::unique_ptr<Draxle::Communication> daemon(new Draxle::Communication(channel));
        // Synchronous, so the launcher knows whether the daemon got it.
        if (daemon->shutdownDraxle(true))
            return true;
        shutDownBySigTerm();
        return false;
    }
    if (argument == QLatin1String("--shutdownsigterm")) {
        shutDownBySigTerm();
        return false;
    }
    if (argument == QLatin1String("--shutdownsigkill")) {
        shutDownBySigKill();
        return false;
    }
    return false;
}

bool InstructionsHandler::startProgram(const QString& name, const QString& directory, const QStringList& arguments)
{
    QString dir = directory;
    // An existing directory is taken as it is. Otherwise its double quotes are dropped, so a value
    // stored with quotes around /opt/qv still works.
    if (!QDir(dir).exists())
        dir.remove(QLatin1Char('"'));
    const QString program = QDir(dir).absoluteFilePath(name);
    const QFileInfo info(program);
    bool started = false;
    if (info.isFile() && info.isExecutable()) {
        // Detached: the tray outlives the launcher and keeps writing to the
        // launcher's terminal, not to a pipe that closes with the launcher.
        started = QProcess::startDetached(program, arguments);
    }
    if (!started)
        std::fprintf(stderr, "qv_launcher: could not start %s\n", qPrintable(program));
    // Set after a failed start too, so that the launcher ends either way.
    QTimer::singleShot(StartLingerMs, this, &InstructionsHandler::shutDownSelf);
    return started;
}

bool InstructionsHandler::suiteGone() const
{
    return m_processes.find(SuiteProcesses::suiteNames()).isEmpty();
}

void InstructionsHandler::waitForSuite(int ms, void (InstructionsHandler::*next)())
{
    // The first check comes PollMs later, not within this call. The clock is shared with the
    // lambda, which outlives this function.
    auto* poll = new QTimer(this);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    connect(poll, &QTimer::timeout, this, [this, poll, clock, ms, next] {
        // Another chain has already ended the launcher, so this one must not go on to its next
        // signal.
        if (m_done) {
            poll->deleteLater();
            return;
        }
        if (suiteGone()) {
            poll->deleteLater();
            shutDownSelf();
            return;
        }
        if (clock->elapsed() >= ms) {
            poll->deleteLater();
            (this->*next)();
        }
    });
    poll->start(PollMs);
}

void InstructionsHandler::awaitShutdown()
{
    waitForSuite(StepMs, &InstructionsHandler::shutDownBySigTerm);
}

void InstructionsHandler::shutDownBySigTerm()
{
    QList<pid_t> targets = m_processes.find({ QStringLiteral("qv_tarvik") });
    // The tray stops the programs it started. Without one (it crashed and
    // left them behind, say) nobody would, so they get the signal themselves.
    if (targets.isEmpty())
        targets = m_processes.find(SuiteProcesses::suiteNames());
    if (targets.isEmpty()) {
        // Nothing is left to signal, yet the end still goes through the timer: dispatch runs
        // before main enters exec(), and QCoreApplication::exit has no effect until then. The
        // first poll normally ends the launcher after about 100 ms.
        waitForSuite(StepMs, &InstructionsHandler::shutDownSelf);
        return;
    }
    SuiteProcesses::signalAll(targets, SIGTERM);
    waitForSuite(StepMs, &InstructionsHandler::checkProcessActive);
}

void InstructionsHandler::checkProcessActive()
{
    if (suiteGone())
        shutDownSelf();
    else
        shutDownBySigKill();
}

void InstructionsHandler::shutDownBySigKill()
{
    // Looks the processes up anew, so the signal goes to what is running now and not to an earlier
    // list.
    SuiteProcesses::signalAll(m_processes.find(SuiteProcesses::suiteNames()), SIGKILL);
    waitForSuite(StepMs, &InstructionsHandler::giveUp);
}

void InstructionsHandler::giveUp()
{
    if (!suiteGone()) {
        std::fputs("qv_launcher: programs of the suite are still running\n", stderr);
        m_failed = true;
    }
    shutDownSelf();
}

void InstructionsHandler::shutDownSelf()
{
    // Several options or timers can get here; the flag lets finished() go out once, with the
    // status known at that moment.
    if (m_done)
        return;
    m_done = true;
    Q_EMIT finished(m_failed ? 1 : 0);
}
