#ifndef DRAXLE_BATCHDATA_H
#define DRAXLE_BATCHDATA_H

#include "corvane/draxle/enums.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QString>
#include <array>
#include <atomic>
#include <memory>

namespace Draxle {

// Two record states have meanings of the engine's own: a parked record has no
// name in the protocol, and the protocol's "resuming" marks an ignored file.
constexpr upload_status_t UPLOAD_STATUS_PARKED = upload_status_t(0);
constexpr upload_status_t UPLOAD_STATUS_IGNORED = UPLOAD_STATUS_RESUMING;
constexpr int UploadStatusCount = 9; // 0 to 8

// One file of a batch. A plain value, copied freely.
struct FileRecord {
    QString path; // absolute path after links were resolved; key of the table
    qint64 size = 0; // bytes when admitted
    QByteArray folderKey; // upload key of the destination folder
    int error = 0; // upload_error_t of the outcome
    QByteArray hash; // SHA-256, 64 lower-case hex digits; empty until hashed
    QByteArray quickKey; // the service's key of the uploaded file
    int retries = 0; // upload retries used so far
    bool linked = false; // named in a request itself (enters the batch link)
    upload_status_t state = UPLOAD_STATUS_PENDING; // see below
};

// The daemon's bookkeeping for one upload batch. Record states:
//   PARKED       waits in `verifying`, or in the direct queue for a retry
//   PENDING      new record, never stored
//   HASHED       admitted: hashing, or hashed and queued
//   IN_PROGRESS  handed to the upload by hash
//   VERIFYING    handed to the content uploader
//   COMPLETE     ERROR (failed or canceled)     ON_HOLD (for user information)
//   IGNORED      hidden, link not followed, or missing link target
// Only the main thread touches a batch; `lock` guards the record table and the
// state counters so that a setter may run inside a look-up.
class BatchData {
public:
    BatchData(const QString& fileId, const QByteArray& batchId, const QString& rootPath, int origin);

    // Record table.
    void storeRecord(const FileRecord& record);
    void markHashing(FileRecord record) { setState(record, UPLOAD_STATUS_HASHED); }
    void markHashUploading(FileRecord record) { setState(record, UPLOAD_STATUS_IN_PROGRESS); }
    void markUploading(FileRecord record) { setState(record, UPLOAD_STATUS_VERIFYING); }
    void markComplete(FileRecord record) { setState(record, UPLOAD_STATUS_COMPLETE); }
    void markFailed(FileRecord record) { setState(record, UPLOAD_STATUS_ERROR); }
    void markOnHold(FileRecord record) { setState(record, UPLOAD_STATUS_ON_HOLD); }
    void markIgnored(FileRecord record) { setState(record, UPLOAD_STATUS_IGNORED); }
    void markParked(const QString& path);

    FileRecord findRecord(const QString& path, bool* found = nullptr) const;
    FileRecord findInState(const QString& path, upload_status_t state, bool* found = nullptr) const;
    FileRecord findFirstInState(upload_status_t state, bool* found = nullptr) const;
    QList<FileRecord> recordsInState(upload_status_t state) const;
    int stateCount(upload_status_t state) const;
    bool hasRecord(const QString& path) const;
    int recordCount() const;

    // Queues; the scheduler takes the front entry itself.
    QList<FileRecord>& directQueue() { return m_directQueue; }
    QList<FileRecord>& hashQueue() { return m_hashQueue; }
    void appendDirect(const FileRecord& r) { m_directQueue.append(r); }
    void prependDirect(const FileRecord& r) { m_directQueue.prepend(r); }
    void appendHash(const FileRecord& r) { m_hashQueue.append(r); }
    void sortDirectQueue();

    // Files waiting for the service's confirmation.
    void putVerifying(const QString& path, const FileRecord& r) { m_verifying.insert(path, r); }
    FileRecord takeVerifying(const QString& path) { return m_verifying.take(path); }
    void removeVerifying(const QString& path) { m_verifying.remove(path); }
    bool isVerifying(const QString& path) const { return m_verifying.contains(path); }
    int verifyingCount() const { return int(m_verifying.size()); }

