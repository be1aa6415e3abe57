// The services manager's dialogs, offscreen: the event viewer over the shared
// error log and the settings dialog over the settings store.
#include "corvane/ipc/communication.h"
#include "corvane/log/log.h"
#include "corvane/settings/defaultfolder.h"
#include "corvane/settings/registry.h"
#include "corvane/log/serialwriter.h"
#include "corvane/client/warningsystem.h"
#include "services-manager/autostartentry.h"
#include "services-manager/batchpromotiondialog.h"
#include "services-manager/dialogeventviewer.h"
#include "services-manager/dialogsettings.h"
#include "services-manager/dialogversion.h"
#include "services-manager/errorlogfile.h"
#include "services-manager/firstrun/firstrun.h"
#include "services-manager/upselldialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

// Writes one record to the shared error log through a writer that lives for this call only. The
// status text is made from the message, so a test that checks the status column can tell a logged
// status from one the viewer puts there.
void append(const QString& batch, const QString& message, const QString& description,
            int level = corvane::log::LEVEL_ERROR, const QString& date = QString())
{
    corvane::log::SerialWriter writer(corvane::log::ERROR_LOG);
    corvane::log::record_t r;
    r[corvane::log::FIELD_BATCH_ID] = batch;
    r[corvane::log::FIELD_MESSAGE] = message;
    r[corvane::log::FIELD_DESCRIPTION] = description;
    r[corvane::log::FIELD_STATUS] = QStringLiteral("status of ") + message;
    // With no date given the field is left out rather than set to an empty text.
    // viewerCancellationLinesCarryTheirDate relies on this: such a record must still show a full
    // date in the table.
    if (!date.isEmpty())
        r[corvane::log::FIELD_DATE] = date;
    writer.write(level, r);
}

// Collects the shown texts of one column from top to bottom, so a test can check content and row
// order in one comparison. Each cell must hold an item, because QTableWidget::item returns null
// for a cell that was never set.
QStringList column(QTableWidget* t, int c)
{
    QStringList texts;
    for (int row = 0; row < t->rowCount(); ++row)
        texts << t->item(row, c)->text();
    return texts;
}

// Answers every message box the dialogs open, so a modal box never blocks a test.
class BoxCloser : public QObject {
public:
    // Polls with a timer because a modal box runs its own event loop inside the dialog's call: the
    // test's next line is not reached until the box closes, but timers still fire in that loop.
    BoxCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // A box may exist before it is shown or after it was closed, so only a visible one
                // that has buttons is answered.
                if (box && box->isVisible() && !box->buttons().isEmpty()) {
                    texts << box->text();
                    // QMessageBox::button gives null when the box has no OK button, and the list
                    // never contains null, so such a box falls to the other branch. There, as with
                    // answerOk set to false, the last button in the list is clicked.
                    box->button(box->buttons().contains(box->button(QMessageBox::Ok)) && answerOk
                                    ? QMessageBox::Ok
                                    : box->standardButton(box->buttons().last()))
                        ->click();
                }
            }
        });
        // A box waits about 30 ms at most before it is answered, as long as its event loop is
        // running.
        m_timer.start(30);
    }
    QStringList texts;
    // Set to false to have boxes answered with their last button even when they offer OK.
    bool answerOk = true;

private:
    // The polling ends with this object, so it has to outlive each call that may open a box. The
    // tests create it before the dialog, and so it is destroyed after the dialog.
    QTimer m_timer;
};

// Reads the stored text straight from the INI file, past the registry class's getters and their
// defaults. A key that was never written gives an empty string, which lets a test tell "not
// stored" from a stored "0".
QString rawSetting(corvane::registry::key_t key)
{
    QSettings raw(corvane::registry::settingsFilePath(), QSettings::IniFormat);
    return raw.value(corvane::registry::keyName(key)).toString();
}

// Stands in for the autostart entry and notes each call in order, so a test can check both which
// action was taken and how often, without an entry being written to the system.
class RecordingAutostart : public selkor::AutostartEntry {
public:
    void write() override { calls << "write"; }
    void remove() override { calls << "remove"; }
    QStringList calls;
};

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. initTestCase runs once at the start, and init before each test and each
// row, so the log, the settings and the list of opened pages start out empty every time.
class tst_selkor_dialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void viewerFoldsCancellationsNewestFirst();
    void viewerFiltersByBatch();
    void viewerDismissKeepsWhatOthersAppend();
    void viewerDismissCancellationLineTakesWholeBatch();
    void viewerDismissAllEmptiesTheLog();
    void viewerMarksResolvedProblems();
    void viewerCancellationLinesCarryTheirDate();
    void settingsWriteEveryKeyAsStored_data();
    void settingsWriteEveryKeyAsStored();
    void settingsLaunchBoxDrivesAutostartEntry();
    void settingsCancelKeepsWhatIsStored_data();
    void settingsCancelKeepsWhatIsStored();
    void settingsLogOutForgetsTheAccountsFolders();
    void settingsNothingSavedBeforeFirstRun();
    void settingsShowWhatIsStoredAtEachShowing_data();
    void settingsShowWhatIsStoredAtEachShowing();
    void settingsKeepValuesOthersStoreWhileOpen();
    void settingsAccountCheck_data();
    void settingsAccountCheck();
    void aboutBoxAlwaysEndsItsCheck();
    void changeLogAnswerGivenAtOnceIsShown();
    void quotaNoticeUpgradeOpensConfiguredPage();

public Q_SLOTS:
    // Must stay a slot with this exact name: QDesktopServices calls it through the meta-object by
    // the string given in initTestCase, so the compiler would not notice a rename.
    void openedUrl(const QUrl& url) { m_opened << url; }

