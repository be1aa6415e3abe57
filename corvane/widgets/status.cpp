/*
 * Shows the progress of uploads in a small widget with two overlapping bars, a file count, a time
 * text and pause and cancel buttons. Upload events write into one record per batch, and a timer
 * started by an incoming batch sums those records into the bars and the count. Time texts take
 * another path: progress events set them directly, with the estimates throttled. The buttons only
 * emit requests, and their icons follow the activity state reported back through setActivityState.
 * A pause freezes the figures, a lost connection stops the timer, and hibernation blanks some of
 * the time texts.
 */
#include "status.h"

#include "corvane/client/progresspercent.h"
#include "corvane/runtime/systemstate.h"
#include "stylesheets.h"

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace corvane {

namespace {

const int kRefreshMs = 150;

QString piece(int n, const char* one, const char* many)
{
    return n == 1 ? QString::fromLatin1(one) : QString::fromLatin1(many).arg(n);
}

// Milliseconds from `since` to now; a clock set back counts as long ago, so
// the text is rebuilt rather than frozen until the clock catches up.
qint64 msSince(const QDateTime& since)
{
    const qint64 ms = since.msecsTo(QDateTime::currentDateTime());
    return ms < 0 ? std::numeric_limits<qint64>::max() : ms;
}

} // namespace

status::status(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowSystemMenuHint)
    , lastTimeRefresh(QDateTime::currentDateTime())
{
    commonSetUp();
    setAcceptDrops(true);
}

// With allBatches at 0, UpdateStatus narrows the bars and the count to currentBatch; any other
// value shows the sum over the batches.
status::status(QPoint origin, int allBatches, QWidget* parent, double scale)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , scale(scale)
    , allBatches(allBatches)
    , origin(origin)
    , lastTimeRefresh(QDateTime::currentDateTime())
{
    resizeToDefault();
    commonSetUp();
}

status::~status() = default;

void status::resizeToDefault()
{
    setGeometry(origin.x(), origin.y(), px(300), px(50));
}

void status::commonSetUp()
{
    timeText = QStringLiteral("Calculating time remaining...");
    // Must come before the connects and setProgress, which use the buttons and bars made here. The
    // timer stays idle until batchUploadIncoming starts it.
    buildWidgets();
    refreshTimer = new QTimer(this);
    refreshTimer->setInterval(kRefreshMs);
    connect(refreshTimer, &QTimer::timeout, this, qOverload<>(&status::UpdateStatus));
    connect(cancelButton, &QPushButton::clicked, this, &status::cancelUploadAttemptClicked);
    connect(pauseButton, &QPushButton::clicked, this, &status::pauseUploadAttemptClicked);
    SystemState* system = SystemState::getInstance();
    connect(system, &SystemState::systemHibernationInitiated, this, &status::systemHibernationInitiated);
    connect(system, &SystemState::systemHibernationEnded, this, &status::systemHibernationEnded);
    setProgress(1000, 0, 0);
    setObjectName(QStringLiteral("statusWidget"));
    setStyleSheet(StyleSheets::get(QStringLiteral("statusWidget")));
}

void status::buildWidgets()
{
    auto smallFont = [](QLabel* label, int pixels) {
        QFont f = label->font();
        f.setPixelSize(pixels);
        label->setFont(f);
    };

    fileCountLabel = new QLabel(this);
    fileCountLabel->setObjectName(QStringLiteral("fileCountLabel"));
    fileCountLabel->setGeometry(px(46), px(15), px(54), px(14));
    smallFont(fileCountLabel, px(8));
    fileCountLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    fileCountLabel->setScaledContents(true);
    fileCountLabel->setAlignment(Qt::AlignCenter);

    failProgressBar = new QProgressBar(this);
    failProgressBar->setObjectName(QStringLiteral("failProgressBar"));
    failProgressBar->setGeometry(px(105), px(16), px(124), px(10));
    failProgressBar->setRange(0, 100);
    failProgressBar->setInvertedAppearance(false);

    successProgressBar = new QProgressBar(this);
    successProgressBar->setObjectName(QStringLiteral("successProgressBar"));
    successProgressBar->setGeometry(px(105), px(16), px(124), px(10));
    successProgressBar->setRange(0, 100);
    // Both bars fill the same rectangle and this one lies on top; for the lower one setProgress
    // passes on the successful bytes as well as the failed ones.
    successProgressBar->raise();

    auto iconButton = [this](const char* name, int x, const char* tip, const char* icon) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->move(px(x), px(13));
        button->setIconSize(QSize(px(17), px(17)));
        button->setToolTip(QString::fromLatin1(tip));
        button->setEnabled(false);
        button->setIcon(QIcon(QString::fromLatin1(icon)));
        button->resize(button->iconSize());
        return button;
    };
    pauseButton = iconButton("pauseButton", 233, "Pause Upload(s)", ":/images/btn_pause_sm_disabled.png");
    cancelButton = iconButton("cancelButton", 253, "Cancel Upload(s)", ":/images/btn_cancel_sm_disabled.png");

    estLabel = new QLabel(QStringLiteral("Ready to share..."), this);
    estLabel->setObjectName(QStringLiteral("estLabel"));
    estLabel->setGeometry(px(104), px(30), px(180), px(15));
    smallFont(estLabel, px(8));
    estLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    estLabel->setScaledContents(true);

    lostNetworkLabel = new QLabel(QStringLiteral("Lost Network"), this);
    lostNetworkLabel->setObjectName(QStringLiteral("lostNetworkLabel"));
    lostNetworkLabel->setGeometry(px(100), px(-5), px(239), px(34));
    smallFont(lostNetworkLabel, px(10));
    lostNetworkLabel->hide();

    connectionLabel = new QLabel(QStringLiteral("Connection"), this);
    connectionLabel->setObjectName(QStringLiteral("connectionLabel"));
    connectionLabel->setGeometry(px(115), px(14), px(239), px(34));
    smallFont(connectionLabel, px(10));
    connectionLabel->hide();

    // The labels made after the buttons lie above them, and lostNetworkLabel, from 100 to 339
    // across and -5 to 29 down, overlaps both; unraised, the buttons would be covered when it
    // shows.
    pauseButton->raise();
    cancelButton->raise();
}

