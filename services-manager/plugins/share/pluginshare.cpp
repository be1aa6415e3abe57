/*
 * Lays out the shared upload status widget as a panel and manages the end of its batches. The rows
 * live in the base class's map of batches, keyed by batch id, and the base handles the upload
 * events. Here a batch is closed by setting its state to BATCH_STATE_UPLOADED, whether it
 * finished, was cancelled through markBatchesDone() or was cut off by a daemon restart through
 * reset(). clearCompleted() then goes by that state alone.
 */
#include "services-manager/plugins/share/pluginshare.h"

#include "corvane/log/log.h"
#include "corvane/settings/registry.h"
#include "corvane/log/serialwriter.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

plugin_share::plugin_share(QPoint pos, QWidget* parent)
    : corvane::status(parent)
{
    setGeometry(0, 0, PanelWidth, PanelHeight);
    move(pos);
    setAttribute(Qt::WA_AlwaysShowToolTips);

    m_title = new QLabel(tr("Share:"), this);
    m_title->setGeometry(15, 10, 60, 20);
    m_title->setStyleSheet(
        QStringLiteral("font-size:     16px;font-weight:   bold;border: none;color: rgb(61,61,61);"));
    m_statusText = new QLabel(tr("Idle"), this);
    m_statusText->setGeometry(80, 10, 200, 20);
    m_statusText->setStyleSheet(QStringLiteral("font-size:     16px;border: none;color: rgb(61,61,61);"));
    // The labels, bars and buttons tested for null here belong to the base class; one that does
    // not exist is left out of the layout.
    if (fileCountLabel) {
        fileCountLabel->setGeometry(15, 40, 60, 14);
        fileCountLabel->setAlignment(Qt::AlignCenter);
        fileCountLabel->setStyleSheet(QStringLiteral("font-size:     11px;border: none;color:         gray;"));
    }
    m_clear = new QPushButton(this);
    m_clear->setObjectName(QStringLiteral("resetButton"));
    m_clear->setIcon(QIcon(QStringLiteral(":/images/btn_reset_sm.png")));
    m_clear->setGeometry(293, 37, 17, 17);
    m_clear->setToolTip(tr("Click to clear completed upload progress"));
    if (failProgressBar)
        failProgressBar->setGeometry(75, 40, 215, 10);
    // Both bars fill the same rectangle, 215 x 10 at (75, 40). The success bar is raised so that
    // it lies above the failure bar.
    if (successProgressBar) {
        successProgressBar->setGeometry(75, 40, 215, 10);
        successProgressBar->raise();
    }
    if (pauseButton) {
        pauseButton->setGeometry(314, 37, 17, 17);
        pauseButton->setToolTip(tr("Pause file uploads"));
    }
    if (cancelButton) {
        cancelButton->setGeometry(334, 37, 17, 17);
        cancelButton->setToolTip(tr("Cancel all pending and current uploads"));
    }
    if (estLabel) {
        estLabel->setGeometry(75, 55, 240, 15);
        estLabel->setStyleSheet(
            QStringLiteral("background: transparent;color:          gray;font-size:      11px;border: none;"));
    }
    if (cancelButton)
        connect(cancelButton, &QPushButton::clicked, this, &plugin_share::cancelAllBatches);
    // Marking hangs on the signal and not on the button, so any emission of cancelAllBatches()
    // closes the rows at once, without waiting for the daemon's answer.
    connect(this, &plugin_share::cancelAllBatches, this, &plugin_share::markBatchesDone);
    connect(m_clear, &QPushButton::clicked, this, &plugin_share::clearCompleted);
}

void plugin_share::setStatusText(const QString& text)
{
    m_statusText->setText(text);
}

QString plugin_share::statusText() const
{
    return m_statusText->text();
}

corvane::batch_state_t plugin_share::batchState(const QByteArray& batchId) const
{
    const auto it = batches.find(batchId);
    return it == batches.end() ? corvane::BATCH_STATE_UNDEFINED : it->second.state();
}

const corvane::BatchInfo* plugin_share::batch(const QByteArray& batchId) const
{
    // The pointer leads into the map and is valid only while that entry stays there; an unknown id
    // gives null.
    const auto it = batches.find(batchId);
    return it == batches.end() ? nullptr : &it->second;
}

