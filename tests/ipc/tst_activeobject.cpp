// Worker pools: growing, shrinking and stopping in order, and jobs that throw.
#include "corvane/runtime/activeobject.h"
#include "corvane/log/log.h"
#include "corvane/runtime/threadsanitizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <stdexcept>

using corvane::ActiveObject;

namespace {

// A log of job numbers, in the order they ran.
struct Journal {
    QMutex mutex;
    QList<int> order;
    QSet<QThread*> threads;
    void note(int n)
    {
        QMutexLocker lock(&mutex);
        order << n;
        threads << QThread::currentThread();
    }
    QList<int> snapshot()
    {
        QMutexLocker lock(&mutex);
        return order;
    }
};

// The threads of this process, as the kernel lists them.
int taskCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

class JobSource : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void apiRequest(corvane::VoidFunc job, std::string origin, int line);
};

class TestActiveObject : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void workerCounts_data();
    void workerCounts();
    void oneWorkerRunsJobsInOrder();
    void startWithoutWorkersThenGrow();
    void shrinkRunsQueuedJobsFirst();
    void stopRunsEveryJobQueuedBefore();
    void setWorkersWhileStartedKeepsConfiguredCount();
    void throwingJobIsCaught();
    void emptyJobIsSkipped();
    void neverStartedDropsJobs();
    void queuedSignalCarriesJobs();
    void resultsComeBackToTheMainThread();
    void workersAreGoneWithTheirObject();
};

void TestActiveObject::workerCounts_data()
{
    QTest::addColumn<int>("configured"); // -2: setWorkers not called
    QTest::addColumn<int>("startWith");
    QTest::addColumn<int>("expected");
    QTest::newRow("default") << -2 << -1 << 1;
    QTest::newRow("setWorkers 2 then start(-1)") << 2 << -1 << 2;
    QTest::newRow("explicit 3") << -2 << 3 << 3;
    QTest::newRow("explicit beats configured") << 4 << 2 << 2;
}

void TestActiveObject::workerCounts()
{
    QFETCH(int, configured);
    QFETCH(int, startWith);
    QFETCH(int, expected);
    ActiveObject pool;
    QSignalSpy started(&pool, &ActiveObject::threadStarted);
    if (configured != -2)
        pool.setWorkers(configured);
    pool.start(startWith);
    QCOMPARE(pool.liveWorkers(), expected);
    QTRY_COMPARE(started.count(), expected);

    // All of them take jobs at once: `expected` jobs that wait for each other.
    QSemaphore arrived, release;
    for (int i = 0; i < expected; ++i)
        pool.add([&] {
            arrived.release();
            release.acquire();
        });
    QVERIFY(arrived.tryAcquire(expected, 5000));
    release.release(expected);
}

void TestActiveObject::oneWorkerRunsJobsInOrder()
{
    Journal journal;
    ActiveObject pool;
    pool.start();
    for (int i = 0; i < 50; ++i)
        pool.add([&journal, i] {
            if (i == 0)
                QThread::msleep(20); // later jobs must still wait their turn
            journal.note(i);
        });
    pool.stop();
    pool.wait();
    QList<int> expected;
    for (int i = 0; i < 50; ++i)
        expected << i;
    QCOMPARE(journal.snapshot(), expected);
    QCOMPARE(journal.threads.size(), 1);
}

void TestActiveObject::startWithoutWorkersThenGrow()
{
    Journal journal;
    ActiveObject pool;
    pool.start(0);
    QVERIFY(pool.isStarted());
    for (int i = 0; i < 3; ++i)
        pool.add([&journal, i] { journal.note(i); });
    QTest::qWait(50);
    QVERIFY(journal.snapshot().isEmpty());
    pool.setWorkers(3);
    QCOMPARE(pool.liveWorkers(), 3);
    QTRY_COMPARE(journal.snapshot().size(), 3);
}

void TestActiveObject::shrinkRunsQueuedJobsFirst()
{
    ActiveObject pool;
    QSignalSpy stopped(&pool, &ActiveObject::threadStopped);
    pool.setWorkers(4);
    pool.start();
    QSemaphore gate;
    Journal journal;
    // Four blocked jobs occupy the workers; eight more wait in the queue.
    for (int i = 0; i < 4; ++i)
        pool.add([&gate, &journal, i] {
            gate.acquire();
            journal.note(i);
        });
    for (int i = 4; i < 12; ++i)
        pool.add([&journal, i] { journal.note(i); });
    pool.setWorkers(1);
    QCOMPARE(pool.liveWorkers(), 1);
    QTest::qWait(30);
    QCOMPARE(stopped.count(), 0); // the stop jobs sit behind the queued ones
    gate.release(4);
    QTRY_COMPARE(stopped.count(), 3);
    QTRY_COMPARE(journal.snapshot().size(), 12);

    // The one left goes on working.
    QSemaphore done;
    pool.add([&done] { done.release(); });
    QVERIFY(done.tryAcquire(1, 5000));
    QCOMPARE(stopped.count(), 3);
}