bool status::isKnownBatch(const QByteArray& batchId) const
{
    // Uses find because operator[] would add an empty record. Callers rely on this test before
    // they read currentBatch from the map.
    return !batchId.isEmpty() && batches.find(batchId) != batches.end();
}

void status::setProgress(long long total_batch_bytes, long long success_bytes, long long failed_bytes)
{
    if (success_bytes < 0 || failed_bytes < 0)
        return;
    successProgressBar->setValue(boundedPercentOf(total_batch_bytes, success_bytes));
    failProgressBar->setValue(stackedPercentOf(total_batch_bytes, success_bytes, failed_bytes));
}

void status::batchUploadIncoming(QByteArray batchId, QString fileId, corvane::md_upload_origin_t)
{
    estLabel->setText(QStringLiteral("Preparing to upload..."));
    refreshTimer->start(kRefreshMs);
    BatchInfo& record = batches[batchId];
    record.reset(batchId, fileId, 0);
    record.setState(BATCH_STATE_INITIALIZING);
    if (!uploadRunning) {
        uploadRunning = true;
        setButtonIcons();
    }
}

void status::batchUploadInitialized(QByteArray batchId, QString, int totalFilesInBatch, qint64 totalBytesInBatch)
{
    multipleFiles = totalFilesInBatch > 1;
    BatchInfo& record = batches[batchId];
    // From this state on UpdateStatus counts the batch's files and bytes; while initializing it
    // counts only as one more batch.
    record.setState(BATCH_STATE_PENDING);
    record.setInitialized(totalFilesInBatch, totalBytesInBatch);
}

void status::batchUploadProgress(Draxle::BatchUploadProgress progress)
{
    BatchInfo& record = batches[progress.batchId];
    // Only a pending batch is moved on, so a late progress event does not put a cancelled batch,
    // already UPLOADED, back to uploading.
    if (record.state() == BATCH_STATE_PENDING)
        record.setState(BATCH_STATE_UPLOADING);
    // An unset counter (-1) counts as nothing sent yet.
    bandwidth.addBandwidth(progress.bytesUploaded - std::max<qint64>(record.doneBytes(), 0));
    // Must follow the bandwidth line, which needs the old doneBytes(): 3000 stored and 5000
    // reported add 2000.
    record.setProgress(progress.filesComplete, progress.filesFailed, progress.bytesUploaded, progress.bytesSkipped,
                       progress.bytesFailed);
    refreshTimeText(progress, record);
    batchProgressHook(progress, shortTimeText, record.timeText());
}

void status::showTimeTexts(const QString& longText, const QString& shortText, BatchInfo& record,
                           const QString& batchText)
{
    timeText = longText;
    shortTimeText = shortText;
    estLabel->setText(timeText);
    record.setTimeText(batchText);
}

