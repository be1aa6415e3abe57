// However a test ends, nothing it started outlives it: run as CTest runs an
// x11 test (isolated.sh, xsession.sh), a program starts the suite with the
// tray detached from it (qv_strandsuite) and then aborts, fails, or has
// isolated.sh terminated or killed with its whole process tree (CTest's
// time-out). Afterwards no process carries the test's folder, no queue of the
// suite, of the program or named after the test's home is left, the folder is
// gone, and the test's output pipe is closed (CTest waits for that).
#include "corvane/ipc/communication.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Reads what is there on fd (non-blocking) into *out; true at end of file.
bool drain(int fd, QByteArray* out, int waitMs)
{
    pollfd p { fd, POLLIN, 0 };
    if (::poll(&p, 1, waitMs) <= 0)
        return false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out->append(buffer, int(n));
            continue;
        }
        return n == 0;
    }
}

qint64 parentOf(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return rest.size() > 1 ? rest.at(1).toLongLong() : -1;
}

// As CTest ends a test that ran out of time: SIGKILL to the process and to
// every process below it at that moment.
void killTree(qint64 root)
{
    QList<qint64> tree { root };
    for (int i = 0; i < tree.size(); ++i) {
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (ok && parentOf(entry) == tree.at(i))
                tree.append(pid);
        }
    }
    for (qint64 pid : tree)
        ::kill(pid_t(pid), SIGKILL);
}

// Processes whose environment names the folder.
QStringList processesOf(const QString& folder)
{
    QStringList out;
    const QByteArray needle = folder.toLocal8Bit() + '/';
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        entry.toLongLong(&ok);
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (ok && environ.open(QIODevice::ReadOnly) && environ.readAll().contains(needle)) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
            comm.open(QIODevice::ReadOnly);
            out << entry + QLatin1Char(' ') + QString::fromLocal8Bit(comm.readAll().trimmed());
        }
    }
    return out;
}

QStringList namedQueuesOf(const QString& home)
{
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", home.toLocal8Bit());
    QStringList out;
    for (corvane::receivers_t r : { corvane::LISTENER_DRAXLE, corvane::LISTENER_YORTEL, corvane::LISTENER_PIMSEL,
                                    corvane::LISTENER_SELKOR, corvane::LISTENER_TARVIK, corvane::LISTENER_OLVEX,
                                    corvane::LISTENER_TESTER2, corvane::LISTENER_TESTER1 })
        out << QString::fromLatin1(corvane::Communication::queueName(r));
    qputenv("HOME", saved);
    return out;
}

QStringList existingQueues(const QStringList& names)
{
    QStringList out;
    for (const QString& name : names) {
        if (QFile::exists(QStringLiteral("/dev/shm/") + name))
            out << name;
    }
    return out;
}

} // namespace

class TestIsolatedLeftovers : public QObject {
    Q_OBJECT
private slots:
    void nothingOutlivesTheTest_data()
    {
        QTest::addColumn<QString>("mode"); // how qv_strandsuite ends
        QTest::addColumn<int>("signal"); // sent to isolated.sh, 0: none
        QTest::newRow("the test aborts") << "abort" << 0;
        QTest::newRow("the test fails") << "fail" << 0;
        QTest::newRow("isolated.sh is terminated") << "wait" << int(SIGTERM);
        QTest::newRow("CTest's time-out kills the tree") << "wait" << int(SIGKILL);
    }

    void nothingOutlivesTheTest()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        const QString source = qEnvironmentVariable("QV_SOURCE_DIR");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString readyPath = dir.filePath(QStringLiteral("ready"));

        // The test's output goes into a pipe of ours, as into CTest's.
        int output[2];
        QCOMPARE(::pipe2(output, O_CLOEXEC), 0);
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        const int writeEnd = output[1];
        run.setChildProcessModifier([writeEnd] {
            ::dup2(writeEnd, STDOUT_FILENO);
            ::dup2(writeEnd, STDERR_FILENO);
        });
        run.start(QStringLiteral("bash"),
                  { source + QStringLiteral("/tests/isolated.sh"), source + QStringLiteral("/tests/support/xsession.sh"),
                    qEnvironmentVariable("QV_TEST_BIN_DIR") + QStringLiteral("/qv_strandsuite"), mode, readyPath });
        ::close(output[1]);
        const int readEnd = output[0];
        ::fcntl(readEnd, F_SETFL, O_NONBLOCK);
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer { readEnd };
        QVERIFY(run.waitForStarted(10000));

        QByteArray text;
        bool closed = false;
        QDeadlineTimer upBy(180000);
        while (!QFile::exists(readyPath) && !closed && !upBy.hasExpired())
            closed = drain(readEnd, &text, 100);
        QVERIFY2(QFile::exists(readyPath), text.right(3000).constData());
        QFile ready(readyPath);
        QVERIFY(ready.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = ready.readAll().split('\n');
        const QString home = QString::fromLocal8Bit(lines.value(0));
        QVERIFY2(home.endsWith(QStringLiteral("/home")), lines.value(0).constData());
        const QString folder = home.chopped(5);
        QStringList queues = namedQueuesOf(home);
        int programs = 0;
        for (const QByteArray& line : lines) {
            if (line.startsWith("queue "))
                queues << QString::fromLatin1(line.mid(6));
            programs += line.startsWith("pid ");
        }
        QVERIFY2(programs >= 5, lines.join('\n').constData()); // tray, daemon, panel, manager, itself

        if (signal == SIGKILL)
            killTree(run.processId());
        else if (signal != 0)
            ::kill(pid_t(run.processId()), signal);
        QVERIFY(run.waitForFinished(60000));
        if (signal == SIGKILL) {
            QCOMPARE(run.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(run.exitStatus(), QProcess::NormalExit);
            QCOMPARE(run.exitCode(), signal ? 128 + signal : mode == QLatin1String("abort") ? 128 + SIGABRT : 1);
        }

        QDeadlineTimer closedBy(30000);
        while (!closed && !closedBy.hasExpired())
            closed = drain(readEnd, &text, 100);
        QVERIFY2(closed, text.right(3000).constData());
        // The watcher ends what is left in rounds; a sanitizer build under
        // load can take its time to go.
        QTRY_COMPARE_WITH_TIMEOUT(processesOf(folder), QStringList(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(existingQueues(queues), QStringList(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder), 10000);
        // Left by a test that ended by itself: said, naming the programs
        // (those on the test's display are ended by xsession.sh, before it).
        if (signal == 0) {
            const int said = text.indexOf("qv_strandsuite left programs running");
            QVERIFY2(said >= 0, text.right(2000).constData());
            const QByteArray names = text.mid(said);
            QVERIFY2(names.contains("qv_tarvik") && names.contains("qv_draxle"), names.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestIsolatedLeftovers)
#include "tst_isolatedleftovers.moc"
