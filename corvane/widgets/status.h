#pragma once

#include "corvane/client/bandwidthtracker.h"
#include "corvane/client/batchinfo.h"
#include "corvane/draxle/batchuploadprogress.h"
#include "corvane/draxle/enums.h"
#include "corvane/draxle/fileuploadlist.h"

#include <QByteArray>
#include <QDateTime>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QWidget>
#include <map>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace corvane {

// The compact upload-status strip: a count of completed and total files, two
// stacked progress bars (upper: uploaded and skipped share; the visible rest
// of the lower one: the failed share), a time-remaining text, and pause and
// cancel buttons whose clicks leave as signals. It keeps one BatchInfo per
// batch the daemon reports. Hosts connect the daemon client's alerts to the
// like-named slots; subclasses extend it through the two virtual slots and
// the two hooks and read the members directly.
class status : public QWidget {
    Q_OBJECT
public:
    explicit status(QWidget* parent = nullptr);
    status(QPoint origin, int allBatches, QWidget* parent = nullptr, double scale = 1.0);
    ~status() override;

    void resizeToDefault();
    void setOrigin(const QPoint& origin) { this->origin = origin; }
    void setCurrentBatchId(const QByteArray& batchId) { currentBatch = batchId; }
    QByteArray currentBatchId() const { return currentBatch; }
    void setActivityState(Draxle::activity_state_t state);
    bool isActive() const { return activityState != Draxle::DRAXLE_IDLE; }
    bool isKnownBatch(const QByteArray& batchId) const;
    void markBatchDone(const QByteArray& batchId) { finishedBatches.insert(batchId); }
    void enableLongTimeText() { perBatchTimeText = true; }

    // The time-remaining texts: s < 0 calculating, 0 verifying, else the duration.
    static QString timeRemainingText(int seconds, bool shortForm);
    static QString durationText(int seconds, bool shortForm);

Q_SIGNALS:
    void cancelUploadAttempt(QByteArray batchId);
    void pauseUploadAttempt();
    void resumeUploadAttempt();

public Q_SLOTS:
    void setProgress(long long total_batch_bytes, long long success_bytes, long long failed_bytes);
    void batchUploadIncoming(QByteArray batchId, QString fileId, corvane::md_upload_origin_t origin);
    virtual void batchUploadInitialized(QByteArray batchId, QString fileId, int totalFilesInBatch,
                                        qint64 totalBytesInBatch);
    void batchUploadProgress(Draxle::BatchUploadProgress progress);
    virtual void batchUploadComplete(QByteArray batchId, QString fileId, QByteArray uploadViewUrl,
                                     int totalFilesUploaded, int totalFilesFailed, int totalFilesCanceled,
                                     int totalFilesIgnored, QString baseUploadPath,
                                     Draxle::FileUploadList uploadDataList, corvane::md_upload_origin_t origin);
    void UpdateStatus(bool force);
    void UpdateStatus();
    void alertSessionStatus(Draxle::session_status_t stat);
    void cancelUploadAttemptClicked();
    void pauseUploadAttemptClicked();
    void systemHibernationInitiated();
    void systemHibernationEnded();
    int printDraxleStatus();
    void setButtonIcons();
    void timerResumeUploadAttempAfterHibernation();

protected:
    // Called at the end of every progress alert with the record, the short
    // time text (which a subclass may change) and the batch's own time text.
    virtual void batchProgressHook(const Draxle::BatchUploadProgress& record, QString& shortTimeText,
                                   QString batchTimeText);
    // Called when a batch completes.
    virtual void batchUploadedHook(QByteArray batchId);

    QProgressBar* successProgressBar = nullptr;
    QProgressBar* failProgressBar = nullptr;
    QLabel* estLabel = nullptr;
    QLabel* fileCountLabel = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QLabel* lostNetworkLabel = nullptr;
    QLabel* connectionLabel = nullptr;
    QTimer* refreshTimer = nullptr;
    bool multipleFiles = false;
    double scale = 1.0;
    std::map<QByteArray, corvane::BatchInfo> batches;
    QSet<QByteArray> finishedBatches;
    bool perBatchTimeText = false;
    int allBatches = 1;
    bool connected = true;
    bool hibernating = false;
    bool uploadRunning = false;
    QPoint origin;
    QByteArray currentBatch; // the batch the daemon uploads now (currentBatchId())
    Draxle::activity_state_t activityState = Draxle::DRAXLE_IDLE;
    corvane::BandwidthTracker bandwidth;
    QDateTime lastTimeRefresh;
    QString timeText;
    QString shortTimeText;

private:
    void commonSetUp();
    void buildWidgets();
    int px(double value) const { return int(value * scale); }
    void showTimeTexts(const QString& longText, const QString& shortText, BatchInfo& record, const QString& batchText);
    // Both time texts, from the daemon's activity rather than a record.
    void showStateTimeText(const QString& text);
    void refreshTimeText(const Draxle::BatchUploadProgress& p, BatchInfo& record);
};

} // namespace corvane
