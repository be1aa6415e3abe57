// qv_pimsel when the daemon is silent or goes away, and when the user stops it:
// failure is reported, not success, and nothing waits for minutes. Its own
// program because there is no daemon here (the uploader waits the full minute
// for one).
#include "corvane/ipc/communication.h"
#include "corvane/settings/data_store.h"
#include "corvane/files/filelock.h"
#include "corvane/ipc/ipcqueue.h"
#include "corvane/settings/registry.h"
#include "stopqueuereader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSystemSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

QString pimselPath()
{
    return QString::fromLocal8Bit(qgetenv("QV_BIN_DIR")) + QStringLiteral("/qv_pimsel");
}

// Reads the process's standard output until a line starts with `prefix`.
bool waitForLine(QProcess& p, const QByteArray& prefix, QByteArray* seen, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        while (p.canReadLine()) {
            const QByteArray line = p.readLine();
            *seen += line;
            if (line.startsWith(prefix))
                return true;
        }
        if (p.state() == QProcess::NotRunning)
            return false;
        p.waitForReadyRead(100);
    }
    return false;
}

// Whether the process has a handler of its own for `signalNumber` (the
// SigCgt mask of /proc/<pid>/status): until then the signal would end it
// outright, before the program had a word to say.
bool catchesSignal(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ULL << (signalNumber - 1)));
        }
    }
    return false;
}

} // namespace

class TstPimselSilent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void daemonSilent();
    void daemonGoneDuringHandOver();
    void daemonKilledWithQueueFull();
    void signalEndsRun_data();
    void signalEndsRun();

private:
    QTemporaryDir m_folder;
    QStringList m_files;
};

void TstPimselSilent::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // An install folder without a tray, so nothing is started.
    corvane::registry().set_location(m_folder.path());
    for (const char* name : { "a.txt", "b.txt", "c.txt", "d.txt" }) {
        const QString file = m_folder.filePath(QString::fromLatin1(name));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("alpha");
        m_files << file;
    }
}