    // Bytes sent so far per file that reported progress.
    void setFileProgress(const QString& path, qint64 bytes) { m_fileProgress.insert(path, bytes); }
    qint64 fileProgress(const QString& path) const { return m_fileProgress.value(path, 0); }
    bool hasFileProgress(const QString& path) const { return m_fileProgress.contains(path); }
    bool removeFileProgress(const QString& path) { return m_fileProgress.remove(path) > 0; }
    int fileProgressCount() const { return int(m_fileProgress.size()); }

    void appendLinkKey(const QByteArray& key) { m_linkKeys.append(key); }
    QList<QByteArray> linkKeys() const { return m_linkKeys; }

    QMap<QByteArray, QByteArray>& folderKeys() { return m_folderKeys; }

    // Byte totals; a negative amount subtracts.
    void addTotalBytes(qint64 n) { m_totalBytes += n; }
    void addUploadedBytes(qint64 n) { m_uploadedBytes += n; }
    void addHashedBytes(qint64 n) { m_hashedBytes += n; }
    void addFailedBytes(qint64 n) { m_failedBytes += n; }
    qint64 totalBytes() const { return m_totalBytes; }
    qint64 uploadedBytes() const { return m_uploadedBytes; }
    qint64 hashedBytes() const { return m_hashedBytes; }
    qint64 failedBytes() const { return m_failedBytes; }
    qint64 doneBytes() const { return m_uploadedBytes + m_hashedBytes + m_failedBytes; }

    // Counts.
    int batchSize() const { return m_batchSize; }
    void setBatchSize(int n) { m_batchSize = n; }
    void increaseBatchSize() { ++m_batchSize; }
    void decreaseBatchSize() { --m_batchSize; }
    int admittedCount() const { return m_admittedCount; }
    void increaseAdmittedCount() { ++m_admittedCount; }
    int pendingFolders() const { return m_pendingFolders; }
    void increasePendingFolders() { ++m_pendingFolders; }
    void decreasePendingFolders() { --m_pendingFolders; }

    // Marks and names.
    bool isCanceled() const { return m_canceled; }
    void setCanceled() { m_canceled = true; }
    bool isCompleted() const { return m_completed; }
    void setCompleted() { m_completed = true; }
    bool isInitialized() const { return m_initialized; }
    void setInitialized() { m_initialized = true; }
    QByteArray folderKey() const { return m_folderKey; }
    void setFolderKey(const QByteArray& k) { m_folderKey = k; }
    // Destination checked against the default folder once for this batch.
    bool defaultFolderChecked() const { return m_defaultFolderChecked; }
    void setDefaultFolderChecked() { m_defaultFolderChecked = true; }
    // "Follow Symbolic Links" as it stood when the batch's latest request
    // was admitted; the folders it lists and the files it names both use it.
    bool followsLinks() const { return m_followsLinks; }
    void setFollowsLinks(bool on) { m_followsLinks = on; }
    QString fileId() const { return m_fileId; }
    QByteArray batchId() const { return m_batchId; }
    QString rootPath() const { return m_rootPath; }
    void setRootPath(const QString& p) { m_rootPath = p; }
    int origin() const { return m_origin; }

    void failAllInState(upload_status_t state);
    void cancel();

private:
    void setState(FileRecord& record, upload_status_t state);

    QMap<QByteArray, QByteArray> m_folderKeys;
    QList<FileRecord> m_directQueue;
    QList<FileRecord> m_hashQueue;
    mutable QRecursiveMutex m_lock;
    QString m_fileId;
    QByteArray m_batchId;
    QString m_rootPath;
    QByteArray m_folderKey;
    int m_batchSize = 0;
    int m_admittedCount = 0;
    int m_pendingFolders = 0;
    qint64 m_totalBytes = 0;
    qint64 m_uploadedBytes = 0;
    qint64 m_hashedBytes = 0;
    qint64 m_failedBytes = 0;
    QMap<QString, FileRecord> m_records;
    QList<QByteArray> m_linkKeys;
    QMap<QString, FileRecord> m_verifying;
    QMap<QString, qint64> m_fileProgress;
    int m_origin = 0;
    std::atomic<bool> m_canceled { false }; // also read by folder jobs on the API workers
    bool m_completed = false;
    bool m_initialized = false;
    bool m_defaultFolderChecked = false;
    bool m_followsLinks = false;
    std::array<int, UploadStatusCount> m_stateCounts {};
};

typedef std::shared_ptr<BatchData> BatchDataPtr;

} // namespace Draxle

#endif