void TestActiveObject::stopRunsEveryJobQueuedBefore()
{
    Journal journal;
    ActiveObject pool;
    pool.setWorkers(3);
    pool.start();
    QSemaphore gate;
    for (int i = 0; i < 30; ++i)
        pool.add([&journal, &gate, i] {
            if (i < 3)
                gate.acquire(); // every worker busy until after stop() returned
            journal.note(i);
        });
    pool.stop(); // must not wait for the blocked jobs
    QVERIFY(!pool.isStarted());
    QCOMPARE(journal.snapshot().size(), 0);
    gate.release(3);
    pool.wait();
    QCOMPARE(journal.snapshot().size(), 30);

    // Stop then start makes new workers.
    pool.start();
    QSemaphore done;
    pool.add([&done] { done.release(); });
    QVERIFY(done.tryAcquire(1, 5000));
}

void TestActiveObject::setWorkersWhileStartedKeepsConfiguredCount()
{
    ActiveObject pool;
    pool.setWorkers(2);
    pool.start();
    pool.setWorkers(4);
    QCOMPARE(pool.liveWorkers(), 4);
    pool.stop();
    pool.wait();
    pool.start(-1);
    QCOMPARE(pool.liveWorkers(), 2);
}

void TestActiveObject::throwingJobIsCaught()
{
    Journal journal;
    ActiveObject pool;
    pool.start();
    pool.add([] { throw std::runtime_error("job failed"); }, "tst_activeobject", 1);
    pool.add([] { throw 42; });
    pool.add([&journal] { journal.note(1); });
    QTRY_COMPARE(journal.snapshot(), QList<int> { 1 });
    QCOMPARE(pool.liveWorkers(), 1);

    // Both failures are on record in the debug log.
    QFile debugLog(corvane::log::logFilePath(corvane::log::DEBUG_LOG) + QStringLiteral("0"));
    QVERIFY(debugLog.open(QIODevice::ReadOnly));
    const QByteArray records = debugLog.readAll();
    QVERIFY(records.contains("level: ERROR"));
    QVERIFY(records.contains("Worker job from tst_activeobject:1 threw: job failed"));
    QVERIFY(records.contains("threw an unknown exception"));
}

void TestActiveObject::emptyJobIsSkipped()
{
    Journal journal;
    ActiveObject pool;
    pool.start();
    pool.add(corvane::VoidFunc());
    pool.add([&journal] { journal.note(7); });
    QTRY_COMPARE(journal.snapshot(), QList<int> { 7 });
}

void TestActiveObject::neverStartedDropsJobs()
{
    bool ran = false;
    {
        ActiveObject pool;
        pool.add([&ran] { ran = true; });
    }
    QVERIFY(!ran);
}

void TestActiveObject::queuedSignalCarriesJobs()
{
    // The daemon hands jobs over by a queued signal from other threads.
    qRegisterMetaType<corvane::VoidFunc>("corvane::VoidFunc");
    qRegisterMetaType<std::string>("std::string");
    ActiveObject pool;
    pool.start();
    JobSource source;
    connect(&source, &JobSource::apiRequest, &pool, qOverload<corvane::VoidFunc, std::string, int>(&ActiveObject::add),
            Qt::QueuedConnection);
    QSemaphore done;
    QThread* other
        = QThread::create([&source, &done] { Q_EMIT source.apiRequest([&done] { done.release(); }, "here", 3); });
    other->start();
    other->wait();
    delete other;
    QTRY_COMPARE(done.available(), 1);
}

void TestActiveObject::resultsComeBackToTheMainThread()
{
    // Workers build a result on the heap and hand it to the main thread with
    // a queued call, which runs there, after the job, and frees it. Under the
    // thread checker any hand-over it cannot see is a report (scripts/tsan.sh).
    constexpr int Jobs = 200;
    ActiveObject pool;
    pool.setWorkers(4);
    pool.start();
    QObject receiver;
    QList<int> sums;
    int wrongThread = 0;
    for (int n = 0; n < Jobs; ++n) {
        pool.add([&receiver, &sums, &wrongThread, n] {
            auto* result = new QList<int>(n + 1, n);
            const QThread* worker = QThread::currentThread();
            corvane::invokeMethodSeen(&receiver, [result, worker, &sums, &wrongThread] {
                if (QThread::currentThread() == worker || QThread::currentThread() != qApp->thread())
                    ++wrongThread;
                int sum = 0;
                for (int v : std::as_const(*result))
                    sum += v;
                sums << sum;
                delete result;
            });
        });
    }
    QTRY_COMPARE(sums.size(), Jobs);
    QCOMPARE(wrongThread, 0);
    std::sort(sums.begin(), sums.end());
    for (int n = 0; n < Jobs; ++n)
        QCOMPARE(sums.at(n), n * (n + 1));
    pool.stop();
    pool.wait();
}

// Once the object is gone its workers are gone too, not only done with their
// last job: Qt's data for a worker is let go in the worker's very last steps,
// and a process that ended in that moment left it behind (a leak report at
// the daemon's exit).
void TestActiveObject::workersAreGoneWithTheirObject()
{
    const int before = taskCount();
    for (int round = 0; round < 40; ++round) {
        QSemaphore ran;
        {
            ActiveObject pool;
            pool.setWorkers(2);
            pool.start();
            pool.add([&ran] { ran.release(); });
            QVERIFY(ran.tryAcquire(1, 10000));
        }
        const int after = taskCount();
        QVERIFY2(after == before,
                 qPrintable(QStringLiteral("round %1: %2 threads, %3 before").arg(round).arg(after).arg(before)));
    }
}

QTEST_GUILESS_MAIN(TestActiveObject)
#include "tst_activeobject.moc"