private:
    // Filled by openedUrl and emptied by init, so a count in a test covers that test's pages only.
    QList<QUrl> m_opened;
};

void tst_selkor_dialogs::initTestCase()
{
    // Done before any test runs, so the instance exists under this listener before the first
    // dialog is built.
    corvane::Communication::instance(corvane::LISTENER_SELKOR);
    // Both schemes are routed to this object, so a dialog that opens a web page adds to m_opened
    // and no browser starts.
    QDesktopServices::setUrlHandler("https", this, "openedUrl");
    QDesktopServices::setUrlHandler("http", this, "openedUrl");
}

void tst_selkor_dialogs::init()
{
    // The log and settings are files shared by all tests. Without this removal, records and keys
    // left by one test would change the row counts and "nothing stored" checks of the next.
    QFile::remove(selkor::ErrorLogFile().liveFilePath());
    QFile::remove(corvane::registry::settingsFilePath());
    m_opened.clear();
}

// Six records become three rows. The three cancellations of AAAA fold into one line with their
// count, DDDD's single one folds in the same way, and the critical record of CCCC gets no row.
void tst_selkor_dialogs::viewerFoldsCancellationsNewestFirst()
{
    append("AAAA", "Upload canceled", "/f/1", corvane::log::LEVEL_INFO, "2026-01-01T10:00:01");
    append("AAAA", "Upload canceled", "/f/2", corvane::log::LEVEL_INFO, "2026-01-01T10:00:02");
    append("AAAA", "Upload canceled", "/f/3", corvane::log::LEVEL_INFO, "2026-01-01T10:00:03");
    append("BBBB", "Server error", "/g/photo.jpg", corvane::log::LEVEL_ERROR, "2026-01-02T03:04:05");
    append("CCCC", "Hidden", "/h", corvane::log::LEVEL_CRITICAL);
    append("DDDD", "Upload canceled", "/d/1", corvane::log::LEVEL_INFO, "2026-01-03T00:00:00");
    DialogEventViewer viewer;
    QTableWidget* t = viewer.table();
    // A normal row joins the message and the file name without its folder: "Server error" and
    // "/g/photo.jpg" give "Server error: photo.jpg".
    QCOMPARE(column(t, DialogEventViewer::ColumnDescription),
             QStringList({ "1 file(s) were canceled.", "Server error: photo.jpg", "3 file(s) were canceled." }));
    QCOMPARE(column(t, DialogEventViewer::ColumnId), QStringList({ "DDDD", "BBBB", "AAAA" }));
    // A folded line carries the date of its last cancellation, here 10:00:03 and not 10:00:01. The
    // "T" of the stored date is shown as a space.
    QCOMPARE(column(t, DialogEventViewer::ColumnDate),
             QStringList({ "2026-01-03 00:00:00", "2026-01-02 03:04:05", "2026-01-01 10:00:03" }));
    QVERIFY(viewer.dismissAllButton()->isEnabled());
    QVERIFY(viewer.showAllCheckBox()->isChecked());
    // records() holds what was read, not what is shown: all six, with the folded ones and the
    // critical one included.
    QCOMPARE(viewer.records().size(), 6);
}

// Asking about one file limits the table to that file's batch. Three of the four records belong to
// AAAA, and its single cancellation is still shown as a folded line, so three rows are expected.
void tst_selkor_dialogs::viewerFiltersByBatch()
{
    append("AAAA", "Server error", "/a/x.png");
    append("BBBB", "Server error", "/b/y.png");
    append("AAAA", "Upload canceled", "/a/z.png", corvane::log::LEVEL_INFO);
    append("AAAA", "Too large", "/a/big.iso", corvane::log::LEVEL_WARNING);
    DialogEventViewer viewer;
    QCOMPARE(viewer.showFileError("AAAA", "big.iso", true), QByteArray("1"));
    QTableWidget* t = viewer.table();
    QCOMPARE(column(t, DialogEventViewer::ColumnId), QStringList({ "AAAA", "AAAA", "AAAA" }));
    // In the batch view the folded line stands on top, although big.iso was logged after the
    // cancellation. The full view orders rows differently, as
    // viewerDismissCancellationLineTakesWholeBatch shows.
    QCOMPARE(column(t, DialogEventViewer::ColumnDescription).first(), QString("1 file(s) were canceled."));
    // Dismissing everything is offered for the full list only. With a filter on, the button would
    // also concern records the user can't see.
    QVERIFY(!viewer.dismissAllButton()->isEnabled());
    QVERIFY(!viewer.showAllCheckBox()->isChecked());
    // The row of the file asked about is the one selected.
    const QList<QTableWidgetItem*> selected = t->selectedItems();
    // Has to come before first() below, which must not be called on an empty list. A failed
    // QVERIFY leaves the test function at once.
    QVERIFY(!selected.isEmpty());
    QCOMPARE(t->item(selected.first()->row(), DialogEventViewer::ColumnFilePath)->text(), QString("/a/big.iso"));

    // Ticking the box lifts the filter and shows all four rows. Unticking it brings back the three
    // of AAAA, so the batch asked about must be remembered in between.
    viewer.showAllCheckBox()->click();
    QCOMPARE(t->rowCount(), 4);
    viewer.showAllCheckBox()->click();
    QCOMPARE(t->rowCount(), 3);
    // Closing drops the remembered batch, so it does not carry over to the next time the viewer is
    // opened.
    viewer.closeWindow();
    QVERIFY(viewer.filterKey().isEmpty());
}

