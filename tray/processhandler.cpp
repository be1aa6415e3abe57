/*
 * Runs one program through a fresh QProcess for each launch. start() clears the back-off and any
 * waiting restart before it launches; a bad end goes through handleFinished(), which asks the
 * back-off for a delay and arms a timer that leads to restart() and launch() again. The stopping
 * flag cuts this loop, so it has to be set before the program is told to end, or its exit would
 * count as a failure.
 */
#include "processhandler.h"

ProcessHandler::ProcessHandler(const QString& name, const QString& program, QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_program(program)
{
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &ProcessHandler::restart);
}

ProcessHandler::~ProcessHandler()
{
    m_stopping = true;
    m_restartTimer.stop();
    if (m_process) {
        // Without this, the finish caused by the kill below would call back into a handler that is
        // being destroyed.
        m_process->disconnect(this);
        // A QProcess destroyed while its program runs kills it; wait for that
        // so no zombie is left behind.
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

bool ProcessHandler::start()
{
    m_restartTimer.stop();
    m_backoff.reset();
    return launch();
}

bool ProcessHandler::launch()
{
    Q_EMIT startingProcess();
    if (m_process) {
        m_process->disconnect(this);
        // Deletion is left to the event loop, because the old QProcess may still have work of its
        // own pending.
        m_process.release()->deleteLater();
    }
    m_process = std::make_unique<QProcess>();
    connect(m_process.get(), &QProcess::errorOccurred, this, &ProcessHandler::handleApplicationError);
    connect(m_process.get(), &QProcess::errorOccurred, this, &ProcessHandler::processError);
    connect(m_process.get(), &QProcess::finished, this, &ProcessHandler::handleFinished);
    // The programs' output joins the tray's own; a pipe nobody reads would
    // stall a chatty program once it is full.
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->setInputChannelMode(QProcess::ForwardedInputChannel);
    m_process->setProgram(m_program);
    m_process->setArguments({});
    m_process->start(QIODevice::ReadWrite);
    const bool started = m_process->waitForStarted(StartTimeoutMs);
    // The clock measures from a confirmed start; handleFinished() hands the elapsed time to the
    // back-off to choose the next delay.
    if (started)
        m_runClock.start();
    Q_EMIT startingProcessComplete();
    return started;
}

void ProcessHandler::restart()
{
    if (m_stopping || isRunning())
        return;
    launch();
}

QProcess::ProcessState ProcessHandler::state() const
{
    return m_process ? m_process->state() : QProcess::NotRunning;
}

QString ProcessHandler::pidText() const
{
    // While the program is still starting this is empty, as it is after the end.
    return state() == QProcess::Running ? QString::number(m_process->processId()) : QString();
}

qint64 ProcessHandler::pid() const
{
    return state() == QProcess::Running ? m_process->processId() : 0;
}

void ProcessHandler::terminate()
{
    if (state() == QProcess::Running)
        m_process->terminate();
}

void ProcessHandler::kill()
{
    if (state() == QProcess::Running)
        m_process->kill();
}

void ProcessHandler::beginStop()
{
    m_stopping = true;
    m_restartTimer.stop();
}

bool ProcessHandler::waitForStop(int ms)
{
    beginStop();
    // waitForFinished() returns false for a process that has already ended, so that case is
    // answered first.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return true;
    return m_process->waitForFinished(ms);
}

void ProcessHandler::handleApplicationError(QProcess::ProcessError)
{
}

void ProcessHandler::handleFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Both values count: a crash is restarted even if its exit code is 0, and a normal exit with
    // code 3 is restarted too.
    if ((exitCode == 0 && exitStatus == QProcess::NormalExit) || m_stopping || !m_restartOnFailure)
        return;
    const qint64 ranMs = m_runClock.isValid() ? m_runClock.elapsed() : 0;
    m_lastDelayMs = m_backoff.nextDelay(ranMs);
    Q_EMIT restartScheduled(m_lastDelayMs);
    // Always through the event loop: a restart from inside this slot would
    // re-enter QProcess from its own signal.
    m_restartTimer.start(int(m_lastDelayMs));
}
