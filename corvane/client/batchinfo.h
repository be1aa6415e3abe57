#ifndef CORVANE_BATCHINFO_H
#define CORVANE_BATCHINFO_H

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace corvane {

enum batch_state_t : int {
    BATCH_STATE_INITIALIZING = 0,
    BATCH_STATE_PENDING = 1,
    BATCH_STATE_UPLOADING = 2,
    BATCH_STATE_UPLOADED = 3,
    BATCH_STATE_UNDEFINED = 4
};

// What the upload status widgets know of one batch, built up from the
// daemon's batch alerts, plus the widget's own time text for it. Counters
// read -1 until an alert has set them. Never sent between programs.
//
// A copy leaves the display fields (time text, its refresh time) behind:
// a record taken out of or put into the widget's map starts its time text
// afresh.
class BatchInfo {
public:
    BatchInfo() = default;
    BatchInfo(const BatchInfo& other);
    BatchInfo& operator=(const BatchInfo& other);

    // The status widget's answer to an announced batch: every alert field
    // back to a new record's value, with the given id, file id and total
    // files; done and the display fields stay.
    void reset(const QByteArray& batchId, const QString& fileId, int totalFiles);

    void setInitialized(int totalFiles, qint64 totalBytes);
    void setProgress(int filesCompleted, int filesFailed, qint64 uploaded, qint64 skipped, qint64 failedBytes);
    void setComplete(const QByteArray& url, int uploadedFiles, int failedFiles, int canceledFiles);

    void setState(batch_state_t state) { m_state = state; }
    batch_state_t state() const { return m_state; }
    void setDone() { m_done = true; }
    bool isDone() const { return m_done; }
    void setTimeText(const QString& text) { m_timeText = text; }
    QString timeText() const { return m_timeText; }
    void setLastTimeRefresh(const QDateTime& when) { m_timeRefresh = when; }
    QDateTime lastTimeRefresh() const { return m_timeRefresh; }

    QByteArray batchId() const { return m_batchId; }
    QString fileId() const { return m_fileId; }
    int totalFiles() const { return m_totalFiles; }
    int progressCount4() const { return m_filesCompleted; }
    int filesFailed() const { return m_filesFailed; }
    int filesCanceled() const { return m_filesCanceled; }
    qint64 totalBytes() const { return m_totalBytes; }
    qint64 doneBytes() const { return m_uploadedBytes; }
    qint64 skippedBytes() const { return m_skippedBytes; }
    qint64 failedBytes() const { return m_failedBytes; }
    QByteArray url() const { return m_url; }

private:
    void copyAlertFields(const BatchInfo& other);

    QByteArray m_batchId = QByteArrayLiteral("no batch ID");
    QString m_fileId = QStringLiteral("no file ID");
    int m_totalFiles = -1;
    int m_filesCompleted = -1;
    int m_filesFailed = -1;
    qint64 m_totalBytes = -1;
    qint64 m_uploadedBytes = -1;
    qint64 m_skippedBytes = -1;
    qint64 m_failedBytes = -1;
    QByteArray m_url = QByteArrayLiteral("UNDEFINED URL");
    int m_filesCanceled = -1;
    batch_state_t m_state = BATCH_STATE_INITIALIZING;
    bool m_done = false;
    QDateTime m_timeRefresh;
    QString m_timeText;
};

} // namespace corvane

#endif