void plugin_share::batchUploadInitialized(QByteArray batchId, QString fileId, int totalFilesInBatch,
                                          qint64 totalBytesInBatch)
{
    corvane::status::batchUploadInitialized(batchId, fileId, totalFilesInBatch, totalBytesInBatch);
}

void plugin_share::batchUploadComplete(QByteArray batchId, QString fileId, QByteArray uploadViewUrl,
                                       int totalFilesUploaded, int totalFilesFailed, int totalFilesCanceled,
                                       int totalFilesIgnored, QString baseUploadPath,
                                       Draxle::FileUploadList uploadDataList, corvane::md_upload_origin_t origin)
{
    corvane::status::batchUploadComplete(batchId, fileId, uploadViewUrl, totalFilesUploaded, totalFilesFailed,
                                         totalFilesCanceled, totalFilesIgnored, baseUploadPath, uploadDataList, origin);
}

void plugin_share::redrawProgress()
{
    UpdateStatus(false);
}

void plugin_share::clearCompleted()
{
    for (const auto& [id, info] : batches) {
        // Cancelled and interrupted batches carry this state too, so they are cleared with the
        // finished ones; pending and running batches stay.
        if (info.state() == corvane::BATCH_STATE_UPLOADED)
            markBatchDone(id);
    }
    // One refresh after the loop covers all the batches marked in it.
    UpdateStatus(true);
}

void plugin_share::markBatchesDone()
{
    for (auto& [id, info] : batches) {
        // The entry with an empty id keeps its state, here as in reset().
        if (id.isEmpty())
            continue;
        // Only these two states change; a batch in another state is left as it is.
        if (info.state() == corvane::BATCH_STATE_PENDING || info.state() == corvane::BATCH_STATE_UPLOADING)
            info.setState(corvane::BATCH_STATE_UPLOADED);
    }
}

void plugin_share::reset()
{
    // Each batch still open gets its own warning in the error log and final figures. Batches
    // already closed are skipped, so a second restart does not log them again.
    for (auto& [id, info] : batches) {
        if (id.isEmpty() || info.state() == corvane::BATCH_STATE_UPLOADED)
            continue;
        corvane::log::SerialWriter writer(corvane::log::ERROR_LOG);
        corvane::log::record_t record;
        // The account is named only in its enciphered stored form: the error log
        // is shown to anybody at the desk and copied into support requests.
        record[corvane::log::FIELD_USER_ID] = corvane::registry().get_stored_email();
        // The id is logged up to its first NUL byte: "ab12" followed by two NULs becomes "ab12",
        // while an id without a NUL is logged whole.
        const int nul = id.indexOf('\0');
        record[corvane::log::FIELD_BATCH_ID] = QString::fromLatin1(nul < 0 ? id : id.left(nul));
        record[corvane::log::FIELD_MESSAGE] = QStringLiteral("Unknown Error");
        record[corvane::log::FIELD_DESCRIPTION] = QStringLiteral("Click \"My Files\" to show uploaded files");
        record[corvane::log::FIELD_STATUS] = QStringLiteral("Upload was interrupted unexpectedly");
        writer.write(corvane::log::LEVEL_WARNING, record);

        // A batch that never reported progress still holds the record's "unknown" (-1).
        const int uploaded = qMax(0, info.progressCount4());
        // Left at -1, this value would add a byte to the skipped count, since it is subtracted
        // below.
        const qint64 failed = qMax<qint64>(0, info.failedBytes());
        // Example: of 10 files and 1000 bytes, 4 files and 400 bytes are done and 100 bytes
        // failed. That gives 10 - 4 = 6 failed files and 1000 - 400 - 100 = 500 skipped bytes, so
        // the three byte counts add up to the total again. A batch without any progress ends with
        // 10 failed files and 1000 skipped bytes.
        const qint64 done = qMax<qint64>(0, info.doneBytes());
        // Every file not finished counts as failed, every byte not sent as skipped.
        info.setProgress(uploaded, info.totalFiles() - uploaded, done, info.totalBytes() - done - failed, failed);
        // The redraw comes before the state change, so it works with the final figures while the
        // batch still has its old state.
        UpdateStatus(false);
        info.setState(corvane::BATCH_STATE_UPLOADED);
    }
}
