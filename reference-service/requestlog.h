// The service's record of the requests it answered: one line each in
// log/requests.log (secrets masked) and, in test mode, the full line in the
// database for the log control. Request threads only queue their lines; a
// thread of its own writes them in batches, so the record costs a request
// almost nothing. flush() waits for the answers being sent to be logged (a
// few seconds at the most), then for what was queued to be written, so a
// client that has its answer and then asks for the log finds its request
// there.
#ifndef QV_REFSERVICE_REQUESTLOG_H
#define QV_REFSERVICE_REQUESTLOG_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace refservice {

class ServiceStore;

class RequestLog {
public:
    RequestLog(ServiceStore& store, bool keepInDatabase);
    // Writes what is queued, then ends the thread.
    ~RequestLog();

    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // line: the full line (database); maskedLine: the line for the file.
    void append(std::string line, std::string maskedLine);
    // An answer is being sent; its line follows.
    void answerStarts();
    void answerLogged();
    // Returns when every line appended before the call (and those of answers
    // being sent) is written.
    void flush();

private:
    struct Entry {
        std::string line;
        std::string maskedLine;
    };

    void run();
    void write(const std::vector<Entry>& batch);

    ServiceStore& m_store;
    const bool m_keepInDatabase;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_written;
    std::vector<Entry> m_queue;
    std::uint64_t m_appendedCount = 0;
    std::uint64_t m_writtenCount = 0;
    int m_answering = 0;
    bool m_flushWanted = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace refservice

#endif
