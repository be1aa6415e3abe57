// qv_launcher against stand-in processes: copies of sleep named like the suite's
// programs. The stop must reach this user's (and this home's) programs by their
// exact names only: never another user's process, a command line that merely
// mentions a name, a file in the working folder, or the launcher itself.
#include "suiteprocesses.h"

#include "corvane/settings/registry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString launcherPath()
{
    return qEnvironmentVariable("QV_BIN_DIR") + QStringLiteral("/qv_launcher");
}

} // namespace

class TestLauncher : public QObject {
    Q_OBJECT
private:
    // Under /tmp itself, so another user can run the programs copied there.
    QTemporaryDir m_dir { QStringLiteral("/tmp/qvlaunch-XXXXXX") };
    QList<QProcess*> m_started;

    // A copy of sleep under the given name, started from m_dir.
    QProcess* startNamed(const QString& name, const QStringList& prefix = {})
    {
        const QString copy = m_dir.filePath(name);
        if (!QFile::exists(copy))
            QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), copy);
        QFile::setPermissions(copy,
                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
                                  | QFile::ExeGroup);
        auto* p = new QProcess(this);
        if (prefix.isEmpty()) {
            p->start(copy, { QStringLiteral("600") });
        } else {
            p->start(prefix.first(), prefix.mid(1) + QStringList { copy, QStringLiteral("600") });
        }
        if (!p->waitForStarted(10000))
            return nullptr;
        m_started.append(p);
        return p;
    }

    int runLauncher(const QStringList& args, int timeoutMs = 60000, const QString& workDir = QString())
    {
        QProcess launcher;
        if (!workDir.isEmpty())
            launcher.setWorkingDirectory(workDir);
        launcher.start(launcherPath(), args);
        if (!launcher.waitForFinished(timeoutMs)) {
            launcher.kill();
            launcher.waitForFinished();
            return -100;
        }
        return launcher.exitStatus() == QProcess::NormalExit ? launcher.exitCode() : -200;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(launcherPath()));
        // Readable by other users too, for the other user's process.
        QFile::setPermissions(m_dir.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                  | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    }

    void cleanup()
    {
        for (QProcess* p : m_started) {
            if (p->state() != QProcess::NotRunning) {
                ::kill(pid_t(p->processId()), SIGKILL);
                p->waitForFinished(5000);
            }
            delete p;
        }
        m_started.clear();
    }

    void findsByExactNameOnly()
    {
        QProcess* daemon = startNamed(QStringLiteral("qv_draxle"));
        QVERIFY(daemon);
        // Mentions the name on its command line, runs under another name. It
        // waits on its input, not on a child that would outlive it.
        QProcess mention;
        mention.start(QStringLiteral("sh"),
                      { QStringLiteral("-c"), QStringLiteral("read line; echo qv_olvex"), QStringLiteral("qv_olvex") });
        QVERIFY(mention.waitForStarted());
        QProcess* similar = startNamed(QStringLiteral("qv_draxle2"));
        QVERIFY(similar);

        const SuiteProcesses procs;
        QTRY_COMPARE_WITH_TIMEOUT(procs.find({ QStringLiteral("qv_draxle") }),
                                  QList<pid_t> { pid_t(daemon->processId()) }, 5000);
        QVERIFY(procs.find({ QStringLiteral("qv_olvex") }).isEmpty());
        mention.kill();
        mention.waitForFinished();
    }

    void noArgumentsDoesNothing() { QCOMPARE(runLauncher({}), 0); }

    void unknownOptionFails() { QVERIFY(runLauncher({ QStringLiteral("--stop") }) != 0); }

    void startRunsTrayFromLocation()
    {
        QTemporaryDir suite;
        // A tray that records how it was started.
        QFile tray(suite.filePath(QStringLiteral("qv_tarvik")));
        QVERIFY(tray.open(QIODevice::WriteOnly));
        tray.write("#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started\"\n");
        tray.close();
        tray.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        corvane::registry().set_location(suite.path());
        QCOMPARE(runLauncher({ QStringLiteral("--start") }), 0);
        QFile started(suite.filePath(QStringLiteral("started")));
        QVERIFY(started.open(QIODevice::ReadOnly));
        QCOMPARE(started.readAll().trimmed(), QByteArray("--cold-start"));

        // No tray there: the launcher says it could not.
        QTemporaryDir empty;
        corvane::registry().set_location(empty.path());
        QVERIFY(runLauncher({ QStringLiteral("--start") }) != 0);
        corvane::registry().set_location(QString());
    }

    void shutdownWithNothingRunningEndsCleanly() { QCOMPARE(runLauncher({ QStringLiteral("--shutdown") }, 30000), 0); }

    void sigtermReachesTheTray()
    {
        QProcess* tray = startNamed(QStringLiteral("qv_tarvik"));
        QVERIFY(tray);
        QCOMPARE(runLauncher({ QStringLiteral("--shutdownsigterm") }, 30000), 0);
        QVERIFY(tray->waitForFinished(5000));
        QCOMPARE(tray->exitStatus(), QProcess::CrashExit);
    }

    void withoutATrayWhatIsLeftIsStopped_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("deafToTerm");
        QTest::newRow("--shutdown") << QStringLiteral("--shutdown") << false;
        QTest::newRow("--shutdown, deaf to SIGTERM") << QStringLiteral("--shutdown") << true;
        QTest::newRow("--shutdownsigterm") << QStringLiteral("--shutdownsigterm") << false;
        QTest::newRow("--shutdownsigterm, deaf to SIGTERM") << QStringLiteral("--shutdownsigterm") << true;
    }
    void withoutATrayWhatIsLeftIsStopped()
    {
        // The orphans of a crashed tray: a daemon and a panel, no tray.
        QFETCH(QString, option);
        QFETCH(bool, deafToTerm);
        QProcess* panel = startNamed(QStringLiteral("qv_olvex"));
        QVERIFY(panel);
        QTemporaryDir scripts;
        const QString daemonPath = scripts.filePath(QStringLiteral("qv_draxle"));
        QFile script(daemonPath);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QByteArray("#!/bin/sh\n") + (deafToTerm ? "trap '' TERM\n" : "")
                     + "while :; do sleep 0.2; done\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        auto* daemon = new QProcess(this);
        daemon->start(daemonPath, {});
        QVERIFY(daemon->waitForStarted(10000));
        m_started.append(daemon);
        const SuiteProcesses procs;
        QTRY_COMPARE_WITH_TIMEOUT(procs.find({ QStringLiteral("qv_draxle") }).size(), 1, 5000);

        QCOMPARE(runLauncher({ option }, 60000), 0);
        QVERIFY(panel->waitForFinished(5000));
        QVERIFY(daemon->waitForFinished(5000));
        QCOMPARE(daemon->exitStatus(), QProcess::CrashExit);
        QVERIFY(procs.find(SuiteProcesses::suiteNames()).isEmpty());
    }

    void sigkillLeavesOthersAlone()
    {
        QProcess* panel = startNamed(QStringLiteral("qv_olvex"));
        QProcess* daemon = startNamed(QStringLiteral("qv_draxle"));
        QVERIFY(panel && daemon);
        QProcess* foreign = nullptr;
        if (getuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
            foreign = startNamed(QStringLiteral("qv_selkor"),
                                 { QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                                   QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups") });
        }
        // A file named like a program in the launcher's working folder: a
        // shell pattern such as qv_* would have expanded to it.
        QTemporaryDir work;
        QFile decoy(work.filePath(QStringLiteral("qv_tarvik")));
        QVERIFY(decoy.open(QIODevice::WriteOnly));
        decoy.write("keep me\n");
        decoy.close();

        QCOMPARE(runLauncher({ QStringLiteral("--shutdownsigkill") }, 30000, work.path()), 0);
        QVERIFY(panel->waitForFinished(5000));
        QVERIFY(daemon->waitForFinished(5000));
        QFile kept(work.filePath(QStringLiteral("qv_tarvik")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep me\n"));
        if (!foreign)
            QSKIP("not root or no setpriv: another user's process cannot be made here");
        QCOMPARE(foreign->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
