// A test's cleanup touches only what is the test's own. Run as CTest runs a
// test (isolated.sh, with xsession.sh for a desktop), a small command stands
// in for the test program while programs of the same user that are no part
// of it run beside it: they use the test desktop's display, or the display
// the caller's DISPLAY names where no X server runs (a terminal that kept
// the DISPLAY of a desktop that has ended), or they left a message queue
// behind on purpose. They outlive the test; what the test left of its own
// still goes, and a test that passed but left a program running fails.
#include "corvane/ipc/communication.h"
#include "corvane/ipc/ipcqueue.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

using corvane::IpcQueue;

namespace {

// A program of the same user beside the test, with nothing of the test in
// its environment but the display it names. Ended when the test function
// ends, and with this program should it die first.
class Bystander {
public:
    explicit Bystander(const QString& display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        m_process.setProcessEnvironment(env);
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(QStringLiteral("sleep"), { QStringLiteral("600") });
    }
    bool started() { return m_process.waitForStarted(10000); }
    // Still there: neither ended nor stopped.
    bool runs()
    {
        if (m_process.waitForFinished(300))
            return false;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2, 1) == "S";
    }
    ~Bystander()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

// The test program's stand-in: writes its DISPLAY and, with "leave", the pid
// of a program it leaves running into READY; waits for GO; ends with STATUS.
// With "queue" it first leaves a queue named after a home in its own
// temporary folder, as a test that crashed would.
const char* const standIn = R"(
ready=$1 go=$2 what=$3 status=$4
left=""
if [ "$what" = leave ]; then
  sleep 600 &
  left=$!
fi
printf '%s\n%s\n' "${DISPLAY:-}" "$left" >"$ready.new" && mv "$ready.new" "$ready"
while [ ! -e "$go" ]; do sleep 0.05; done
if [ "$what" = queue ]; then
  mkdir "$TMPDIR/crashed-home"
  sum=$(printf '%s' "draxle$TMPDIR/crashed-home" | md5sum)
  : >"/dev/shm/QVD${sum:0:13}"
  echo "own queue QVD${sum:0:13}"
fi
exit "$status"
)";