// Guards against writing the viewer's own older list back to the file. The viewer has read two
// records when a third is appended, and dismissing one of its rows must remove just that record
// from the file as it is now.
void tst_selkor_dialogs::viewerDismissKeepsWhatOthersAppend()
{
    append("AAAA", "First", "/a/1");
    append("BBBB", "Second", "/b/2");
    DialogEventViewer viewer;
    QTableWidget* t = viewer.table();
    QCOMPARE(t->rowCount(), 2);
    // Another program appends while the table is open.
    append("CCCC", "Appended", "/c/3");
    t->selectRow(1); // "First" (newest on top)
    QCOMPARE(t->item(1, DialogEventViewer::ColumnId)->text(), QString("AAAA"));
    viewer.removeFromList();
    // The table goes from two rows to one: "Appended" is in the file but does not enter the open
    // table through a dismissal.
    QCOMPARE(t->rowCount(), 1);
    QStringList left;
    for (const selkor::LogRecord& r : selkor::ErrorLogFile().read())
        left << r.message();
    // The remaining records keep the order in which they were appended, which is the reverse of
    // the table's order.
    QCOMPARE(left, QStringList({ "Second", "Appended" }));
}

// A folded line stands for its batch, so dismissing it removes all records with that batch id:
// both cancellations and also the error on /a/3. BBBB has an error on the same path and stays,
// which shows that the match is by batch id and not by file.
void tst_selkor_dialogs::viewerDismissCancellationLineTakesWholeBatch()
{
    append("AAAA", "Upload canceled", "/a/1", corvane::log::LEVEL_INFO);
    append("AAAA", "Upload canceled", "/a/2", corvane::log::LEVEL_INFO);
    append("AAAA", "Server error", "/a/3");
    append("BBBB", "Server error", "/a/3");
    DialogEventViewer viewer;
    QTableWidget* t = viewer.table();
    // The two errors look alike in this column. They belong to different batches, so the
    // descriptions alone do not tell which row is whose.
    QCOMPARE(column(t, DialogEventViewer::ColumnDescription),
             QStringList({ "Server error: 3", "Server error: 3", "2 file(s) were canceled." }));
    // Row 2 is the folded line, at the bottom because its cancellations were logged before both
    // errors.
    t->selectRow(2);
    viewer.removeFromList();
    QStringList left;
    for (const selkor::LogRecord& r : selkor::ErrorLogFile().read())
        left << r.batchId();
    QCOMPARE(left, QStringList({ "BBBB" }));
}

void tst_selkor_dialogs::viewerDismissAllEmptiesTheLog()
{
    append("AAAA", "Server error", "/a/1");
    // A record without batch id or file is included, so the removal can't depend on either being
    // set.
    append("", "A note", "", corvane::log::LEVEL_INFO);
    DialogEventViewer viewer;
    QSignalSpy status(&viewer, &DialogEventViewer::accountStatusChanged);
    viewer.removeAll();
    QCOMPARE(viewer.table()->rowCount(), 0);
    // The live file itself has to be gone, not just empty.
    QVERIFY(!QFile::exists(selkor::ErrorLogFile().liveFilePath()));
    // One signal for the whole removal, not one per record, and it reports the account status as
    // current again.
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.first().first().value<accnt_status_t>(), ACCNT_STATUS_CURRENT);
}

void tst_selkor_dialogs::viewerMarksResolvedProblems()
{
    append("", "Connection Interrupted: Please check your internet connection", "", corvane::log::LEVEL_WARNING);
    DialogEventViewer viewer;
    // The text to match is the description as the table shows it, with case ignored. The trailing
    // ": " belongs to it: the message is joined to an empty description.
    viewer.resolveError("connection interrupted: please check your internet connection: ");
    QCOMPARE(viewer.table()->item(0, DialogEventViewer::ColumnStatus)->text(), QString("Resolved"));

    // As at a start: the viewer is built first; a log-in refused in the first
    // seconds is logged by the problem list and solved before anybody opens the
    // viewer. Opened later, it reads the log again and shows the problem solved.
    corvane::WarningSystem problems;
    // Joins the two texts of the removed problem with ": ", the form in which the viewer shows and
    // matches a record. If either side changed its wording or separator, the problem would stay
    // unresolved.
    connect(&problems, &corvane::WarningSystem::problemRemoved, &viewer,
            [&viewer](int, QString s, QString l) { viewer.resolveError(s + ": " + l); });
    problems.addProblem(corvane::WarningSystem::PROBLEM_INVALID_LOGIN, "Invalid Login",
                        "Unable to login to your account", "Unable to login to the account of this computer.");
    // At this point the viewer has not yet read the new record, so there is no row to mark. The
    // resolution has to be kept until the next load finds the record.
    problems.removeProblem(corvane::WarningSystem::PROBLEM_INVALID_LOGIN);
    // Reads the log again without a batch filter. The first problem must still be resolved after
    // this, so its mark can't live in the old table rows alone.
    viewer.loadEvents("SHOW_ALL", false);
    QTableWidget* t = viewer.table();
    QCOMPARE(column(t, DialogEventViewer::ColumnDescription),
             QStringList({ "Invalid Login: Unable to login to your account",
                           "Connection Interrupted: Please check your internet connection: " }));
    QCOMPARE(column(t, DialogEventViewer::ColumnStatus), QStringList({ "Resolved", "Resolved" }));
    QCOMPARE(t->item(0, DialogEventViewer::ColumnStatus)->foreground().color(), QColor("green"));

    // The same problem again is a new one: unresolved until it is solved in turn.
    problems.addProblem(corvane::WarningSystem::PROBLEM_INVALID_LOGIN, "Invalid Login",
                        "Unable to login to your account", QString());
    viewer.loadEvents("SHOW_ALL", false);
    // A resolution covers the records logged up to then and not later ones with the same text. The
    // newest row is open while the older, identically worded one stays resolved.
    QCOMPARE(column(t, DialogEventViewer::ColumnStatus), QStringList({ "Not Resolved", "Resolved", "Resolved" }));
    problems.removeProblem(corvane::WarningSystem::PROBLEM_INVALID_LOGIN);
    viewer.loadEvents("SHOW_ALL", false);
    QCOMPARE(column(t, DialogEventViewer::ColumnStatus), QStringList({ "Resolved", "Resolved", "Resolved" }));
}