// The first case that fits sets the text and returns: paused, too little measured, stalled,
// verifying, and only then a real estimate. The early cases write at once and leave the refresh
// times alone; the estimates are throttled by them.
void status::refreshTimeText(const Draxle::BatchUploadProgress& p, BatchInfo& record)
{
    // Paused by the record or by the daemon's activity alert: nothing moves,
    // and an estimate from the trickle a held transfer still sends would read
    // as months.
    if (p.paused || activityState == Draxle::DRAXLE_PAUSED) {
        const QString paused = QStringLiteral("Paused");
        showTimeTexts(paused, paused, record, paused);
        return;
    }
    const QString calculating = QStringLiteral("Calculating...");
    if (p.secondsMeasured < 5) {
        const QString text = hibernating ? QString() : calculating;
        showTimeTexts(text, text, record, text);
        return;
    }
    if (p.bytesLast2s == 0) {
        QString text = calculating;
        // No bytes for 2 s reads as calculating; none for 10 s, with more than 10 s measured,
        // reads as interrupted. With 8 s measured, a silent link still says calculating.
        if (p.bytesLast10s == 0 && p.secondsMeasured > 10)
            text = hibernating ? QString() : QStringLiteral("Connection interrupted...");
        showTimeTexts(text, text, record, text);
        return;
    }
    if (p.secondsLeft == 0) {
        showTimeTexts(QStringLiteral("Verifying upload integrity..."), QStringLiteral("Verifying..."), record,
                      QStringLiteral("Verifying..."));
        return;
    }
    // With 90 s left the estimate changes only after more than 5 s, with 45 s left after more than
    // 1 s.
    const qint64 allLimit = p.secondsLeftAll > 60 ? 5000 : 1000;
    if (!perBatchTimeText && msSince(lastTimeRefresh) > allLimit) {
        timeText = timeRemainingText(p.secondsLeftAll, false);
        shortTimeText = timeRemainingText(p.secondsLeftAll, true);
        estLabel->setText(timeText);
        lastTimeRefresh = QDateTime::currentDateTime();
    }
    const qint64 batchLimit = p.secondsLeft > 60 ? 5000 : 1000;
    // The null test lets the first estimate through: msecsTo gives 0 for an invalid time, so the
    // age alone would never pass the limit.
    if (record.lastTimeRefresh().isNull() || msSince(record.lastTimeRefresh()) > batchLimit) {
        if (perBatchTimeText) {
            timeText = timeRemainingText(p.secondsLeft, false);
            // Even in per-batch mode the short text covers all batches; only the long one follows
            // this batch.
            shortTimeText = timeRemainingText(p.secondsLeftAll, true);
            estLabel->setText(timeText);
        }
        record.setLastTimeRefresh(QDateTime::currentDateTime());
        record.setTimeText(timeRemainingText(p.secondsLeft, true));
    }
}

QString status::timeRemainingText(int seconds, bool shortForm)
{
    if (seconds < 0)
        return shortForm ? QStringLiteral("Calculating...") : QStringLiteral("Calculating time remaining...");
    if (seconds == 0)
        return shortForm ? QStringLiteral("Verifying...") : QStringLiteral("Verifying upload integrity...");
    return durationText(seconds, shortForm);
}

QString status::durationText(int seconds, bool shortForm)
{
    // Seconds are dropped once there is an hour part, and minutes are then shown even at zero:
    // 7325 gives 2 Hours 2 Minutes, 3600 gives 1 Hour 0 Minutes, and 86405 gives 1 Day 5 Seconds.
    const int days = seconds / 86400;
    const int hours = (seconds % 86400) / 3600;
    const int minutes = (seconds % 3600) / 60;
    const int secs = seconds % 60;
    QString text;
    if (days > 0)
        text += shortForm ? piece(days, " 1 Dy ", " %1 Days ") : piece(days, " 1 Day ", " %1 Days ");
    if (hours > 0)
        text += shortForm ? piece(hours, " 1 Hr ", " %1 Hrs ") : piece(hours, " 1 Hour ", " %1 Hours ");
    if (hours > 0 || minutes > 0)
        text += shortForm ? piece(minutes, " 1 Min ", " %1 Mins ") : piece(minutes, " 1 Minute ", " %1 Minutes ");
    if (hours == 0)
        text += shortForm ? piece(secs, " 1 Sec ", " %1 Secs ") : piece(secs, " 1 Second ", " %1 Seconds ");
    return text.simplified();
}

