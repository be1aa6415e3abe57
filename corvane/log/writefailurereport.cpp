/*
 * Turns a failed file write into one line on standard error and one record in the error log. Both
 * entry points, report() and succeeded(), end in logOnce(), which decides under the lock whether a
 * record is still owed and writes it with the lock released. The shared State keeps a slot for
 * each kind of file, so trouble with one does not hide trouble with the other.
 */
#include "corvane/log/writefailurereport.h"

#include "corvane/log/log.h"
#include "corvane/log/serialwriter.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace corvane {

namespace {

// The arrays are indexed by file_t and guarded by lock. A slot's logging flag means a thread is
// writing its record now, logged that the error log has taken it.
struct State {
    QMutex lock;
    int printed[WriteFailureReport::FILE_KIND_COUNT] = { 0, 0 };
    bool logged[WriteFailureReport::FILE_KIND_COUNT] = { false, false };
    QString path[WriteFailureReport::FILE_KIND_COUNT];
    QString reason[WriteFailureReport::FILE_KIND_COUNT];
    bool logging[WriteFailureReport::FILE_KIND_COUNT] = { false, false };
};

State& state()
{
    static State s;
    return s;
}

// Set while this thread writes a record: finding the log's path reads the settings,
// which may try a waiting settings write again and fail, and report from in here.
thread_local bool writingRecord = false;

// Without the state's lock: the log's writer reads the settings (see above).
bool writeRecord(WriteFailureReport::file_t file, const QString& path, const QString& reason)
{
    // A nested report of another kind ends here. Its slot stays unlogged, so a later report() or
    // succeeded() tries again.
    if (writingRecord)
        return false;
    writingRecord = true;
    corvane::log::record_t record;
    record[corvane::log::FIELD_MESSAGE] = WriteFailureReport::messageText(file);
    record[corvane::log::FIELD_DESCRIPTION] = WriteFailureReport::descriptionText(file, path, reason);
    corvane::log::SerialWriter writer(corvane::log::ERROR_LOG);
    const bool ok = writer.write(corvane::log::LEVEL_ERROR, record);
    writingRecord = false;
    return ok;
}

// Writes the record of the file's failure unless it is written or being written.
void logOnce(State& s, WriteFailureReport::file_t file)
{
    QString path, reason;
    {
        QMutexLocker hold(&s.lock);
        // A count of 0 means no failure was reported, which makes succeeded() do nothing after
        // ordinary writes.
        if (s.logged[file] || s.logging[file] || s.printed[file] == 0)
            return;
        s.logging[file] = true;
        path = s.path[file];
        reason = s.reason[file];
    }
    // The lock must be free here: QMutex is not recursive, so a nested report on this thread would
    // deadlock. The logging flag keeps other threads from writing the same record meanwhile.
    const bool ok = writeRecord(file, path, reason);
    QMutexLocker hold(&s.lock);
    s.logging[file] = false;
    s.logged[file] = s.logged[file] || ok;
}

} // namespace

QString WriteFailureReport::messageText(file_t file)
{
    return file == SETTINGS_FILE ? QStringLiteral("The settings could not be saved.")
                                 : QStringLiteral("The account file could not be saved.");
}

QString WriteFailureReport::descriptionText(file_t file, const QString& path, const QString& reason)
{
    const QString what = file == SETTINGS_FILE ? QStringLiteral("settings") : QStringLiteral("account details");
    // One arg call with all three texts replaces them in a single pass, so a path that itself
    // contains "%2" stays intact.
    return QStringLiteral("%1 could not be written (%2); it keeps its previous content. Quovra Tandro goes on with "
                          "the %3 it holds in memory, and changes made meanwhile may be lost when it ends. Free "
                          "some space on that disk.")
        .arg(path, reason, what);
}

void WriteFailureReport::report(file_t file, const QString& path, const QString& reason)
{
    if (file < 0 || file >= FILE_KIND_COUNT)
        return;
    State& s = state();
    {
        QMutexLocker hold(&s.lock);
        if (s.printed[file] == 0) {
            std::fprintf(stderr, "%s %s\n", messageText(file).toLocal8Bit().constData(),
                         descriptionText(file, path, reason).toLocal8Bit().constData());
            std::fflush(stderr);
        }
        // Counts every report, not just the first, which is the one that prints.
        ++s.printed[file];
        // Until the record is logged, the newest path and reason replace the older ones.
        if (!s.logged[file]) {
            s.path[file] = path;
            s.reason[file] = reason;
        }
    }
    logOnce(s, file);
}

void WriteFailureReport::succeeded(file_t file)
{
    if (file < 0 || file >= FILE_KIND_COUNT)
        return;
    logOnce(state(), file);
}

int WriteFailureReport::printedCount(file_t file)
{
    State& s = state();
    QMutexLocker hold(&s.lock);
    return (file >= 0 && file < FILE_KIND_COUNT) ? s.printed[file] : 0;
}

void WriteFailureReport::reset()
{
    State& s = state();
    QMutexLocker hold(&s.lock);
    // Path and reason may stay, since logOnce does not read them while the count is 0.
    for (int i = 0; i < FILE_KIND_COUNT; ++i) {
        s.printed[i] = 0;
        s.logged[i] = false;
        s.logging[i] = false;
    }
}

} // namespace corvane
