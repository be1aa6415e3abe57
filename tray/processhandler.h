#ifndef QV_TARVIK_PROCESSHANDLER_H
#define QV_TARVIK_PROCESSHANDLER_H

#include "restartbackoff.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <memory>

// One program of the suite as the tray supervises it: owns the QProcess of its
// current run and starts the program again when it crashes or exits non-zero,
// unless it is being stopped. Restarts go through RestartBackoff, so a program
// that dies at once is retried at growing intervals instead of in a loop.
class ProcessHandler : public QObject {
    Q_OBJECT
public:
    static constexpr int StartTimeoutMs = 30000;

    // program: the executable's full path; it is started with no arguments.
    ProcessHandler(const QString& name, const QString& program, QObject* parent = nullptr);
    ~ProcessHandler() override;

    QString name() const { return m_name; }
    QString program() const { return m_program; }
    // A program that runs on demand only is never started again by the tray.
    void setRestartOnFailure(bool restart) { m_restartOnFailure = restart; }

    // Starts the program (forgetting the back-off: this is a start someone asked
    // for). True when it was running within StartTimeoutMs.
    bool start();
    QProcess::ProcessState state() const;
    bool isRunning() const { return state() != QProcess::NotRunning; }
    // The process id while running, else empty.
    QString pidText() const;
    qint64 pid() const;
    void terminate();
    void kill();
    // Marks the program as being stopped (no restart from now on) and cancels
    // a restart that is waiting for its turn.
    void beginStop();
    bool isStopping() const { return m_stopping; }
    // beginStop(), then waits up to ms for the program to end.
    bool waitForStop(int ms);
    // True while a restart waits for its back-off delay.
    bool restartPending() const { return m_restartTimer.isActive(); }
    // The delay of the pending (or last) restart.
    qint64 lastRestartDelayMs() const { return m_lastDelayMs; }

Q_SIGNALS:
    void processError(QProcess::ProcessError error);
    void startingProcess();
    void startingProcessComplete();
    // A restart was scheduled after delayMs (0: at once).
    void restartScheduled(qint64 delayMs);

public Q_SLOTS:
    void handleApplicationError(QProcess::ProcessError error);
    void handleFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    bool launch();
    void restart();

    QString m_name;
    QString m_program;
    bool m_stopping = false;
    bool m_restartOnFailure = true;
    std::unique_ptr<QProcess> m_process;
    QElapsedTimer m_runClock;
    RestartBackoff m_backoff;
    QTimer m_restartTimer;
    qint64 m_lastDelayMs = 0;
};

#endif
