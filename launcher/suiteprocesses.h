#ifndef QV_LAUNCHER_SUITEPROCESSES_H
#define QV_LAUNCHER_SUITEPROCESSES_H

#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// Finds the suite's running programs of this user and home, by the exact name the kernel
// keeps for each process, and signals them with kill(2). Other users' processes,
// the caller itself and programs whose command line merely mentions a name are
// never matched, and nothing goes through a shell.
class SuiteProcesses {
public:
    // The programs a stop ends: the tray and the programs it starts.
    static QStringList suiteNames();

    // procRoot: where the process table is (a test may point it elsewhere).
    explicit SuiteProcesses(const QString& procRoot = QStringLiteral("/proc"));

    // Process ids of this user's processes named exactly as one of names, in
    // ascending order, without the calling process.
    QList<pid_t> find(const QStringList& names) const;
    // Sends signal to each; the number that could be signalled.
    static int signalAll(const QList<pid_t>& pids, int signal);

private:
    QString m_procRoot;
};

#endif
