#ifndef QV_LAUNCHER_INSTRUCTIONSHANDLER_H
#define QV_LAUNCHER_INSTRUCTIONSHANDLER_H

#include "suiteprocesses.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Carries out the launcher's options:
//   --start             start the tray (it starts the rest); end 3 s later
//   --shutdown          ask the suite to stop by message, then the SIGTERM step
//   --shutdownsigterm   SIGTERM to the tray; SIGKILL to whatever of the suite is left
//   --shutdownsigkill   SIGKILL to the suite
// Each step waits at most its time (5 s) and ends the launcher as soon as the
// suite is gone. The exit status is 0 when everything asked for was done.
class InstructionsHandler : public QObject {
    Q_OBJECT
public:
    static constexpr int StartLingerMs = 3000;
    static constexpr int StepMs = 5000;
    static constexpr int PollMs = 100;

    explicit InstructionsHandler(QObject* parent = nullptr);

    // True when the caller is to run the SIGTERM step after StepMs.
    bool dispatchInstruction(const QString& argument, const QString& directory);
    bool startProgram(const QString& name, const QString& directory, const QStringList& arguments);
    // The folder the suite is started from: "Location", else the launcher's own.
    static QString suiteDirectory();
    static bool isOption(const QString& argument);
    bool failed() const { return m_failed; }

    // Where processes are looked up (tests).
    void setProcesses(const SuiteProcesses& processes) { m_processes = processes; }

public Q_SLOTS:
    // After the stop messages: the SIGTERM step once StepMs pass, unless the
    // suite has gone by then.
    void awaitShutdown();
    void shutDownBySigTerm();
    void shutDownBySigKill();
    void shutDownSelf();
    void checkProcessActive();

Q_SIGNALS:
    void finished(int status);

private:
    bool suiteGone() const;
    void giveUp();
    // Calls next after ms, or ends the launcher once the suite is gone.
    void waitForSuite(int ms, void (InstructionsHandler::*next)());

    SuiteProcesses m_processes;
    bool m_failed = false;
    bool m_done = false;
};

#endif
