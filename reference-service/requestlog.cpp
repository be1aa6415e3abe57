/*
 * Lines are queued under m_mutex, and one writer thread takes them away in batches, so append()
 * never waits for disk or database. Two counters, lines appended and lines written, tell flush()
 * how far the writer has come. A caller brackets an answer with answerStarts() and answerLogged()
 * and must append its line in between, or flush() may return without it.
 */
#include "requestlog.h"

#include "servicestore.h"

#include <chrono>
#include <fstream>

namespace refservice {

namespace {
constexpr std::chrono::milliseconds BatchWindow(20);
constexpr std::chrono::seconds AnswerWait(3);
}

// m_thread is the last member declared, so the mutex, queue and counters exist before run() uses
// them.
RequestLog::RequestLog(ServiceStore& store, bool keepInDatabase)
    : m_store(store)
    , m_keepInDatabase(keepInDatabase)
    , m_thread([this] { run(); })
{
}

RequestLog::~RequestLog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_queued.notify_one();
    m_thread.join();
}

void RequestLog::append(std::string line, std::string maskedLine)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(Entry { std::move(line), std::move(maskedLine) });
        ++m_appendedCount;
    }
    m_queued.notify_one();
}

void RequestLog::answerStarts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_answering;
}

void RequestLog::answerLogged()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_answering;
    }
    m_written.notify_all();
}

void RequestLog::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A client slow to take its answer holds this up only so long.
    m_written.wait_for(lock, AnswerWait, [this] { return m_answering == 0; });
    // Read only after the wait, so lines of answers just finished count. With 12 appended and 9
    // written, the call waits for 3 more.
    const std::uint64_t target = m_appendedCount;
    m_flushWanted = true;
    m_queued.notify_one();
    m_written.wait(lock, [&] { return m_writtenCount >= target; });
}

void RequestLog::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        if (m_queue.empty())
            break; // quitting, and everything is written
        // Lines come in bursts: gather them a moment, unless someone waits.
        m_queued.wait_for(lock, BatchWindow, [this] { return m_quit || m_flushWanted; });
        m_flushWanted = false;
        std::vector<Entry> batch;
        batch.swap(m_queue);
        // write() may block on the store's mutex, so this one is freed and append() goes on
        // meanwhile.
        lock.unlock();
        write(batch);
        lock.lock();
        m_writtenCount += batch.size();
        m_written.notify_all();
    }
}

void RequestLog::write(const std::vector<Entry>& batch)
{
    if (m_keepInDatabase) {
        std::lock_guard<std::mutex> storeLock(m_store.mutex());
        try {
            ServiceStore::Transaction transaction(m_store);
            for (const Entry& e : batch)
                ServiceStore::Statement(m_store.db(), "INSERT INTO requests(line) VALUES(?1)").bind(1, e.line).run();
            transaction.commit();
        } catch (const std::exception&) {
        }
    }
    // A failed insert does not stop the file. It closes at return, before run() counts the lines
    // as written.
    std::ofstream out(m_store.logPath(), std::ios::app);
    for (const Entry& e : batch)
        out << e.maskedLine << '\n';
}

} // namespace refservice
