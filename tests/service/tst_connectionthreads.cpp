// The reference service's connection threads: a finished thread serves the
// next connection, every connection gets a thread at once however many are
// busy, and an idle thread ends after its limit.
#include "connectionthreads.h"

#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using refservice::ConnectionThreads;

class TestConnectionThreads : public QObject {
    Q_OBJECT

private slots:
    void finishedThreadServesTheNext();
    void everyBusyJobHasAThread();
    void idleThreadsEnd();
};

void TestConnectionThreads::finishedThreadServesTheNext()
{
    ConnectionThreads threads;
    std::mutex mutex;
    std::set<std::thread::id> seen;
    std::atomic<int> done { 0 };
    for (int i = 0; i < 50; ++i) {
        threads.run([&] {
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert(std::this_thread::get_id());
            ++done;
        });
        // One at a time: each job ends, and its thread waits, before the next comes.
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), i + 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(threads.idleCount(), 1, 5000);
        QCOMPARE(threads.threadCount(), 1);
    }
    QCOMPARE(seen.size(), std::size_t(1));
}

// Connections block for as long as their client talks: one that waits for
// another must never wait for a thread.
void TestConnectionThreads::everyBusyJobHasAThread()
{
    ConnectionThreads threads;
    const int jobs = 8;
    std::mutex mutex;
    std::condition_variable allIn;
    int running = 0;
    std::atomic<int> finished { 0 };
    for (int round = 0; round < 3; ++round) {
        QTRY_COMPARE_WITH_TIMEOUT(threads.idleCount(), round == 0 ? 0 : jobs, 5000);
        running = 0;
        for (int i = 0; i < jobs; ++i) {
            threads.run([&] {
                std::unique_lock<std::mutex> lock(mutex);
                ++running;
                allIn.notify_all();
                // Returns only when every job of the round runs at once.
                if (allIn.wait_for(lock, std::chrono::seconds(10), [&] { return running == jobs; }))
                    ++finished;
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.load(), jobs * (round + 1), 15000);
    }
    // Later rounds reused the threads of the first.
    QCOMPARE(threads.threadCount(), jobs);
}

void TestConnectionThreads::idleThreadsEnd()
{
    ConnectionThreads threads(std::chrono::milliseconds(100));
    std::atomic<int> done { 0 };
    for (int i = 0; i < 3; ++i)
        threads.run([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++done;
        });
    QTRY_COMPARE_WITH_TIMEOUT(done.load(), 3, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(threads.threadCount(), 0, 5000);
    // And a new job after that still runs.
    threads.run([&] { ++done; });
    QTRY_COMPARE_WITH_TIMEOUT(done.load(), 4, 5000);
}

QTEST_GUILESS_MAIN(TestConnectionThreads)
#include "tst_connectionthreads.moc"
