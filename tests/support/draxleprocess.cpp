/*
 * Runs one daemon process at a time through QProcess and gathers what it prints in two buffers.
 * launch() replaces the process object and empties the buffers, waitUntilServing() then probes the
 * daemon over IPC with a client of its own, and stop() goes from a message to signals. The state
 * queries take a missing process object as "not running", so they can be called before the first
 * launch().
 */
#include "draxleprocess.h"

#include "draxleclient.h"
#include "stopqueuereader.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/protocol.h"
#include "corvane/settings/registry.h"

#include <QDeadlineTimer>
#include <QDir>

#include <csignal>
#include <sys/prctl.h>

DraxleProcess::DraxleProcess()
    : m_env(QProcessEnvironment::systemEnvironment())
    , m_program(binDir() + QStringLiteral("/qv_draxle"))
{
}

DraxleProcess::~DraxleProcess()
{
    if (isRunning())
        stop();
}

QString DraxleProcess::binDir()
{
    return QString::fromLocal8Bit(qgetenv("QV_BIN_DIR"));
}

void DraxleProcess::seedSettings(const QString& email, const QString& password, const QString& location)
{
    corvane::registry settings;
    settings.set_location(location);
    settings.set_email(email);
    settings.set_password(password);
}

void DraxleProcess::launch()
{
    m_stdout.clear();
    m_stderr.clear();
    // Destroys the previous QProcess, whose destructor kills a child that still runs, so a second
    // launch() does not leave two daemons behind.
    m_process = std::make_unique<QProcess>();
    // A test that dies (a failed check under a sanitizer, a time-out) takes
    // the program with it instead of leaving it running.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process->setProcessEnvironment(m_env);
    m_process->setProgram(m_program);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start();
    // The result is not looked at: after a failed start the state is NotRunning, which
    // waitUntilServing() turns into false on its first pass.
    m_process->waitForStarted(10000);
}

bool DraxleProcess::start(int timeoutMs)
{
    launch();
    return waitUntilServing(timeoutMs);
}

bool DraxleProcess::waitUntilServing(int timeoutMs)
{
    // An alert registration is answered at once with the session status, but
    // only once the daemon dispatches requests, which is what tests need.
    QDeadlineTimer deadline(timeoutMs);
    DraxleClient client;
    while (!deadline.hasExpired()) {
        if (!isRunning())
            return false;
        if (client.registerAlerts(1)) {
            // The wait is kept within 1 to 2000 ms: with 500 ms left it lasts 500, with 30000 left
            // it lasts 2000 and the loop registers again.
            DraxleClient::Message answer;
            // Each attempt is answered once it is dispatched; a short wait on a
            // loaded machine only piles up answers that reach the tests later.
            if (client.waitFor(corvane::MESSAGE_TYPE_SESSION_ALERT, &answer,
                               int(qBound(qint64(1), deadline.remainingTime(), qint64(2000))))) {
                client.sendWithId(corvane::MESSAGE_TYPE_UNREGISTER_ALERTS, QByteArray(), QByteArray());
                client.settle(50);
                return true;
            }
        } else {
            client.settle(100);
        }
    }
    return false;
}

bool DraxleProcess::waitForExit(int timeoutMs)
{
    if (!m_process)
        return true;
    // The state is checked first because waitForFinished() returns false for a process that has
    // already ended.
    const bool done = m_process->state() == QProcess::NotRunning || m_process->waitForFinished(timeoutMs);
    drain();
    return done;
}

// True when nothing ran or the process ended within timeoutMs of the message; an exit that needed
// a signal gives false. The message and SIGTERM each get the full time, so 30000 can mean a minute
// before kill().
bool DraxleProcess::stop(int timeoutMs)
{
    if (!isRunning())
        return true;
    corvane::Communication::instance(corvane::LISTENER_ANONYMOUS)
        ->send(corvane::LISTENER_DRAXLE, corvane::MESSAGE_TYPE_SHUTDOWN_DRAXLE, QByteArray(), QByteArray(), true);
    if (waitForExit(timeoutMs))
        return true;
    terminate();
    if (waitForExit(timeoutMs))
        return false;
    kill();
    return false;
}

void DraxleProcess::terminate()
{
    if (isRunning())
        ::kill(pid_t(m_process->processId()), SIGTERM);
}

void DraxleProcess::kill()
{
    if (!isRunning())
        return;
    m_process->kill();
    m_process->waitForFinished(10000);
    drain();
}

bool DraxleProcess::suspend()
{
    return isRunning()
        && stopQueueReader(m_process->processId(), corvane::Communication::queueName(corvane::LISTENER_DRAXLE));
}

void DraxleProcess::resume()
{
    if (isRunning())
        ::kill(pid_t(m_process->processId()), SIGCONT);
}

bool DraxleProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 DraxleProcess::pid() const
{
    return m_process ? m_process->processId() : 0;
}

int DraxleProcess::exitCode() const
{
    // Before the first launch(), -1 here and CrashExit below keep a missing process from looking
    // like a normal exit.
    return m_process ? m_process->exitCode() : -1;
}

QProcess::ExitStatus DraxleProcess::exitStatus() const
{
    return m_process ? m_process->exitStatus() : QProcess::CrashExit;
}

void DraxleProcess::drain()
{
    if (!m_process)
        return;
    // Reading takes the bytes out of QProcess, so they are appended here and later calls still
    // return the output from the start of the run.
    m_stdout += m_process->readAllStandardOutput();
    m_stderr += m_process->readAllStandardError();
}

QByteArray DraxleProcess::standardOutput()
{
    drain();
    return m_stdout;
}

QByteArray DraxleProcess::standardError()
{
    drain();
    return m_stderr;
}