void tst_selkor_dialogs::viewerCancellationLinesCarryTheirDate()
{
    // A cancelled batch logs its files last: no later record follows them.
    append("AAAA", "Server error", "/a/x.png", corvane::log::LEVEL_ERROR, "2026-03-04T05:06:00");
    append("AAAA", "Upload canceled", "/a/1", corvane::log::LEVEL_INFO, "2026-03-04T05:06:07");
    append("AAAA", "Upload canceled", "/a/2", corvane::log::LEVEL_INFO, "2026-03-04T05:06:08");
    // And cancellations written by the log itself, as the daemon writes them.
    append("BBBB", "Upload canceled", "/b/1", corvane::log::LEVEL_INFO);
    DialogEventViewer viewer;
    QTableWidget* t = viewer.table();
    QCOMPARE(column(t, DialogEventViewer::ColumnDescription),
             QStringList({ "1 file(s) were canceled.", "2 file(s) were canceled.", "Server error: x.png" }));
    const QStringList dates = column(t, DialogEventViewer::ColumnDate);
    // The time of this record is that of the test run, so only its format can be checked: the text
    // must parse in full as date and time.
    QVERIFY2(QDateTime::fromString(dates[0], "yyyy-MM-dd HH:mm:ss").isValid(), qPrintable(dates[0]));
    // Of the two folded cancellations, at 05:06:07 and 05:06:08, the later one gives the line its
    // date.
    QCOMPARE(dates[1], QString("2026-03-04 05:06:08"));
    QCOMPARE(dates[2], QString("2026-03-04 05:06:00"));
    // The batch view folds them too, with the same date.
    viewer.showFileError("AAAA", "x.png", true);
    QCOMPARE(column(t, DialogEventViewer::ColumnDate), QStringList({ "2026-03-04 05:06:08", "2026-03-04 05:06:00" }));
}

void tst_selkor_dialogs::settingsWriteEveryKeyAsStored_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("all on") << true;
    QTest::newRow("all off") << false;
}

void tst_selkor_dialogs::settingsWriteEveryKeyAsStored()
{
    QFETCH(bool, on);
    corvane::registry reg;
    // Needed before anything can be saved: until the first run is marked as done, onApply stores
    // nothing, as settingsNothingSavedBeforeFirstRun checks.
    reg.set_runonce();
    // Differs from both values set later, 5 and 1, so the slot count is a real change in either
    // row.
    reg.set_upload_slots(3);
    // Only what the user changes is written: start from the other state.
    using R = corvane::registry;
    for (R::key_t key : { R::KEY_IGNORE_HIDDEN, R::KEY_FOLLOW_SYMBOLIC_LINKS, R::KEY_FOLDER_SELECTION,
                          R::KEY_FOLDER_SELECTION_TYPE_DROPZONE, R::KEY_FOLDER_SELECTION_TYPE_DASHBOARD,
                          R::KEY_FOLDER_SELECTION_TYPE_SCREENSHOT, R::KEY_DROPZONE_DELAY, R::KEY_SSL })
        reg.setStoredText(key, on ? "0" : "1");
    // This setting is stored as "y" or "n", unlike the "1" or "0" of the other boxes, and is
    // therefore set and checked apart from the loop.
    reg.set_launch_on_bootup(on ? "n" : "y");
    // Built after the store is filled, so that its boxes start in the opposite state and each
    // setChecked below counts as a change.
    DialogSettings dialog("Your Quovra account is not configured.", 0, false);
    QCOMPARE(dialog.uploadSlotsBox()->value(), 3);
    for (QCheckBox* box : { dialog.hiddenBox(), dialog.launchBox(), dialog.symlinkBox(), dialog.folderSelectionBox(),
                            dialog.dropzoneBox(), dialog.dashboardBox(), dialog.screenshotBox(),
                            dialog.dropzoneDelayBox(), dialog.sslBox() })
        box->setChecked(on);
    dialog.uploadSlotsBox()->setValue(on ? 5 : 1);
    // The list index is itself the stored value: index 2 is saved as "2".
    dialog.priorityBox()->setCurrentIndex(on ? 2 : 1);
    // What OK in the folder dialog hands over.
    dialog.setChosenFolder("My Files/Holiday", "hol01", "hol01u");
    // onApply returns 1 on success. The file is read only after it, since the widgets alone store
    // none of these values.
    QCOMPARE(dialog.onApply(), 1);

    const QString one = on ? "1" : "0";
    QCOMPARE(rawSetting(R::KEY_LAUNCH_ON_BOOTUP), QString(on ? "y" : "n"));
    QCOMPARE(rawSetting(R::KEY_IGNORE_HIDDEN), one);
    QCOMPARE(rawSetting(R::KEY_FOLLOW_SYMBOLIC_LINKS), one);
    QCOMPARE(rawSetting(R::KEY_FOLDER_SELECTION), one);
    QCOMPARE(rawSetting(R::KEY_FOLDER_SELECTION_TYPE_DROPZONE), one);
    QCOMPARE(rawSetting(R::KEY_FOLDER_SELECTION_TYPE_DASHBOARD), one);
    QCOMPARE(rawSetting(R::KEY_FOLDER_SELECTION_TYPE_SCREENSHOT), one);
    QCOMPARE(rawSetting(R::KEY_DROPZONE_DELAY), one);
    QCOMPARE(rawSetting(R::KEY_SSL), one);
    QCOMPARE(rawSetting(R::KEY_PRIORITY), QString(on ? "2" : "1"));
    QCOMPARE(rawSetting(R::KEY_UPLOAD_SLOTS), QString(on ? "5" : "1"));
    QCOMPARE(reg.get_default_folder_path(), QString("My Files/Holiday"));
    QCOMPARE(reg.get_default_folder_upload_path(), QString("My Files/Holiday"));
    QCOMPARE(reg.get_default_folder(), QString("hol01"));
    QCOMPARE(reg.get_default_folder_upload_key(), QString("hol01u"));
    QVERIFY2(rawSetting(R::KEY_DEFAULT_FOLDER_PATH) != "My Files/Holiday", "stored enciphered");

    // The tab is remembered on every change.
    dialog.tabs()->setCurrentIndex(2);
    // Stored by the tab change itself: there is no onApply call after it.
    QCOMPARE(reg.get_selected_options_tab(), 2);
}