void TstPimselSilent::daemonSilent()
{
    QProcess pimsel;
    pimsel.start(pimselPath(), { QStringLiteral("batch007"), QString(), QStringLiteral("1"), m_files.at(0) });
    QVERIFY(pimsel.waitForFinished(90000));
    const QByteArray out = pimsel.readAllStandardOutput();
    const QByteArray err = pimsel.readAllStandardError();
    QCOMPARE(pimsel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(pimsel.exitCode(), 1);
    QVERIFY2(!out.contains("Communication with Draxle good."), out.constData());
    QVERIFY2(!out.contains("Sending file:"), out.constData());
    QVERIFY2(err.contains("Draxle did not answer"), err.constData());
}

void TstPimselSilent::daemonGoneDuringHandOver()
{
    // The daemon answers the uploader's ping, then dies before the first file is
    // handed over. The account file's lock holds the uploader at the right
    // moment: it reads the file before the first send.
    QProcess daemon;
    daemon.start(QString::fromLocal8Bit(qgetenv("QV_TEST_BIN_DIR")) + QStringLiteral("/qv_test_listener"),
                 { QStringLiteral("2") });
    QByteArray daemonOut;
    QVERIFY(waitForLine(daemon, "READY", &daemonOut, 60000));

    const QString storeFolder = corvane::registry().get_user_data_path();
    QVERIFY(QDir().mkpath(storeFolder));
    corvane::data_store store(QFile::encodeName(storeFolder + QStringLiteral("/.datastore")).toStdString(), true);
    corvane::FileLock lock(store.lockFilePath());
    QVERIFY(lock.lock());

    QProcess pimsel;
    pimsel.start(pimselPath(), QStringList { QStringLiteral("batch008"), QString(), QStringLiteral("4") } + m_files);
    QByteArray out;
    QVERIFY2(waitForLine(pimsel, "Pimsel: opening existing datastore file.", &out, 90000), out.constData());

    daemon.kill();
    QVERIFY(daemon.waitForFinished(30000));
    QVERIFY(corvane::IpcQueue::removeIfMine(corvane::Communication::queueName(corvane::LISTENER_DRAXLE)));
    lock.unlock();

    // One failed send and one unanswered ping end the run: the remaining files
    // are not tried one by one.
    QVERIFY(pimsel.waitForFinished(60000));
    out += pimsel.readAllStandardOutput();
    const QByteArray err = pimsel.readAllStandardError();
    QCOMPARE(pimsel.exitStatus(), QProcess::NormalExit);
    QVERIFY2(pimsel.exitCode() != 0, out + err);
    QVERIFY2(err.contains("Draxle stopped answering; 4 file(s)"), err.constData());
    QCOMPARE(err.count(" failed.\n"), 1);
    QCOMPARE(out.count("Sending file: "), 1);
}

void TstPimselSilent::daemonKilledWithQueueFull()
{
    // The daemon stops reading, the uploader fills its queue and waits for
    // room; then the daemon dies and leaves the full queue behind. Nobody
    // will ever make room, so the uploader must notice and end, not wait out
    // every timed try of every send.
    QProcess daemon;
    daemon.start(QString::fromLocal8Bit(qgetenv("QV_TEST_BIN_DIR")) + QStringLiteral("/qv_test_listener"),
                 { QStringLiteral("2") });
    QByteArray daemonOut;
    QVERIFY(waitForLine(daemon, "READY", &daemonOut, 60000));
    const pid_t daemonPid = pid_t(daemon.processId());

    QStringList files;
    for (int i = 0; i < 300; ++i) {
        const QString file = m_folder.filePath(QStringLiteral("many/f%1.txt").arg(i, 3, 10, QLatin1Char('0')));
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        files << file;
    }

    const QString storeFolder = corvane::registry().get_user_data_path();
    QVERIFY(QDir().mkpath(storeFolder));
    corvane::data_store store(QFile::encodeName(storeFolder + QStringLiteral("/.datastore")).toStdString(), true);
    corvane::FileLock lock(store.lockFilePath());
    QVERIFY(lock.lock());

    QProcess pimsel;
    pimsel.start(pimselPath(),
                 QStringList { QStringLiteral("batch010"), QString(), QString::number(files.size()) } + files);
    QByteArray out;
    // The daemon has answered the uploader's ping; now it stops reading.
    QVERIFY2(waitForLine(pimsel, "Pimsel: opening existing datastore file.", &out, 90000), out.constData());
    const QByteArray queueName = corvane::Communication::queueName(corvane::LISTENER_DRAXLE);
    // Stopped anywhere, it may keep its queue locked, and nobody could look
    // into the queue any more.
    QVERIFY(stopQueueReader(daemonPid, queueName));
    lock.unlock();

    std::unique_ptr<corvane::IpcQueue::Queue> queue = corvane::IpcQueue::openMine(queueName);
    QVERIFY(queue);
    QTRY_VERIFY_WITH_TIMEOUT(queue->get_num_msg() == queue->get_max_msg(), 60000);
    queue.reset();
    QCOMPARE(pimsel.state(), QProcess::Running);

    QCOMPARE(::kill(daemonPid, SIGKILL), 0);
    QVERIFY(daemon.waitForFinished(30000));
    QVERIFY(corvane::IpcQueue::owner(queueName) == corvane::IpcQueue::Mine); // left behind, full

    const bool ended = pimsel.waitForFinished(15000);
    if (!ended) {
        pimsel.kill();
        pimsel.waitForFinished(10000);
    }
    QVERIFY(corvane::IpcQueue::removeIfMine(queueName));
    QVERIFY2(ended, "the uploader still waits on the dead daemon's queue");
    out += pimsel.readAllStandardOutput();
    const QByteArray err = pimsel.readAllStandardError();
    QCOMPARE(pimsel.exitStatus(), QProcess::NormalExit);
    QVERIFY2(pimsel.exitCode() != 0, out + err);
    QVERIFY2(err.contains("Draxle stopped answering"), err.constData());
    QCOMPARE(err.count(" failed.\n"), 1);
}

void TstPimselSilent::signalEndsRun_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("holdSemaphore");
    QTest::newRow("SIGTERM while waiting for the daemon") << int(SIGTERM) << false;
    QTest::newRow("SIGINT while waiting for the daemon") << int(SIGINT) << false;
    QTest::newRow("SIGTERM while waiting for the semaphore") << int(SIGTERM) << true;
}

void TstPimselSilent::signalEndsRun()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, holdSemaphore);
#if defined(__SANITIZE_THREAD__)
    // The thread checker holds a signal back until the next call it watches;
    // QSystemSemaphore waits in semop, which it does not watch, and waits
    // again after the interruption, so the signal is never handled there.
    if (holdSemaphore)
        QSKIP("a signal cannot reach a semop wait under the thread checker");
#endif

    // Another uploader holds the semaphore while it starts the suite.
    QSystemSemaphore semaphore(QStringLiteral("QvShellExUploader_") + QString::number(::getuid()), 1,
                               QSystemSemaphore::Open);
    if (holdSemaphore)
        QVERIFY(semaphore.acquire());

    QProcess pimsel;
    pimsel.start(pimselPath(), { QStringLiteral("batch009"), QString(), QStringLiteral("1"), m_files.at(0) });
    QVERIFY(pimsel.waitForStarted());
    // A busy machine can take longer than any fixed pause to bring the
    // uploader to its handlers; the signal goes once it catches it, and after
    // the pause that lets it reach its wait.
    QTest::qWait(1500);
    QVERIFY2(QTest::qWaitFor([&] { return catchesSignal(pimsel.processId(), signalNumber); }, 30000),
             "the uploader never set up its signal handling");
    QCOMPARE(pimsel.state(), QProcess::Running);
    ::kill(pid_t(pimsel.processId()), signalNumber);

    const bool ended = pimsel.waitForFinished(30000);
    if (holdSemaphore)
        semaphore.release();
    QVERIFY(ended);
    const QByteArray err = pimsel.readAllStandardError();
    QCOMPARE(pimsel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(pimsel.exitCode(), 128 + signalNumber);
    QVERIFY2(err.contains("stopped by"), err.constData());
}

QTEST_GUILESS_MAIN(TstPimselSilent)
#include "tst_pimsel_silent.moc"
