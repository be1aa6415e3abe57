#ifndef QV_TARVIK_PROCESSMAINTAINER_H
#define QV_TARVIK_PROCESSMAINTAINER_H

#include <QMap>
#include <QObject>
#include <QProcess>
#include <QSharedPointer>
#include <QString>

#include <exception>
#include <functional>

class ProcessHandler;

// The tray's table of the suite's programs by id. Starts a program from the
// tray's own folder (once: a running program is not started twice), restarts it
// when it ends badly (ProcessHandler) and stops them all at the end.
class ProcessMaintainer : public QObject {
    Q_OBJECT
public:
    // Program ids; stored nowhere, but kept in this order.
    enum program_t { DRAXLE = 0, HENDRA = 1, SELKOR = 2, OLVEX = 3, YORTEL = 4 };
    static constexpr int ProgramCount = 5;
    static const char* programName(int id);

    // No usable form of the program folder exists.
    class BadDir : public virtual std::bad_exception { };

    // Grace periods of stopAll(): to end by itself, then after SIGTERM.
    static constexpr int StopGraceMs = 15000;
    static constexpr int TerminateGraceMs = 5000;

    // dir: the folder the programs are started from; empty means the
    // application's own folder. Throws BadDir.
    explicit ProcessMaintainer(QObject* parent = nullptr, const QString& dir = QString());
    ~ProcessMaintainer() override;

    QString appDir() const { return m_appDir; }
    // True when the program is starting or running, or was started now.
    bool start(int id);
    // Asks a running program to stop in its own terms (a message); returns
    // false when the program has no such way, and it then gets SIGTERM.
    using StopRequest = std::function<bool(int id)>;
    void setStopRequest(StopRequest request) { m_stopRequest = std::move(request); }

    // Stops every running program, all at once: each is asked to stop (or
    // sent SIGTERM), they all get StopGraceMs to end, then the ones left
    // SIGTERM and TerminateGraceMs, then SIGKILL.
    void stopAll();
    QSharedPointer<ProcessHandler> handler(int id) const { return m_handlers.value(id); }
    void logEvent(int id, const QString& message);

public Q_SLOTS:
    void terminateAll();
    void handleApplicationError(QProcess::ProcessError error);

private:
    // Waits until none of ids runs or ms pass; returns those still running.
    QList<int> waitForEnd(const QList<int>& ids, int ms);

    QString m_appDir;
    StopRequest m_stopRequest;
    QMap<int, QSharedPointer<ProcessHandler>> m_handlers;
};

#endif