void tst_selkor_dialogs::settingsLaunchBoxDrivesAutostartEntry()
{
    corvane::registry reg;
    reg.set_runonce();
    reg.set_launch_on_bootup("n");
    auto entry = std::make_shared<RecordingAutostart>();
    DialogSettings dialog("x", 0, false);
    // The test keeps its own shared pointer to the entry, so it can read the calls while the
    // dialog uses the same object.
    dialog.setAutostartEntry(entry);
    QVERIFY(!dialog.launchBox()->isChecked());
    // The entry changes with the setting, when the settings are applied.
    dialog.launchBox()->click();
    dialog.launchBox()->click();
    dialog.launchBox()->click();
    // Three clicks take the box from off to on, off and on again. None of them may touch the
    // entry, and applying then gives a single "write" for the final state.
    QVERIFY(entry->calls.isEmpty());
    QCOMPARE(dialog.onApply(), 1);
    QCOMPARE(entry->calls, QStringList({ "write" }));
    QCOMPARE(rawSetting(corvane::registry::KEY_LAUNCH_ON_BOOTUP), QString("y"));
    // Showing the dialog again brings the entry in line with the stored value.
    reg.set_launch_on_bootup("n");
    // The store now says "n" while the last action on the entry was "write", so reloading has to
    // remove it. Where both already agree, showing the dialog makes no call, as
    // settingsCancelKeepsWhatIsStored checks.
    dialog.reloadPreferences();
    QCOMPARE(entry->calls, QStringList({ "write", "remove" }));
}

void tst_selkor_dialogs::settingsCancelKeepsWhatIsStored_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("launchStored");
    QTest::addColumn<QString>("end"); // Cancel, OK, or Escape (closed without a button)
    QTest::newRow("folder chosen, Cancel") << "folder" << "y" << "Cancel";
    QTest::newRow("launch unticked, Cancel") << "launch" << "y" << "Cancel";
    QTest::newRow("launch ticked, Cancel") << "launch" << "n" << "Cancel";
    QTest::newRow("folder chosen, Escape") << "folder" << "y" << "Escape";
    QTest::newRow("launch unticked, Escape") << "launch" << "y" << "Escape";
    QTest::newRow("folder chosen, OK") << "folder" << "y" << "OK";
    QTest::newRow("launch unticked, OK") << "launch" << "y" << "OK";
}

