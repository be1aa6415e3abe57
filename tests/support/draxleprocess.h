// Test fixture around a real qv_draxle process.
//
// The daemon runs from $QV_BIN_DIR with the test's own HOME (so its settings,
// logs and IPC queues are the test's), with the environment a RefService
// hands out applied. start() waits until the daemon answers requests (an
// alert registration answered at once), not merely until its process exists.
// stop() asks it to stop by message, then SIGTERM, then SIGKILL.
#ifndef QV_TESTS_SUPPORT_DRAXLEPROCESS_H
#define QV_TESTS_SUPPORT_DRAXLEPROCESS_H

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class DraxleProcess {
public:
    DraxleProcess();
    ~DraxleProcess(); // stop() when it still runs

    DraxleProcess(const DraxleProcess&) = delete;
    DraxleProcess& operator=(const DraxleProcess&) = delete;

    static QString binDir(); // $QV_BIN_DIR

    // Writes the daemon's settings through corvane::registry of this process
    // (same HOME): "Location" (default $QV_BIN_DIR) and the account. Call it
    // after the RefService environment is applied to this process, so the
    // values are enciphered with the same deployment configuration.
    static void seedSettings(const QString& email, const QString& password, const QString& location = binDir());

    // Environment of the daemon; default: this process's environment.
    void setEnvironment(const QProcessEnvironment& env) { m_env = env; }
    QProcessEnvironment environment() const { return m_env; }
    // Another program in place of $QV_BIN_DIR/qv_draxle (e.g. a copy).
    void setProgram(const QString& path) { m_program = path; }

    // Starts the daemon and waits until it answers requests. False when it
    // exited or did not answer in time.
    bool start(int timeoutMs = 60000);
    // Starts the process without waiting (for tests of early exits).
    void launch();
    // Waits for the process to end; false on time-out.
    bool waitForExit(int timeoutMs = 60000);
    // Waits until the daemon answers requests (see start()).
    bool waitUntilServing(int timeoutMs = 60000);

    // MESSAGE_TYPE_SHUTDOWN_DRAXLE, then SIGTERM, then SIGKILL.
    bool stop(int timeoutMs = 30000);
    void terminate(); // SIGTERM only
    void kill(); // SIGKILL and wait
    // SIGSTOP / SIGCONT: a daemon that stops reading without exiting. It is
    // stopped only while it holds no lock of its queue (stopQueueReader);
    // false when that moment did not come.
    bool suspend();
    void resume();

    bool isRunning() const;
    qint64 pid() const;
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;
    // Everything the daemon printed so far.
    QByteArray standardOutput();
    QByteArray standardError();

private:
    void drain();

    std::unique_ptr<QProcess> m_process;
    QProcessEnvironment m_env;
    QString m_program;
    QByteArray m_stdout;
    QByteArray m_stderr;
};

#endif
