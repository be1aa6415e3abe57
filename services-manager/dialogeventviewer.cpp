/*
 * Shows the upload log as a table in which the user can filter, dismiss and follow up problems.
 * Every load rereads the log into m_logRecords and rebuilds the rows from it, folding cancelled
 * files into summary lines. Two hidden columns carry the batch id and path by which a dismissed
 * row is traced back to its records, which then leave both the list and the file. Solved problems
 * are remembered as records, not as rows, so that their marking survives a rebuild.
 */
#include "services-manager/dialogeventviewer.h"

#include "corvane/draxle/errortext.h"
#include "corvane/widgets/voidareareporter.h"
#include "corvane/widgets/windowplacement.h"
#include "services-manager/webpages.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using selkor::LogRecord;

namespace {
// This text does two jobs: loadEvents recognises a cancelled record by a message equal to it, and
// the summary line shows it as its status.
QString canceledText()
{
    return Draxle::uploadErrorText(Draxle::UPLOAD_ERROR_CANCELED);
}

QString displayDate(QString date)
{
    date.replace(QLatin1Char('T'), QLatin1Char(' '), Qt::CaseInsensitive);
    return date;
}

// The check mark of a solved problem is white, drawn for the main window's green
// disc: alone on the table's white it does not show, so the line gets both.
QIcon resolvedIcon()
{
    const QPixmap back(QStringLiteral(":/images/qv_manager_biggreen.png"));
    const QPixmap front(QStringLiteral(":/images/qv_manager_status_current.png"));
    // With either image missing there is nothing to compose, so the mark is returned as it is.
    if (back.isNull() || front.isNull())
        return QIcon(front);
    QPixmap icon = back;
    QPainter painter(&icon);
    // Half the difference in size centres the mark: a 16 pixel mark on a 32 pixel disc starts at
    // 8.
    painter.drawPixmap((back.width() - front.width()) / 2, (back.height() - front.height()) / 2, front);
    return QIcon(icon);
}

// The text of a record's first cell; a resolved problem is found by it.
QString descriptionText(const LogRecord& r)
{
    // Section -1 is what follows the last slash, or the whole text if there is none: message
    // "Failed" with description "/a/b/c.txt" gives "Failed: c.txt". Changing this format also
    // changes which texts resolveError can match.
    return r.message() + QStringLiteral(": ") + r.description().section(QLatin1Char('/'), -1);
}
} // namespace