// Each row makes one change, ends the dialog in one way, then shows it again and presses OK. The
// second round catches a dropped change that is still held in the dialog and would be saved late.
void tst_selkor_dialogs::settingsCancelKeepsWhatIsStored()
{
    QFETCH(QString, change);
    QFETCH(QString, launchStored);
    QFETCH(QString, end);
    const bool ok = end == "OK";
    corvane::registry reg;
    reg.set_runonce();
    reg.set_launch_on_bootup(launchStored);
    corvane::DefaultFolder().choose("My Files/Pics", "pics01", "pics01");
    auto entry = std::make_shared<RecordingAutostart>();
    DialogSettings dialog("x", 1, false);
    dialog.setAutostartEntry(entry);
    dialog.show();
    QFile file(corvane::registry::settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Taken after show(), so anything the showing itself writes is part of the starting point and
    // only the change and the closing are measured.
    const QByteArray before = file.readAll();
    file.close();

    if (change == "folder")
        dialog.setChosenFolder("My Files/Work", "work01", "work01"); // OK in the folder dialog
    else
        dialog.launchBox()->click();
    // Escape reaches the dialog without a click on the cancel button, so it has to drop the
    // changes by its own path.
    if (end == "Escape")
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        (ok ? dialog.okButton() : dialog.cancelButton())->click();
    QVERIFY(!dialog.isVisible());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The whole file is compared, so a write to any key is noticed. It must be equal after Cancel
    // or Escape and different after OK.
    QCOMPARE(file.readAll() == before, !ok);
    file.close();
    const bool launch = launchStored == "y";
    if (!ok) {
        QVERIFY(entry->calls.isEmpty());
    } else if (change == "launch") {
        // With "y" stored, the click unticks the box and the entry is removed; with "n" stored it
        // would be written.
        QCOMPARE(entry->calls, QStringList({ launch ? "remove" : "write" }));
        QCOMPARE(reg.get_launch_on_bootup(), !launch);
    } else {
        QCOMPARE(reg.get_default_folder(), QString("work01"));
        QCOMPARE(reg.get_default_folder_upload_key(), QString("work01"));
        QCOMPARE(reg.get_default_folder_path(), QString("My Files/Work"));
    }

    // Shown again, the dialog shows the store, and the showing leaves the
    // entry alone.
    const QStringList calls = entry->calls;
    dialog.show();
    QCOMPARE(dialog.folderField()->text(), QString(ok && change == "folder" ? "My Files/Work" : "My Files/Pics"));
    QCOMPARE(dialog.launchBox()->isChecked(), ok && change == "launch" ? !launch : launch);
    QCOMPARE(entry->calls, calls);
    // Nothing was touched since the dialog was shown again. After "folder chosen, Cancel" this OK
    // must leave pics01 in place and not bring back work01.
    dialog.okButton()->click();
    QCOMPARE(reg.get_default_folder(), QString(ok && change == "folder" ? "work01" : "pics01"));
    QCOMPARE(entry->calls, calls);
}

void tst_selkor_dialogs::settingsLogOutForgetsTheAccountsFolders()
{
    corvane::registry reg;
    reg.set_runonce();
    reg.set_email("old@example.com");
    corvane::DefaultFolder().choose("My Files/Projects", "pr01", "pr01");
    // Started first because logging out may open a message box, which would otherwise wait for an
    // answer forever.
    BoxCloser closer;
    DialogSettings dialog("x", 0, false);
    QSignalSpy shutdown(&dialog, &DialogSettings::shutdownSignalSent);
    dialog.logoutAndClose(QString());
    QCOMPARE(shutdown.size(), 1);
    QVERIFY(reg.get_email().isEmpty());
    QVERIFY(reg.get_default_folder().isEmpty());
    QVERIFY(reg.get_default_folder_upload_key().isEmpty());
    // The folder keys and the selected folder belong to the old account and must be empty, while
    // the two path getters give the stock folder path and not an empty text.
    QVERIFY(reg.get_default_folder_selected().isEmpty());
    QCOMPARE(reg.get_default_folder_path(), QString("My Files/Quovra Tandro"));
    QCOMPARE(reg.get_default_folder_upload_path(), QString("My Files/Quovra Tandro"));
}

// set_runonce is left out on purpose. The dialog is asked for tab 2, yet all three tabs are
// disabled and tab 0 is current.
void tst_selkor_dialogs::settingsNothingSavedBeforeFirstRun()
{
    DialogSettings dialog("x", 2, false);
    QVERIFY(!dialog.tabs()->isTabEnabled(0) && !dialog.tabs()->isTabEnabled(1) && !dialog.tabs()->isTabEnabled(2));
    QCOMPARE(dialog.tabs()->currentIndex(), 0);
    dialog.hiddenBox()->setChecked(false);
    // Reports success although nothing is written, so the return value alone does not prove that a
    // setting was saved.
    QCOMPARE(dialog.onApply(), 1);
    QCOMPARE(corvane::registry().get_ignore_hidden(), 0);
    // The getter's 0 above could be either a stored value or a default. The raw text is empty, so
    // the key was not written.
    QVERIFY(rawSetting(corvane::registry::KEY_IGNORE_HIDDEN).isEmpty());
}

// Each row pairs a box's visible label with its key, the stored text and the expected tick. The
// label is how the test finds the box, so a change to the wording in the dialog has to be made
// here too.
void tst_selkor_dialogs::settingsShowWhatIsStoredAtEachShowing_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("checked");
    using R = corvane::registry;
    QTest::newRow("drop-zone delay") << "One-second delay for dropzone fade-in." << int(R::KEY_DROPZONE_DELAY) << "1"
                                     << true;
    QTest::newRow("hidden files") << "Allow uploads with hidden files and folders" << int(R::KEY_IGNORE_HIDDEN) << "1"
                                  << true;
    QTest::newRow("symbolic links") << "Follow Symbolic Links" << int(R::KEY_FOLLOW_SYMBOLIC_LINKS) << "1" << true;
    QTest::newRow("launch") << "Launch Quovra Tandro automatically on system start?" << int(R::KEY_LAUNCH_ON_BOOTUP)
                            << "n" << false;
    QTest::newRow("folder selection") << "Show folder selection screen during an upload."
                                      << int(R::KEY_FOLDER_SELECTION) << "1" << true;
    QTest::newRow("for drop zone") << "Show folder selection window for dropzone."
                                   << int(R::KEY_FOLDER_SELECTION_TYPE_DROPZONE) << "1" << true;
    QTest::newRow("for dashboard") << "Show folder selection window for dashboard."
                                   << int(R::KEY_FOLDER_SELECTION_TYPE_DASHBOARD) << "1" << true;
    QTest::newRow("for screenshot") << "Show folder selection window for screenshot."
                                    << int(R::KEY_FOLDER_SELECTION_TYPE_SCREENSHOT) << "1" << true;
    QTest::newRow("SSL") << "SSL uploads" << int(R::KEY_SSL) << "0" << false;
}