// A run of the stand-in through the fixtures, as CTest runs a test.
class Run {
public:
    Run(const QString& folder, bool desktop, const QString& what, int status, const QString& callersDisplay)
        : m_ready(folder + QStringLiteral("/ready"))
        , m_go(folder + QStringLiteral("/go"))
    {
        const QString source = qEnvironmentVariable("QV_SOURCE_DIR");
        QStringList arguments { source + QStringLiteral("/tests/isolated.sh") };
        if (desktop)
            arguments << source + QStringLiteral("/tests/support/xsession.sh");
        arguments << QStringLiteral("bash") << QStringLiteral("-c") << QString::fromLatin1(standIn)
                  << QStringLiteral("stand-in") << m_ready << m_go << what << QString::number(status);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (callersDisplay.isNull())
            env.remove(QStringLiteral("DISPLAY"));
        else
            env.insert(QStringLiteral("DISPLAY"), callersDisplay);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("bash"), arguments);
    }
    ~Run()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(30000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The stand-in's DISPLAY and the pid of the program it left, once it
    // runs; empty when it did not come up.
    QStringList ready()
    {
        QDeadlineTimer upBy(120000);
        while (!QFile::exists(m_ready) && m_process.state() != QProcess::NotRunning && !upBy.hasExpired())
            QTest::qWait(50);
        QFile file(m_ready);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    }
    // Lets the stand-in end; true once the fixtures ended too.
    bool finish()
    {
        QFile go(m_go);
        if (!go.open(QIODevice::WriteOnly))
            return false;
        go.close();
        return m_process.waitForFinished(120000);
    }
    int exitCode() const
    {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QByteArray output() { return m_output += m_process.readAll(); }

private:
    QString m_ready;
    QString m_go;
    QProcess m_process;
    QByteArray m_output;
};

// The first display no X server holds now: the one a desktop started next
// takes, unless it steps aside.
QString freeDisplay()
{
    QTemporaryDir dir;
    const QString numberFile = dir.filePath(QStringLiteral("number"));
    QProcess xvfb;
    xvfb.setStandardOutputFile(QProcess::nullDevice());
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    xvfb.start(QStringLiteral("bash"), { QStringLiteral("-c"), QStringLiteral("exec Xvfb -displayfd 3 -nolisten tcp 3>\"$0\""), numberFile });
    QString number;
    QDeadlineTimer upBy(30000);
    while (number.isEmpty() && xvfb.state() != QProcess::NotRunning && !upBy.hasExpired()) {
        QTest::qWait(50);
        QFile file(numberFile);
        if (file.open(QIODevice::ReadOnly) && file.readAll().endsWith('\n')) {
            file.seek(0);
            number = QString::fromLatin1(file.readAll().trimmed());
        }
    }
    xvfb.terminate();
    xvfb.waitForFinished(10000);
    return number.isEmpty() ? QString() : QLatin1Char(':') + number;
}

// A process that runs, or is stopped; not one that ended, waiting to be reaped.
bool alive(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

bool exists(const QByteArray& queue)
{
    return IpcQueue::owner(queue) == IpcQueue::Mine;
}

} // namespace

class TestIsolatedBystanders : public QObject {
    Q_OBJECT
private slots:
    void programsOfOthersOutliveTheDesktop_data()
    {
        QTest::addColumn<bool>("deadCallersDisplay"); // the caller's DISPLAY names a display with no server
        QTest::addColumn<bool>("leave"); // the test leaves a program of its own running
        QTest::newRow("beside a test that passed") << false << false;
        QTest::newRow("the caller's display has no server") << true << false;
        QTest::newRow("the test left a program running") << false << true;
    }

    // Beside the test run programs that use its desktop's display, and with
    // a dead caller's display one that names it. None is stopped or ended;
    // the test's own program left running is ended, named, and fails it.
    void programsOfOthersOutliveTheDesktop()
    {
        QFETCH(bool, deadCallersDisplay);
        QFETCH(bool, leave);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString callersDisplay;
        if (qEnvironmentVariableIsSet("DISPLAY"))
            callersDisplay = qEnvironmentVariable("DISPLAY", QStringLiteral(""));
        std::unique_ptr<Bystander> onCallersDisplay;
        if (deadCallersDisplay) {
            callersDisplay = freeDisplay();
            QVERIFY(!callersDisplay.isEmpty());
            onCallersDisplay = std::make_unique<Bystander>(callersDisplay);
            QVERIFY(onCallersDisplay->started());
        }

        Run run(dir.path(), true, leave ? QStringLiteral("leave") : QString(), 0, callersDisplay);
        const QStringList ready = run.ready();
        QVERIFY2(ready.size() >= 2 && ready.at(0).startsWith(QLatin1Char(':')), run.output().constData());
        const QString display = ready.at(0);
        const QString leftPid = ready.at(1);
        if (deadCallersDisplay)
            QVERIFY2(display != callersDisplay, qPrintable(display));
        Bystander onTestDisplay(display);
        QVERIFY(onTestDisplay.started());

        QVERIFY2(run.finish(), run.output().constData());
        const QByteArray output = run.output();
        QVERIFY2(onTestDisplay.runs(), output.constData());
        if (onCallersDisplay)
            QVERIFY2(onCallersDisplay->runs(), output.constData());
        if (leave) {
            QCOMPARE(run.exitCode(), 1);
            const qsizetype said = output.indexOf("left programs running on its display, ended now:");
            QVERIFY2(said >= 0 && output.indexOf("sleep (" + leftPid.toLatin1() + ")", said) > said,
                     output.constData());
            QVERIFY(!alive(leftPid));
        } else {
            QVERIFY2(run.exitCode() == 0, output.constData());
            QVERIFY2(!output.contains("left programs"), output.constData());
        }
    }

    // A test without a desktop of its own runs with no display at all, even
    // when the caller's names one: its programs would open windows there, or
    // start the tray on a display no server holds.
    void aTestWithoutADesktopSeesNoDisplay()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Run run(dir.path(), false, QString(), 0, freeDisplay());
        const QStringList ready = run.ready();
        QVERIFY2(ready.size() >= 2, run.output().constData());
        QVERIFY2(ready.at(0).isEmpty(), qPrintable(ready.at(0)));
        QVERIFY2(run.finish(), run.output().constData());
        QCOMPARE(run.exitCode(), 0);
    }

    // A failed test may have crashed, so the queues it left are looked for.
    // Queues another test left on purpose while this one ran (a stale one
    // named after its temporary home, one with a name of no home) are not
    // this test's and stay; a queue named after a home the failed test made
    // in its own folder goes.
    void failedTestRemovesOnlyItsOwnQueues()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Run run(dir.path(), false, QStringLiteral("queue"), 1, QString());
        QVERIFY2(!run.ready().isEmpty(), run.output().constData()); // its queues counted

        QTemporaryDir otherHome;
        QVERIFY(otherHome.isValid());
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", otherHome.path().toLocal8Bit());
        const QByteArray stale = corvane::Communication::queueName(corvane::LISTENER_DRAXLE);
        const QByteArray anonymous = corvane::Communication::queueName(corvane::LISTENER_ANONYMOUS);
        qputenv("HOME", savedHome);
        struct Remover {
            QList<QByteArray> queues;
            ~Remover()
            {
                for (const QByteArray& queue : queues)
                    IpcQueue::removeIfMine(queue);
            }
        } remover { { stale, anonymous } };
        // Made and let go, as by a program killed outright: nobody holds them.
        QVERIFY(IpcQueue::createExclusive(stale) != nullptr);
        QVERIFY(IpcQueue::createExclusive(anonymous) != nullptr);

        QVERIFY2(run.finish(), run.output().constData());
        const QByteArray output = run.output();
        QCOMPARE(run.exitCode(), 1);
        QVERIFY2(exists(stale) && exists(anonymous), output.constData());
        const QRegularExpressionMatch own = QRegularExpression(QStringLiteral("own queue (QVD[0-9a-f]{13})"))
                                                .match(QString::fromLatin1(output));
        QVERIFY2(own.hasMatch(), output.constData());
        QVERIFY2(!QFile::exists(QStringLiteral("/dev/shm/") + own.captured(1)), output.constData());
    }
};

QTEST_GUILESS_MAIN(TestIsolatedBystanders)
#include "tst_isolatedbystanders.moc"
