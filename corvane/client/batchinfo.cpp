/*
 * Holds one batch's upload figures, which the setters overwrite group by group. Copying, assigning
 * and resetting all go through copyAlertFields, so an alert field left out there would be lost in
 * copies and survive a reset.
 */
#include "corvane/client/batchinfo.h"

namespace corvane {

BatchInfo::BatchInfo(const BatchInfo& other)
{
    copyAlertFields(other);
}

BatchInfo& BatchInfo::operator=(const BatchInfo& other)
{
    // Assigning a record to itself must not wipe its time text.
    if (this != &other) {
        copyAlertFields(other);
        m_timeRefresh = QDateTime();
        m_timeText.clear();
    }
    return *this;
}

void BatchInfo::copyAlertFields(const BatchInfo& other)
{
    m_batchId = other.m_batchId;
    m_fileId = other.m_fileId;
    m_totalFiles = other.m_totalFiles;
    m_filesCompleted = other.m_filesCompleted;
    m_filesFailed = other.m_filesFailed;
    m_totalBytes = other.m_totalBytes;
    m_uploadedBytes = other.m_uploadedBytes;
    m_skippedBytes = other.m_skippedBytes;
    m_failedBytes = other.m_failedBytes;
    m_url = other.m_url;
    m_filesCanceled = other.m_filesCanceled;
    m_state = other.m_state;
    m_done = other.m_done;
}

void BatchInfo::reset(const QByteArray& batchId, const QString& fileId, int totalFiles)
{
    // A default-built record supplies the starting values, such as -1 for the counters. It also
    // carries m_done as false, hence the saved copy put back below.
    const BatchInfo fresh;
    const bool done = m_done;
    copyAlertFields(fresh);
    m_done = done;
    m_batchId = batchId;
    m_fileId = fileId;
    m_totalFiles = totalFiles;
}

void BatchInfo::setInitialized(int totalFiles, qint64 totalBytes)
{
    m_totalFiles = totalFiles;
    m_totalBytes = totalBytes;
}

void BatchInfo::setProgress(int filesCompleted, int filesFailed, qint64 uploaded, qint64 skipped, qint64 failedBytes)
{
    m_filesCompleted = filesCompleted;
    m_filesFailed = filesFailed;
    m_uploadedBytes = uploaded;
    m_skippedBytes = skipped;
    m_failedBytes = failedBytes;
}

// The state becomes uploaded even if files failed or were canceled; byte counts and m_done stay as
// they were.
void BatchInfo::setComplete(const QByteArray& url, int uploadedFiles, int failedFiles, int canceledFiles)
{
    m_url = url;
    m_filesCompleted = uploadedFiles;
    m_filesFailed = failedFiles;
    m_filesCanceled = canceledFiles;
    m_state = BATCH_STATE_UPLOADED;
}

} // namespace corvane