// The services manager builds the dialog at its start, before the first run
// stores its values, and shows the same dialog again and again.
void tst_selkor_dialogs::settingsShowWhatIsStoredAtEachShowing()
{
    QFETCH(QString, box);
    QFETCH(int, key);
    QFETCH(QString, stored);
    QFETCH(bool, checked);
    // Has to come before set_runonce: values read only in the constructor would be out of date by
    // the time the dialog is shown.
    DialogSettings dialog("x", 0, false);
    corvane::registry reg;
    reg.set_runonce();
    // A first showing and closing before the store changes, so the next one must read the store
    // again rather than rely on having loaded once.
    dialog.show();
    dialog.close();
    reg.setStoredText(corvane::registry::key_t(key), stored);
    // The checks on priority, slots and folder path do not depend on the row, so a single row
    // carries them.
    if (key == corvane::registry::KEY_DROPZONE_DELAY) {
        // The upload-order question, answered "now" with "Save this setting".
        batch_promotion_dialog question;
        question.uploadNowButton()->setChecked(true);
        question.saveBox()->setChecked(true);
        question.acceptButton()->click();
        QCOMPARE(rawSetting(corvane::registry::KEY_PRIORITY), QString("1"));
        reg.set_upload_slots(4);
        reg.set_default_folder_path("My Files/Pics");
    }
    dialog.show();
    QCheckBox* shown = nullptr;
    for (QCheckBox* b : dialog.findChildren<QCheckBox*>()) {
        if (b->text() == box)
            shown = b;
    }
    // Stops here when no box has the label, since the next line uses the pointer.
    QVERIFY(shown);
    QCOMPARE(shown->isChecked(), checked);
    if (key == corvane::registry::KEY_DROPZONE_DELAY) {
        QCOMPARE(dialog.priorityBox()->currentIndex(), 1);
        QCOMPARE(dialog.uploadSlotsBox()->value(), 4);
        QCOMPARE(dialog.folderField()->text(), QString("My Files/Pics"));
    }

    // OK with nothing touched writes nothing.
    QFile file(corvane::registry::settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // The values were stored by others after the dialog was built. If OK compared the boxes with
    // what was read at the start, it would take them for changes and write to the file.
    dialog.okButton()->click();
    QVERIFY(!dialog.isVisible());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(rawSetting(corvane::registry::key_t(key)), stored);
}

// Guards against OK writing every widget back. The dialog still shows the values from before the
// two setters ran, and saving those would undo what was stored meanwhile.
void tst_selkor_dialogs::settingsKeepValuesOthersStoreWhileOpen()
{
    corvane::registry reg;
    reg.set_runonce();
    DialogSettings dialog("x", 0, false);
    dialog.show();
    // While the dialog is open, the first run and the upload-order question
    // store values; the user changes one box only.
    reg.set_dropzone_delay("1");
    reg.set_priority(2);
    // The starting state does not matter: the box is flipped, so it is a change either way, and
    // the stored text is compared with the box's new state.
    dialog.hiddenBox()->setChecked(!dialog.hiddenBox()->isChecked());
    QCOMPARE(dialog.onApply(), 1);
    QCOMPARE(rawSetting(corvane::registry::KEY_DROPZONE_DELAY), QString("1"));
    QCOMPARE(rawSetting(corvane::registry::KEY_PRIORITY), QString("2"));
    QCOMPARE(rawSetting(corvane::registry::KEY_IGNORE_HIDDEN), QString(dialog.hiddenBox()->isChecked() ? "1" : "0"));
    // Cancel with a stored 0 upload slots (shown as 1) leaves nothing to save.
    dialog.onCancel();
    dialog.show();
    QCOMPARE(dialog.onApply(), 1);
    // The box can't show 0 and shows 1, but that difference is no change by the user. Nothing may
    // be written, so the key stays absent.
    QVERIFY(rawSetting(corvane::registry::KEY_UPLOAD_SLOTS).isEmpty());
}

void tst_selkor_dialogs::settingsAccountCheck_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("stored");
    QTest::newRow("valid") << int(DialogSettings::AccountValid) << 1 << true;
    QTest::newRow("invalid") << int(DialogSettings::AccountInvalid) << 0 << false;
    QTest::newRow("daemon never answered") << int(DialogSettings::AccountCheckTimedOut) << 0 << false;
}

void tst_selkor_dialogs::settingsAccountCheck()
{
    QFETCH(int, answer);
    QFETCH(int, expected);
    QFETCH(bool, stored);
    corvane::registry reg;
    reg.set_runonce();
    // A known folder is stored first, so that the test can see whether the answer resets it or
    // leaves it alone.
    corvane::DefaultFolder().choose("My Files/Projects", "pr01", "pr01");
    BoxCloser closer;
    DialogSettings dialog("x", 0, false);
    bool buttonsOffDuringCheck = false;
    // Replaces the account check and runs inside onApply, which is why the state of the buttons
    // during the check can be read from here.
    dialog.setAccountCheck([&](const QString& e, const QString& p) {
        buttonsOffDuringCheck = !dialog.okButton()->isEnabled() && !dialog.applyButton()->isEnabled();
        // A second Apply while the check runs its event loop starts nothing.
        const int nested = dialog.onApply();
        Q_UNUSED(nested);
        // Runs the event loop for 50 ms, so that events are handled while onApply is still waiting
        // for its answer.
        QTest::qWait(50);
        // The row's answer is given only when both fields arrive unchanged. Anything else counts
        // as invalid and would fail the "valid" row.
        return e == "user@example.com" && p == "secret1" ? DialogSettings::AccountCheckResult(answer)
                                                         : DialogSettings::AccountInvalid;
    });
    // The dialog announces the new account by signal and does not store it alone. Without this
    // connection to its own slot, the "valid" row would find no address stored.
    connect(&dialog, &DialogSettings::update_account, &dialog, &DialogSettings::updateEmailAddr);
    dialog.emailField()->setText("user@example.com");
    dialog.passwordField()->setText("secret1");
    QCOMPARE(dialog.onApply(), expected);
    QVERIFY(buttonsOffDuringCheck);
    // The buttons must come back after each of the three answers, a timeout included, or the user
    // could not try again.
    QVERIFY(dialog.okButton()->isEnabled() && dialog.applyButton()->isEnabled());
    // The password is cleared whatever the answer was.
    QVERIFY(dialog.passwordField()->text().isEmpty());
    QCOMPARE(reg.get_email() == "user@example.com", stored);
    // Another account starts with the stock default folder; a refused one
    // changes nothing.
    QCOMPARE(reg.get_default_folder(), QString(stored ? "" : "pr01"));
    QCOMPARE(reg.get_default_folder_path(), QString(stored ? "My Files/Quovra Tandro" : "My Files/Projects"));
    // The field follows the store: the stock path after a valid account, the old one after a
    // refusal.
    QCOMPARE(dialog.folderField()->text(), reg.get_default_folder_path());
    // The account change is logged without a readable address.
    QFile debugLog(corvane::log::logFilePath(corvane::log::DEBUG_LOG) + "0");
    // The log file may not exist in this setup, and then there is nothing to check.
    if (debugLog.open(QIODevice::ReadOnly))
        QVERIFY(!debugLog.readAll().contains("user@example.com"));
}