void status::batchUploadComplete(QByteArray batchId, QString, QByteArray uploadViewUrl, int totalFilesUploaded,
                                 int totalFilesFailed, int totalFilesCanceled, int, QString, Draxle::FileUploadList,
                                 corvane::md_upload_origin_t)
{
    batches[batchId].setComplete(uploadViewUrl, totalFilesUploaded, totalFilesFailed, totalFilesCanceled);
    batchUploadedHook(batchId);
    // Runs before the final text below, since with nothing active it writes its own text into the
    // same label. While paused it can return early, so the block below stops the timer itself.
    UpdateStatus(false);
    if (!isActive()) {
        uploadRunning = false;
        setButtonIcons();
        refreshTimer->stop();
        estLabel->setText(QStringLiteral("Upload Attempt(s) Complete!"));
    }
}

void status::UpdateStatus()
{
    UpdateStatus(false);
}

void status::UpdateStatus(bool force)
{
    if (refreshTimer->isActive())
        refreshTimer->start();

    qint64 totalBytes = 0, uploaded = 0, skipped = 0, failed = 0;
    int totalFiles = 0, completed = 0;
    int counted = 0, done = 0;
    for (const auto& [id, record] : batches) {
        if (id.isEmpty() || finishedBatches.contains(id))
            continue;
        ++counted;
        if (record.isDone())
            ++done;
        switch (record.state()) {
        // A pending batch adds its size but not its progress counters, which may still be unset; a
        // -1 would spoil the sums and the check below.
        case BATCH_STATE_PENDING:
            totalBytes += record.totalBytes();
            totalFiles += record.totalFiles();
            break;
        case BATCH_STATE_UPLOADING:
        case BATCH_STATE_UPLOADED:
            totalBytes += record.totalBytes();
            totalFiles += record.totalFiles();
            uploaded += record.doneBytes();
            skipped += record.skippedBytes();
            failed += record.failedBytes();
            completed += record.progressCount4();
            break;
        default: break;
        }
    }

    // Without the first test an empty map would pass as 0 == 0.
    const bool allCancelled = counted > 0 && done == counted;
    if (allCancelled) {
        estLabel->setText(QStringLiteral("Uploads Cancelled"));
        // Zero files make the validity check below fail, so the single-batch branch is skipped and
        // the count reads 0/0.
        totalBytes = uploaded = skipped = failed = 0;
        totalFiles = completed = 0;
    } else if (activityState == Draxle::DRAXLE_PAUSED && !force) {
        // A pause keeps the last figures on show unless forced; the all-cancelled case is tested
        // first, so cancelling during a pause still shows.
        return;
    }

    const bool valid
        = uploaded >= 0 && skipped >= 0 && failed >= 0 && completed >= 0 && totalFiles >= 1 && totalBytes > 0;
    if (valid && allBatches == 0) {
        // Returning here leaves the labels and bars as they were when no usable batch is current.
        if (!isKnownBatch(currentBatch))
            return;
        const BatchInfo& current = batches.at(currentBatch);
        totalBytes = current.totalBytes();
        totalFiles = current.totalFiles();
        uploaded = current.doneBytes();
        skipped = current.skippedBytes();
        failed = current.failedBytes();
        completed = current.progressCount4();
    }

    fileCountLabel->setText(QStringLiteral("%1/%2").arg(completed).arg(totalFiles));
    // Skipped bytes count as success: 600 uploaded, 200 skipped and 100 failed of 1000 are passed
    // on as 800 and 100.
    setProgress(totalBytes, uploaded + skipped, failed);

    if (!isActive())
        estLabel->setText(allCancelled ? QStringLiteral("Uploads Cancelled") : QStringLiteral("Ready to share.."));
    // While disconnected the tick stops its own timer; alertSessionStatus starts it again when a
    // good status comes and uploads are active.
    if (!connected)
        refreshTimer->stop();
    if (!isActive()) {
        uploadRunning = false;
        setButtonIcons();
        refreshTimer->stop();
    }
    successProgressBar->setEnabled(true);
    failProgressBar->setEnabled(true);
    successProgressBar->repaint();
    failProgressBar->repaint();
}

void status::setActivityState(Draxle::activity_state_t state)
{
    if (state == activityState)
        return;
    bandwidth.reset();
    // Must be read before activityState is overwritten: Calculating... replaces the text only on a
    // resume, not when a first upload starts.
    const bool wasPaused = activityState == Draxle::DRAXLE_PAUSED;
    activityState = state;
    // The time left follows the daemon's pause at once: no progress record
    // comes while nothing moves, and the last one's text would stay on.
    if (state == Draxle::DRAXLE_PAUSED)
        showStateTimeText(QStringLiteral("Paused"));
    else if (wasPaused && state == Draxle::DRAXLE_UPLOADING)
        showStateTimeText(QStringLiteral("Calculating..."));
    setButtonIcons();
}

