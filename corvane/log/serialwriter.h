#ifndef CORVANE_SERIALWRITER_H
#define CORVANE_SERIALWRITER_H

#include <memory>

#include "corvane/files/filelock.h"
#include "corvane/log/logwriter.h"

namespace corvane {
namespace log {

// A Writer that holds a cross-process lock around each append and removal, so records
// of concurrent programs never interleave and rotation never races with an append. The
// lock is flock on "CVN_LOG_SERIALWRITER_<log file name>" beside the log; the kernel
// frees it when a holder dies.
class SerialWriter : public Writer {
    Q_OBJECT
public:
    static int DefaultLogfile; // 1, the debug log

    explicit SerialWriter(int logfile);
    explicit SerialWriter(const QString& basePath);
    ~SerialWriter() override;

    bool write(int level, record_t record, bool synchronous = true);
    // Deletes the live file under the lock; false when it could not be deleted.
    bool remove();
    // Nothing is left to reset: a dead holder's lock is freed by the kernel. Kept so
    // that start-up code can still call it.
    static void resetLock(int logfile);

    static QString lockPathFor(const QString& basePath);

private:
    std::unique_ptr<FileLock> m_lock;
};

} // namespace log
} // namespace corvane

#endif