void tst_selkor_dialogs::aboutBoxAlwaysEndsItsCheck()
{
    DialogVersion about;
    QCOMPARE(about.updateLabel()->text(), QString("No Updates Available"));
    QCOMPARE(about.okayButton()->text(), QString("OK"));
    QSignalSpy asked(&about, &DialogVersion::checkForUpdate);
    // Shortens the wait to 100 ms, so the unanswered check ends within the test.
    about.setCheckTimeout(100);
    about.updateButton()->click();
    QCOMPARE(asked.size(), 1);
    // Disabled while a check runs, so a second one can't be started on top of it.
    QVERIFY(!about.updateButton()->isEnabled());
    // Nobody answers (a system the update description does not list).
    QTRY_VERIFY(about.updateButton()->isEnabled());
    QCOMPARE(about.okayButton()->text(), QString("Cancel"));
    QVERIFY(about.updateLabel()->text() != "Checking for update...");

    about.updateButton()->click();
    about.update_check_status(false, "Version 1.0 is available");
    QCOMPARE(about.updateLabel()->text(), QString("Version 1.0 is available"));
    // Twice the timeout of 100 ms. An answered check must not be ended again by its timer, which
    // would replace the answer's text.
    QTest::qWait(200);
    QCOMPARE(about.updateLabel()->text(), QString("Version 1.0 is available"));
}

namespace {
// The change-log window as the about box drives it: what it shows, in order.
class RecordingViewers : public selkor::DocumentViewers {
public:
    // One list for both calls, so their order can be checked as well as their texts.
    QStringList shown;
    void showChangeLog(QWidget*, bool retrieving) override
    {
        shown << (retrieving ? QStringLiteral("Retrieving latest changelog information...") : QStringLiteral("file"));
        // Returns only after 200 ms but runs events meanwhile, so an answer can arrive while the
        // window is open, as with a real modal one.
        QTest::qWait(200); // the window's modal run
    }
    void changelog_check_status(bool, QString info) override { shown << info; }
};
} // namespace

void tst_selkor_dialogs::changeLogAnswerGivenAtOnceIsShown()
{
    DialogVersion about;
    RecordingViewers viewers;
    about.setDocumentViewers(&viewers);
    // Makes the outcome independent of whether the machine running the test is online.
    about.setNetworkCheck([] { return true; });
    // The update manager answers at once while another download runs.
    connect(&about, &DialogVersion::checkForChangeLog, &about,
            [&about] { Q_EMIT about.changelog_check_status(true, QStringLiteral("Another download is in progress.")); });
    // The lambda above answers within the emit of checkForChangeLog, before that emit returns. The
    // about box must not lose such an early answer: it has to reach the window after the
    // "Retrieving" text, which is the order expected below.
    about.showChangeLogDialog();
    QCOMPARE(viewers.shown, QStringList({ "Retrieving latest changelog information...",
                                          "Another download is in progress." }));
}

void tst_selkor_dialogs::quotaNoticeUpgradeOpensConfiguredPage()
{
    UpSellDialog notice;
    // exec() blocks, so the click is queued beforehand and is carried out once the notice's own
    // event loop runs.
    QTimer::singleShot(0, &notice, [&] { notice.buttonBox()->button(QDialogButtonBox::Cancel)->click(); });
    QCOMPARE(notice.exec(), int(QDialog::Rejected));
    // Cancel must open no page. This is checked before the second run, because m_opened is not
    // cleared in between.
    QVERIFY(m_opened.isEmpty());
    QTimer::singleShot(0, &notice, [&] { notice.buttonBox()->button(QDialogButtonBox::Ok)->click(); });
    QCOMPARE(notice.exec(), int(QDialog::Accepted));
    QCOMPARE(m_opened.size(), 1);
    // Only the path and the scheme are checked, so the test does not depend on the configured
    // host.
    QCOMPARE(m_opened.first().path(), QString("/upgrade"));
    QCOMPARE(m_opened.first().scheme(), QString("https"));
}

// Supplies main() with an application object for the widgets. The moc file included after it is
// needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_selkor_dialogs)
#include "tst_selkor_dialogs.moc"