DialogEventViewer::DialogEventViewer(QWidget* parent)
    : corvane::QuovraDialog(parent)
{
    setObjectName(QStringLiteral("DialogEventViewer"));
    // No completion popup covers its buttons.
    new corvane::VoidAreaReporter(this, "eventviewer");
    resize(750, 400);
    setMinimumSize(750, 290);
    setWindowTitle(tr("Quovra Tandro"));
    setWhatsThis(tr("Event Viewer for error and warning messages"));
    setHeader(tr("View Errors"));
    QPushButton* help = addHeaderButton(tr("Help"));
    help->setToolTip(tr("Get help from our website"));
    help->hide();
    connect(help, &QPushButton::clicked, this, &DialogEventViewer::launchSupportPage);
    setStyleSheet(QStringLiteral(
        "QDialog { border: 1px solid rgba( 0, 0, 0, 60% );}QLabel { border-style: none;background-color: transparent; "
        "}QTableView::item:hover {background: rgb(232,232,232);}QTableView::item:selected {background: rgb(209, 238, "
        "238);color: black; }"));

    auto* body = new QVBoxLayout;
    body->setObjectName(QStringLiteral("verticalLayout"));
    m_table = new QTableWidget(0, 5, this);
    m_table->setObjectName(QStringLiteral("errorTable"));
    m_table->setFrameShape(QFrame::StyledPanel);
    m_table->setFrameShadow(QFrame::Sunken);
    m_table->setGridStyle(Qt::SolidLine);
    m_table->horizontalHeader()->setCascadingSectionResizes(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto header = [this](int column, const QString& text, const QString& tooltip) {
        auto* item = new QTableWidgetItem(text);
        if (!tooltip.isEmpty())
            item->setToolTip(tooltip);
        m_table->setHorizontalHeaderItem(column, item);
    };
    header(ColumnDescription, tr("Description"), tr("Error descriptions"));
    header(ColumnStatus, tr("Status"), tr("Upload Status"));
    header(ColumnId, tr("ID"), QString());
    header(ColumnFilePath, tr("Filepath"), QString());
    header(ColumnDate, tr("Date & Time"), QString());
    m_table->setColumnWidth(ColumnDescription, 350);
    m_table->setColumnWidth(ColumnStatus, 200);
    m_table->setColumnWidth(ColumnDate, 120);
    // Hidden but still filled: removeFromList reads the batch id and path of a row from these two
    // cells, and showFileError searches them as well.
    m_table->setColumnHidden(ColumnId, true);
    m_table->setColumnHidden(ColumnFilePath, true);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    body->addWidget(m_table);
    m_showAll = new QCheckBox(tr("Show All"), this);
    m_showAll->setObjectName(QStringLiteral("showAllCheckBox"));
    m_showAll->setToolTip(tr("Show all the errors"));
    body->addWidget(m_showAll);
    setBodyLayout(body);

    m_buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_close = m_buttonBox->addButton(QDialogButtonBox::Close);
    m_close->setToolTip(tr("Click here to close"));
    // A button with the reset role neither accepts nor rejects the dialog, so the window stays
    // open after a dismissal.
    m_dismiss = m_buttonBox->addButton(tr("Dismiss"), QDialogButtonBox::ResetRole);
    m_dismiss->setToolTip(tr("Click here to remove selected log entries"));
    m_dismissAll = m_buttonBox->addButton(tr("Dismiss All"), QDialogButtonBox::ResetRole);
    setFooter(m_buttonBox);

    // It listens to clicked, not toggled: loadEvents sets the check box itself, and setChecked
    // emits toggled but not clicked, so a load does not set off another one.
    connect(m_showAll, &QCheckBox::clicked, this, &DialogEventViewer::applyFilter);
    connect(m_close, &QPushButton::clicked, this, &DialogEventViewer::closeWindow);
    connect(m_dismiss, &QPushButton::clicked, this, &DialogEventViewer::removeFromList);
    connect(m_dismissAll, &QPushButton::clicked, this, &DialogEventViewer::removeAll);

    m_filterKey.clear();
    // The first load comes last because it uses the table, the check box and the Dismiss All
    // button created above.
    loadEvents(QByteArrayLiteral("SHOW_ALL"), false);
}

DialogEventViewer::~DialogEventViewer() = default;

void DialogEventViewer::clearTable()
{
    // Removing rows one by one leaves the columns and their header items in place.
    while (m_table->rowCount() > 0)
        m_table->removeRow(0);
}

void DialogEventViewer::readLog()
{
    // Rows and records are renewed together, since dismissal looks up the records of a row in
    // m_logRecords.
    clearTable();
    m_logRecords = m_log.read();
}

bool DialogEventViewer::addEventRow(const QString& description, const QString& status, const QString& level,
                                    const QString& batchId, const QString& filePath, const QString& date,
                                    const QString& tooltip)
{
    QColor colour;
    QIcon icon;
    if (level == QLatin1String("INFO")) {
        colour = QColor(0, 0, 0);
    } else if (level == QLatin1String("WARNING")) {
        colour = QColor(204, 127, 0);
        icon = QIcon(QStringLiteral(":/images/qv_selkor_status_warning.png"));
    } else if (level == QLatin1String("ERROR")) {
        colour = QColor(178, 25, 51);
        icon = QIcon(QStringLiteral(":/images/qv_manager_status_notcurrent.png"));
    } else {
        // A record of any other level gets no row. This is decided before insertRow, and callers
        // need the result to know whether row 0 is theirs.
        return false;
    }
    // The position in this array is the column number, so its order must agree with the Column
    // constants.
    const QString texts[5] = { description, status, batchId, filePath, date };
    // New rows go in at the top, so the record read last from the log ends up first in the table.
    m_table->insertRow(0);
    for (int c = 0; c < 5; ++c) {
        auto* item = new QTableWidgetItem(texts[c]);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        item->setForeground(colour);
        m_table->setItem(0, c, item);
    }
    QTableWidgetItem* first = m_table->item(0, ColumnDescription);
    first->setIcon(icon);
    QString tip = tooltip;
    // A warning without a tooltip of its own shows its path, which is otherwise out of sight in a
    // hidden column.
    if (tip.isEmpty() && level == QLatin1String("WARNING"))
        tip = filePath;
    first->setToolTip(tip);
    return true;
}

void DialogEventViewer::addCancellationRow(int count, const QString& batchId, const QString& date,
                                           const QString& tooltip)
{
    // The hidden path cell keeps the untranslated form: dismissal recognises a
    // cancellation line by it.
    const QString marker = QString::number(count) + QStringLiteral(" file(s) were canceled.");
    // The cancellation line uses level INFO, so it is black and has no icon. The translated count
    // goes into the visible cell and the fixed English marker into the path cell, where
    // takeRecords looks for its ending; translating the marker would break dismissal.
    addEventRow(QString::number(count) + tr(" file(s) were canceled."), canceledText(), QStringLiteral("INFO"), batchId,
                marker, date, tooltip);
}

// Rebuilds the table in one of two ways. Unfiltered, it shows the whole log, does not look at key,
// and folds neighbouring cancelled records of one batch into a line. Filtered, it shows the
// records whose batch id equals key and folds all their cancelled ones into a single line.
void DialogEventViewer::loadEvents(const QByteArray& key, bool filtered)
{
    readLog();
    const QString canceled = canceledText();
    auto ownRow = [this](const LogRecord& r) {
        const bool shown = addEventRow(descriptionText(r), r.status(), r.level(), r.batchId(), r.description(),
                                       displayDate(r.date()), r.tooltip());
        // The row just added is row 0. Without the check on shown, a record that got no row would
        // mark the row of another record as resolved.
        if (shown && m_resolvedRecords.contains(r))
            markResolved(m_table->item(0, ColumnDescription));
    };
    // A cancellation line shows when its batch was cancelled: the date of the
    // newest record it folds. (The cancelled files of a batch are mostly the last
    // records of the log, with no later record whose date could stand in.)
    if (!filtered) {
        m_dismissAll->setEnabled(true);
        m_showAll->setChecked(true);
        QString pending;
        int count = 0;
        QString pendingDate;
        const LogRecord* previous = nullptr;
        for (const LogRecord& r : std::as_const(m_logRecords)) {
            const bool isCanceled = r.message() == canceled;
            if (isCanceled) {
                // A cancelled record of another batch ends the current run. For cancelled records
                // of batches A, A, B, reaching B adds a line with count 2 for A and resets the
                // count; the next condition then starts B with count 1, and the code after the
                // loop adds its line.
                if (previous && r.batchId() != pending && count != 0) {
                    addCancellationRow(count, previous->batchId(), pendingDate, r.tooltip());
                    pending = previous->batchId();
                    count = 0;
                }
                if (r.batchId() == pending || count == 0) {
                    pending = r.batchId();
                    pendingDate = displayDate(r.date());
                    ++count;
                }
            } else if (count != 0) {
                // An ordinary record ends the run too. The line is added before the record's own
                // row, so the newer record stands above it.
                addCancellationRow(count, previous ? previous->batchId() : pending, pendingDate, r.tooltip());
                pending.clear();
                count = 0;
            }
            if (!isCanceled)
                ownRow(r);
            // Points into m_logRecords, which must therefore not change during this loop.
            previous = &r;
        }
        // A run that reaches the end of the log has no later record to close it, so it is added
        // here.
        if (count != 0)
            addCancellationRow(count, pending, pendingDate, QString());
        return;
    }
    // Dismiss All empties the whole record list, not just the rows on view, so it is disabled
    // while the table shows a single batch.
    m_dismissAll->setEnabled(false);
    m_showAll->setChecked(false);
    const QString batch = QString::fromLatin1(key);
    int count = 0;
    QString canceledDate;
    for (const LogRecord& r : std::as_const(m_logRecords)) {
        if (r.batchId() != batch)
            continue;
        if (r.message() != canceled) {
            ownRow(r);
        } else {
            ++count;
            canceledDate = displayDate(r.date());
        }
    }
    // Added after the loop, the line lands at the top wherever in the log the cancelled records
    // stood.
    if (count != 0)
        addCancellationRow(count, batch, canceledDate, QString());
}

QList<LogRecord> DialogEventViewer::takeRecords(const QString& filePath, const QString& batchId)
{
    // A cancellation line's path is its "n file(s) were canceled." text.
    const bool wholeBatch = filePath.endsWith(QStringLiteral("file(s) were canceled."));
    QList<LogRecord> taken;
    for (auto it = m_logRecords.begin(); it != m_logRecords.end();) {
        // The path is compared with the full description, which is what the hidden cell holds, not
        // with the shortened text on view. Records that share both batch id and path are taken
        // together.
        if (it->batchId() == batchId && (wholeBatch || it->description() == filePath)) {
            taken.append(*it);
            // The iterator continues from what erase returns, as the erased position is no longer
            // valid.
            it = m_logRecords.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

void DialogEventViewer::removeFromList()
{
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    QList<LogRecord> dismissed;
    if (!ranges.isEmpty()) {
        const QTableWidgetSelectionRange range = ranges.first();
        for (int i = 0; i < range.rowCount(); ++i) {
            // Each removal moves the following rows up, so the top row is always the next one to
            // take: for rows 2 to 4, row 2 is removed three times.
            const int row = range.topRow();
            const QString id = m_table->item(row, ColumnId) ? m_table->item(row, ColumnId)->text() : QString();
            const QString path
                = m_table->item(row, ColumnFilePath) ? m_table->item(row, ColumnFilePath)->text() : QString();
            // The id and path must be read and the records taken before removeRow deletes the
            // cells.
            dismissed += takeRecords(path, id);
            m_table->removeRow(row);
        }
        // An emptied table means no problem is left on view, and the account status is reported as
        // current.
        if (m_table->rowCount() == 0)
            Q_EMIT accountStatusChanged(ACCNT_STATUS_CURRENT);
    }
    // The log file is touched once, after the loop, with everything that was dismissed.
    writeLog(dismissed);
}

void DialogEventViewer::removeAll()
{
    Q_EMIT accountStatusChanged(ACCNT_STATUS_CURRENT);
    clearTable();
    // The copy is needed because the list is cleared before writeLog is told which records to
    // remove.
    const QList<LogRecord> dismissed = m_logRecords;
    m_logRecords.clear();
    writeLog(dismissed);
}

void DialogEventViewer::writeLog(const QList<LogRecord>& dismissed)
{
    // Only the dismissed records leave the file; whatever another program has
    // appended since the table was read stays.
    if (!dismissed.isEmpty())
        m_log.remove(dismissed);
}

void DialogEventViewer::launchSupportPage()
{
    QDesktopServices::openUrl(selkor::WebPages::support());
}

void DialogEventViewer::closeWindow()
{
    // Forgets the batch that showFileError set, so it does not carry over to a later use of the
    // window.
    m_filterKey.clear();
    close();
}

void DialogEventViewer::applyFilter(bool /*checked*/)
{
    if (m_showAll->isChecked())
        loadEvents(QByteArrayLiteral("SHOW_ALL"), false);
    else
        loadEvents(m_filterKey, true);
}

QByteArray DialogEventViewer::showFileError(QByteArray key, QString file, bool filtered)
{
    // Kept even when the load is unfiltered: clearing Show All later narrows the table to this
    // batch.
    m_filterKey = key;
    loadEvents(key, filtered);
    m_table->clearSelection();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        for (int c = 0; c < m_table->columnCount(); ++c) {
            QTableWidgetItem* item = m_table->item(row, c);
            // The match is on the end of the text in any column, hidden ones included, so "c.txt"
            // finds the path "/a/b/c.txt". An empty file name would match every cell and is
            // therefore left out.
            if (item && !file.isEmpty() && item->text().endsWith(file)) {
                m_table->setCurrentItem(m_table->item(row, ColumnDescription));
                m_table->item(row, ColumnDescription)->setSelected(true);
                m_table->item(row, ColumnStatus)->setSelected(true);
                break;
            }
        }
    }
    corvane::WindowPlacement::placeDialog(this, parentWidget());
    show();
    return QByteArrayLiteral("1");
}

QByteArray DialogEventViewer::showFileError(QByteArray key, QString file)
{
    // Opens with the whole log on view, while the key waits for the user to clear Show All.
    return showFileError(key, file, false);
}

void DialogEventViewer::resolveError(QString text)
{
    // The table is built from the file again at every showing, and the record of
    // a problem is often written after the table was last read (a log-in refused
    // in the first seconds of a start, solved before anybody opened the viewer).
    // So the records that the text stands for are taken from the file now and
    // kept: every later showing marks them again. A problem that comes back
    // writes a new record, which stays unresolved until it is solved in turn.
    QList<LogRecord> resolved;
    for (const LogRecord& r : m_log.read()) {
        // Records marked earlier are kept as long as they are still in the log; those dismissed
        // since then drop out, so the list does not grow without end.
        if (m_resolvedRecords.contains(r) || descriptionText(r).compare(text, Qt::CaseInsensitive) == 0)
            resolved.append(r);
    }
    m_resolvedRecords = resolved;

    // MatchFixedString ignores case by default, in line with the comparison above, so an open
    // table is marked without a reload.
    const QList<QTableWidgetItem*> found = m_table->findItems(text, Qt::MatchFixedString);
    for (QTableWidgetItem* item : found)
        markResolved(item);
}

void DialogEventViewer::markResolved(QTableWidgetItem* item)
{
    item->setForeground(QColor(QStringLiteral("green")));
    item->setIcon(resolvedIcon());
    if (QTableWidgetItem* status = m_table->item(item->row(), ColumnStatus)) {
        status->setForeground(QColor(QStringLiteral("green")));
        // Changes the cell on view, not the record; after a reload loadEvents has to mark the row
        // again.
        status->setText(tr("Resolved"));
    }
}

void DialogEventViewer::mousePressEvent(QMouseEvent* event)
{
    // Measured from the frame, title bar included, because move() positions the frame's corner;
    // measuring from the client area would make the window jump at the first movement.
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void DialogEventViewer::mouseMoveEvent(QMouseEvent* event)
{
    // A move event names no single button in button(), so the held ones are read from buttons().
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
    event->accept();
}
