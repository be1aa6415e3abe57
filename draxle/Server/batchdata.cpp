/*
 * Keeps the records of one upload batch and a running count of them per state. Every state change
 * ends in storeRecord(), which replaces the record under its path and adjusts the counters with
 * it, so counts are read without walking the table. Look-ups return copies, and a change takes
 * effect only when the record is stored again. cancel() turns unfinished work into failures the
 * same way.
 */
#include "draxle/Server/batchdata.h"

#include <QMutexLocker>
#include <algorithm>

namespace Draxle {

namespace {
const int CanceledCode = 2510; // UPLOAD_ERROR_CANCELED
}

BatchData::BatchData(const QString& fileId, const QByteArray& batchId, const QString& rootPath, int origin)
    : m_fileId(fileId)
    , m_batchId(batchId)
    , m_rootPath(rootPath)
    , m_origin(origin)
{
}

void BatchData::storeRecord(const FileRecord& record)
{
    QMutexLocker locker(&m_lock);
    auto it = m_records.find(record.path);
    if (it != m_records.end()) {
        // The old state is uncounted before the overwrite, because afterwards it is lost. Going
        // from HASHED to COMPLETE lowers one counter and raises another, so their sum stays the
        // same.
        if (it->state >= 0 && it->state < UploadStatusCount)
            --m_stateCounts[size_t(it->state)];
        *it = record;
    } else {
        m_records.insert(record.path, record);
    }
    if (record.state >= 0 && record.state < UploadStatusCount)
        ++m_stateCounts[size_t(record.state)];
}

// The mark methods pass their own copy, so the new state reaches the table but not the caller's
// variable.
void BatchData::setState(FileRecord& record, upload_status_t state)
{
    record.state = state;
    storeRecord(record);
}

void BatchData::markParked(const QString& path)
{
    QMutexLocker locker(&m_lock);
    auto it = m_records.constFind(path);
    if (it == m_records.constEnd())
        return;
    FileRecord r = *it;
    setState(r, UPLOAD_STATUS_PARKED);
}

FileRecord BatchData::findRecord(const QString& path, bool* found) const
{
    QMutexLocker locker(&m_lock);
    auto it = m_records.constFind(path);
    const bool ok = it != m_records.constEnd();
    if (found)
        *found = ok;
    return ok ? *it : FileRecord();
}

FileRecord BatchData::findInState(const QString& path, upload_status_t state, bool* found) const
{
    QMutexLocker locker(&m_lock);
    auto it = m_records.constFind(path);
    const bool ok = it != m_records.constEnd() && it->state == state;
    if (found)
        *found = ok;
    return ok ? *it : FileRecord();
}

FileRecord BatchData::findFirstInState(upload_status_t state, bool* found) const
{
    QMutexLocker locker(&m_lock);
    // The map is ordered by path, so the match is the one with the lowest path, not the oldest.
    for (auto it = m_records.constBegin(); it != m_records.constEnd(); ++it) {
        if (it->state == state) {
            if (found)
                *found = true;
            return *it;
        }
    }
    if (found)
        *found = false;
    return FileRecord();
}

QList<FileRecord> BatchData::recordsInState(upload_status_t state) const
{
    QMutexLocker locker(&m_lock);
    QList<FileRecord> list;
    for (auto it = m_records.constBegin(); it != m_records.constEnd(); ++it) {
        if (it->state == state)
            list.append(*it);
    }
    return list;
}

int BatchData::stateCount(upload_status_t state) const
{
    QMutexLocker locker(&m_lock);
    if (state < 0 || state >= UploadStatusCount)
        return 0;
    return m_stateCounts[size_t(state)];
}

bool BatchData::hasRecord(const QString& path) const
{
    QMutexLocker locker(&m_lock);
    return m_records.contains(path);
}

int BatchData::recordCount() const
{
    QMutexLocker locker(&m_lock);
    return int(m_records.size());
}

void BatchData::sortDirectQueue()
{
    // Smallest files come first; the stable sort keeps files of equal size in their queue order.
    std::stable_sort(m_directQueue.begin(), m_directQueue.end(),
                     [](const FileRecord& a, const FileRecord& b) { return a.size < b.size; });
}

// Each pass moves one record to ERROR and so out of the searched state, which is what ends the
// loop. The state passed in must therefore not be ERROR itself.
void BatchData::failAllInState(upload_status_t state)
{
    QMutexLocker locker(&m_lock);
    for (;;) {
        bool found = false;
        FileRecord r = findFirstInState(state, &found);
        if (!found)
            break;
        r.error = CanceledCode;
        markFailed(r);
    }
}

void BatchData::cancel()
{
    QMutexLocker locker(&m_lock);
    m_canceled = true;
    while (!m_directQueue.isEmpty()) {
        FileRecord r = m_directQueue.takeFirst();
        // The queue holds a copy; the table's record is the one that counts.
        bool found = false;
        FileRecord stored = findRecord(r.path, &found);
        // A finished or ignored file keeps its outcome even if a copy of it is still queued.
        if (found && (stored.state == UPLOAD_STATUS_COMPLETE || stored.state == UPLOAD_STATUS_ERROR
                      || stored.state == UPLOAD_STATUS_IGNORED))
            continue;
        if (found)
            r = stored;
        r.error = CanceledCode;
        markFailed(r);
    }
    failAllInState(UPLOAD_STATUS_HASHED);
    failAllInState(UPLOAD_STATUS_IN_PROGRESS);
    failAllInState(UPLOAD_STATUS_VERIFYING);
    // markFailed() writes to the record table, not to m_verifying, so the iterator stays valid.
    for (auto it = m_verifying.begin(); it != m_verifying.end(); ++it) {
        FileRecord r = it.value();
        r.error = CanceledCode;
        markFailed(r);
    }
    m_verifying.clear();
    m_uploadedBytes = 0;
    m_hashedBytes = 0;
    // Makes doneBytes() equal the total: with 100 in total, 40 uploaded and 10 hashed, the parts
    // become 0, 0 and 100.
    m_failedBytes = m_totalBytes;
}

} // namespace Draxle