// Unlike showTimeTexts, this leaves the batch records' own texts alone, as a state change concerns
// no single batch.
void status::showStateTimeText(const QString& text)
{
    timeText = text;
    shortTimeText = text;
    estLabel->setText(timeText);
}

void status::setButtonIcons()
{
    switch (activityState) {
    case Draxle::DRAXLE_UPLOADING:
        cancelButton->setEnabled(true);
        pauseButton->setEnabled(true);
        cancelButton->setIcon(QIcon(QStringLiteral(":/images/btn_cancel_sm.png")));
        pauseButton->setIcon(QIcon(QStringLiteral(":/images/btn_pause_sm.png")));
        break;
    case Draxle::DRAXLE_PAUSED:
        cancelButton->setEnabled(true);
        pauseButton->setEnabled(true);
        cancelButton->setIcon(QIcon(QStringLiteral(":/images/btn_cancel_sm.png")));
        // The pause button doubles as the resume button, matching the signal
        // pauseUploadAttemptClicked emits in this state.
        pauseButton->setIcon(QIcon(QStringLiteral(":/images/btn_resume_sm.png")));
        break;
    default:
        pauseButton->setEnabled(false);
        pauseButton->setIcon(QIcon(QStringLiteral(":/images/btn_pause_sm_disabled.png")));
        cancelButton->setIcon(QIcon(QStringLiteral(":/images/btn_cancel_sm_disabled.png")));
        break;
    }
}

int status::printDraxleStatus()
{
    return int(activityState);
}

void status::pauseUploadAttemptClicked()
{
    if (activityState == Draxle::DRAXLE_UPLOADING)
        Q_EMIT pauseUploadAttempt();
    else if (activityState == Draxle::DRAXLE_PAUSED)
        Q_EMIT resumeUploadAttempt();
    // The icons follow the daemon's activity alert, not the click.
    QTimer::singleShot(250, this, &status::setButtonIcons);
}

void status::cancelUploadAttemptClicked()
{
    if (!isKnownBatch(currentBatch))
        return;
    // The check above keeps this operator[] from adding a record. The batch is marked done before
    // the signal, so a directly connected slot and the next UpdateStatus already see it as done.
    BatchInfo& record = batches[currentBatch];
    record.setState(BATCH_STATE_UPLOADED);
    record.setDone();
    Q_EMIT cancelUploadAttempt(currentBatch);
}

void status::alertSessionStatus(Draxle::session_status_t stat)
{
    // The status is a bit mask. A bad login wins when both bits are set, and connected then keeps
    // its value.
    const bool badLogin = (stat & Draxle::DRAXLE_STATUS_BAD_LOGIN) != 0;
    const bool badConnection = (stat & Draxle::DRAXLE_STATUS_BAD_CONNECTION) != 0;
    if (badLogin) {
        lostNetworkLabel->setText(QStringLiteral("Authentication Error"));
        lostNetworkLabel->show();
    } else if (badConnection) {
        // Only noted here; the timer is stopped by the next UpdateStatus that does not return
        // early.
        connected = false;
    } else {
        if (isActive())
            refreshTimer->start();
        lostNetworkLabel->clear();
        connectionLabel->clear();
        connected = true;
    }
}

void status::systemHibernationInitiated()
{
    // While this is set, refreshTimeText shows an empty text in place of the calculating and
    // interrupted ones.
    hibernating = true;
    Q_EMIT pauseUploadAttempt();
}

void status::systemHibernationEnded()
{
    hibernating = false;
    // The resume request goes out 6 s after the system wakes; with this as context, the call is
    // dropped if the widget is destroyed first.
    QTimer::singleShot(6000, this, &status::timerResumeUploadAttempAfterHibernation);
}

void status::timerResumeUploadAttempAfterHibernation()
{
    Q_EMIT resumeUploadAttempt();
}

// Does nothing here. The short time text comes in by reference, so code placed here could change
// it for the widget.
void status::batchProgressHook(const Draxle::BatchUploadProgress&, QString&, QString)
{
}

// Called between setComplete and UpdateStatus, so a batch added to finishedBatches here would
// already be left out of that update's sums.
void status::batchUploadedHook(QByteArray)
{
}

} // namespace corvane
