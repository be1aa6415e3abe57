#ifndef SELKOR_PLUGINSHARE_H
#define SELKOR_PLUGINSHARE_H

#include "corvane/widgets/status.h"
#include "services-manager/plugins/plugin.h"

class QLabel;
class QPushButton;

// The "Share:" panel: the shared upload status widget with a title, a status
// text, a clear button and the batch operations of the main window.
class plugin_share : public corvane::status, public ServicePanel {
    Q_OBJECT
public:
    plugin_share(QPoint pos, QWidget* parent);

    QWidget* panelWidget() override { return this; }
    void daemonRestarted() override { reset(); }

    void setStatusText(const QString& text);
    QString statusText() const;
    // The state of a batch row (BATCH_STATE_UNDEFINED when unknown); for tests.
    corvane::batch_state_t batchState(const QByteArray& batchId) const;
    const corvane::BatchInfo* batch(const QByteArray& batchId) const;
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* cancelAllButton() const { return cancelButton; }

Q_SIGNALS:
    void cancelAllBatches();
    void pauseCurrentBatch();

public Q_SLOTS:
    void batchUploadInitialized(QByteArray batchId, QString fileId, int totalFilesInBatch,
                                qint64 totalBytesInBatch) override;
    void batchUploadComplete(QByteArray batchId, QString fileId, QByteArray uploadViewUrl, int totalFilesUploaded,
                             int totalFilesFailed, int totalFilesCanceled, int totalFilesIgnored,
                             QString baseUploadPath, Draxle::FileUploadList uploadDataList,
                             corvane::md_upload_origin_t origin) override;
    void redrawProgress();
    void clearCompleted();
    void markBatchesDone();
    void reset();

private:
    QLabel* m_title;
    QLabel* m_statusText;
    QPushButton* m_clear;
};

#endif
