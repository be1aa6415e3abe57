#include "suiteprocesses.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

QStringList SuiteProcesses::suiteNames()
{
    return { QStringLiteral("qv_tarvik"), QStringLiteral("qv_draxle"), QStringLiteral("qv_olvex"),
             QStringLiteral("qv_selkor"), QStringLiteral("qv_yortel") };
}

SuiteProcesses::SuiteProcesses(const QString& procRoot)
    : m_procRoot(procRoot)
{
}

namespace {

// The suite's message queues are named after the home folder, so a suite is
// the programs of one user and one home: a second session of the same user
// with another HOME (a test, a sandbox) is somebody else's suite.
bool sameHome(const QByteArray& procDir)
{
    QFile environ(QString::fromLocal8Bit(procDir) + QStringLiteral("/environ"));
    if (!environ.open(QIODevice::ReadOnly))
        return false;
    const QByteArray own = "HOME=" + qgetenv("HOME");
    const QList<QByteArray> entries = environ.readAll().split('\0');
    for (const QByteArray& entry : entries) {
        if (entry.startsWith("HOME="))
            return entry == own;
    }
    return qgetenv("HOME").isEmpty();
}

} // namespace

QList<pid_t> SuiteProcesses::find(const QStringList& names) const
{
    QList<pid_t> found;
    const uid_t me = getuid();
    const pid_t self = getpid();
    const QStringList entries = QDir(m_procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qlonglong pid = entry.toLongLong(&ok);
        if (!ok || pid <= 0 || pid == self)
            continue;
        const QByteArray dir = QFile::encodeName(m_procRoot + QLatin1Char('/') + entry);
        struct stat st;
        if (::stat(dir.constData(), &st) != 0 || st.st_uid != me)
            continue;
        // A zombie has ended already; it only waits for its parent.
        QFile stat(QString::fromLocal8Bit(dir) + QStringLiteral("/stat"));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            const int close = line.lastIndexOf(')');
            if (close >= 0 && close + 2 < line.size() && (line.at(close + 2) == 'Z' || line.at(close + 2) == 'X'))
                continue;
        }
        if (!sameHome(dir))
            continue;
        QFile comm(QString::fromLocal8Bit(dir) + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        // The kernel keeps at most 15 characters of the name; every name of
        // the suite is shorter, so an exact comparison is enough.
        if (names.contains(name))
            found.append(pid_t(pid));
    }
    std::sort(found.begin(), found.end());
    return found;
}

int SuiteProcesses::signalAll(const QList<pid_t>& pids, int signal)
{
    int done = 0;
    const pid_t self = getpid();
    for (pid_t pid : pids) {
        if (pid > 0 && pid != self && ::kill(pid, signal) == 0)
            ++done;
    }
    return done;
}
