// The default folder belongs to the account, end to end: the reference service,
// the daemon and qv_pimsel run as real processes, this test plays the services
// manager (its settings window, folder dialog and log-in window), and every
// check reads from the service's data where the file went. The cases run in
// this order on one service:
//   1. Cancel in the settings after choosing a folder and unticking autostart;
//   2. the chosen default deleted on the service;
//   3. another existing account paired in the settings;
//   4. a log-out and a new account made on the log-in page.
#include "draxleclient.h"
#include "draxleprocess.h"
#include "e2esuite.h"
#include "refservice.h"
#include "servicestate.h"

#include "corvane/draxle/protocol.h"
#include "corvane/log/log.h"
#include "corvane/settings/registry.h"
#include "services-manager/dialogdefaultfolder.h"
#include "services-manager/dialogeventviewer.h"
#include "services-manager/dialogsettings.h"
#include "services-manager/firstrun/desktopautostart.h"
#include "services-manager/firstrun/dialogcreateaccount.h"
#include "services-manager/firstrun/dialogquovraaccount.h"
#include "services-manager/firstrun/dialogwelcome.h"
#include "services-manager/sharedwidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

const QString FirstEmail = QStringLiteral("first@example.com");
const QString FirstPassword = QStringLiteral("first-pass1");
const QString SecondEmail = QStringLiteral("second@example.com");
const QString SecondPassword = QStringLiteral("second-pass1");
// This account is not seeded in initTestCase: the last case makes it through the log-in page, so
// looking it up before then finds nothing.
const QString NewEmail = QStringLiteral("zoe@example.com");
const QString NewPassword = QStringLiteral("zoePass42");
const QString Stock = QStringLiteral("Quovra Tandro");
// The value of the "parent" field in the records of folders at an account's top. topFolderOf
// compares with it, so it has to match the service's dump and not the "My Files" that the windows
// show.
const QString Root = QStringLiteral("myfiles");
const QString StockPath = QStringLiteral("My Files/Quovra Tandro");

using BatchComplete = Draxle::Protocol::BatchUploadComplete;

QString binDir()
{
    return QString::fromLocal8Bit(qgetenv("QV_BIN_DIR"));
}

// Records of one kind of the service's state dump, values decoded.
QList<QMap<QString, QString>> records(const QString& dump, const QString& kind)
{
    QList<QMap<QString, QString>> out;
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        // The blank belongs to the prefix, so a kind matches as a whole word only: "account" takes
        // a line "account id..." but would pass over one that began with "accounts". The same
        // blank is cut off below, so for "folder" seven characters go and the fields remain.
        if (line.startsWith(kind + QLatin1Char(' ')))
            out << ServiceState::recordFields(line.mid(kind.size() + 1));
    }
    return out;
}

// What the settings hold of the default folder, and whether the suite starts
// with the desktop session.
QString storedChoices()
{
    const corvane::registry r;
    // Joined into one string so that a single QCOMPARE covers six settings, and a failure prints
    // both states side by side.
    return QStringList { r.get_default_folder(), r.get_default_folder_upload_key(), r.get_default_folder_path(),
                         r.get_default_folder_selected(), r.get_default_folder_upload_path(),
                         r.get_launch_on_bootup() ? QStringLiteral("launch") : QStringLiteral("no launch") }
        .join(QLatin1Char('|'));
}

// Answers the message boxes of the settings window (the log-out question) with OK.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer()
    {
        // A modal message box holds the code that opened it, but timers still fire in its event
        // loop. The click therefore comes from a timer, and a BoxAnswerer has to exist before the
        // box opens.
        connect(&m_timer, &QTimer::timeout, this, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // button() returns null for a box without an OK button; such a box is left alone.
                if (box && box->isVisible() && box->button(QMessageBox::Ok))
                    box->button(QMessageBox::Ok)->click();
            }
        });
        m_timer.start(30);
    }

private:
    // Goes with the object, so boxes are answered only within the scope that holds the
    // BoxAnswerer.
    QTimer m_timer;
};

} // namespace

// Qt Test runs the slots in the order of their declaration, and the cases build on each other: the
// second deletes the folder the first relied on, the third starts on the default the second left,
// the fourth needs the second account signed in. A case moved or run alone meets other settings.
// QVERIFY and QCOMPARE inside a helper leave only that helper, which is why the callers ask
// QTest::currentTestFailed() before they go on.
class TstE2eAccountChange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cancelKeepsTheDefaultAndTheAutostartEntry();
    void aDeletedDefaultGivesWayToQuovraTandro();
    void pairingAnotherAccountUsesItsOwnDefault();
    void aNewAccountAfterALogOutUsesItsOwnDefault();

private:
    QString makeFolder(const QString& email, const QString& password, const QString& name);
    QString accountId(const QString& email);
    // The key of the account's folder of that name at its top; empty when none.
    QString topFolderOf(const QString& email, const QString& name);
    // The folder the file of that name went to; empty when it is nowhere.
    QString folderOfFile(const QString& name);
    // Sends a one-file batch to the default folder (a short key) and waits
    // for its completion.
    void uploadToTheDefaultFolder(const QString& batch, BatchComplete* done);
    // Select in the settings, the folder picked in the folder dialog, OK there.
    void chooseInFolderDialog(DialogSettings& settings, const QString& name);
    QString errorLog() const;

    // Declared before m_suite and so destroyed after it: the daemon's side goes first, the service
    // it talks to last.
    RefService m_service;
    E2eSuite m_suite;
    QTemporaryDir m_files;
    QString m_projects; // the first account's chosen default
};

void TstE2eAccountChange::initTestCase()
{
    QVERIFY(m_files.isValid());
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    QVERIFY(m_service.seedAccount(FirstEmail, FirstPassword));
    QVERIFY(m_service.seedAccount(SecondEmail, SecondPassword));
    // The settings calls below run in this process, while the daemon and qv_pimsel get their
    // environment from m_service.env(). This has to come before the first of those calls.
    m_service.applyToThisProcess();
    DraxleProcess::seedSettings(FirstEmail, FirstPassword, binDir());

    // Signed in as the first account, "Projects" chosen as its default.
    corvane::registry().set_runonce();
    m_projects = makeFolder(FirstEmail, FirstPassword, QStringLiteral("Projects"));
    QVERIFY(!m_projects.isEmpty());
    // Picked by name in the folder dialog by the first and third cases, so its key is only checked
    // here and not kept.
    QVERIFY(!makeFolder(FirstEmail, FirstPassword, QStringLiteral("Work")).isEmpty());
    corvane::registry reg;
    // Paths and keys are set together so that they name the same folder, and before the suite
    // starts, so that the daemon finds the choice already made.
    reg.set_default_folder_path(QStringLiteral("My Files/Projects"));
    reg.set_default_folder_upload_path(QStringLiteral("My Files/Projects"));
    reg.set_default_folder(m_projects);
    reg.set_default_folder_upload_key(m_projects);
    reg.set_default_folder_selected(m_projects);

    // A stand-in tray, the daemon and a watcher of its alerts.
    const QString started = m_suite.start(m_service.env());
    QVERIFY2(started.isEmpty(), qPrintable(started));
}

void TstE2eAccountChange::cleanupTestCase()
{
    m_suite.stop();
}

QString TstE2eAccountChange::makeFolder(const QString& email, const QString& password, const QString& name)
{
    // The session token is asked for with the credentials passed in, so a folder can be made for
    // either account whichever one the settings are signed in to. The empty parent key puts it at
    // the account's top.
    const RefService::Reply r = m_service.callLib(
        QStringLiteral("create_folder"),
        { { QStringLiteral("session_token"), m_service.sessionToken(email, password) },
          { QStringLiteral("name"), name },
          { QStringLiteral("parent_key"), QString() } });
    // A failed call gives an empty key, which the callers check.
    return r.result() == 0 ? r.fields().value(QStringLiteral("folder_key")) : QString();
}

QString TstE2eAccountChange::accountId(const QString& email)
{
    for (const auto& a : records(m_service.state(), QStringLiteral("account"))) {
        if (a.value(QStringLiteral("email")) == email)
            return a.value(QStringLiteral("id"));
    }
    return QString();
}

QString TstE2eAccountChange::topFolderOf(const QString& email, const QString& name)
{
    // Folder records name their account by id, so the email is translated first. The account has
    // to be compared as well as the name, since several accounts here own a "Quovra Tandro" and
    // two own a "Projects" in the course of the run.
    const QString account = accountId(email);
    for (const auto& f : records(m_service.state(), QStringLiteral("folder"))) {
        if (f.value(QStringLiteral("account")) == account && f.value(QStringLiteral("name")) == name
            && f.value(QStringLiteral("parent")) == Root)
            return f.value(QStringLiteral("folder_key"));
    }
    return QString();
}

QString TstE2eAccountChange::folderOfFile(const QString& name)
{
    // Goes by name alone, over the files of all accounts, and takes the first match. Each upload
    // therefore needs a batch name of its own: "cncl", "gone", "pair" and "zoe1" give four
    // different file names.
    for (const ServiceState::File& f : ServiceState(m_service.state()).files) {
        if (f.name == name)
            return f.folderKey;
    }
    return QString();
}

void TstE2eAccountChange::uploadToTheDefaultFolder(const QString& batch, BatchComplete* done)
{
    // The batch name is also the file name: "cncl" sends cncl.txt, which the case then looks for
    // with folderOfFile.
    const QString path = m_files.filePath(batch + QStringLiteral(".txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("content of " + batch.toUtf8());
    f.close();
    QProcess pimsel;
    pimsel.setProcessEnvironment(m_service.env());
    pimsel.start(binDir() + QStringLiteral("/qv_pimsel"), { batch, QStringLiteral("default"), QStringLiteral("1"), path });
    QVERIFY(pimsel.waitForFinished(90000));
    // Exit code 0 does not yet mean that the file is stored. The completion comes from the daemon
    // through the watcher, so it is waited for separately, and a timeout prints the end of the
    // daemon's error output.
    QCOMPARE(pimsel.exitCode(), 0);
    QVERIFY2(m_suite.watcher().waitForBatchComplete(batch.toLatin1(), done, 90000), m_suite.daemon.standardError().right(3000));
}

void TstE2eAccountChange::chooseInFolderDialog(DialogSettings& settings, const QString& name)
{
    // Stays empty when the dialog closes without a pick, so the comparison after onSelect() fails
    // then.
    QString picked;
    QTimer poll;
    // onSelect() does not return while the folder dialog is open, so the pick is made from a timer
    // that fires in the dialog's event loop. The timer is a local, so the references it captures
    // do not outlive this call.
    connect(&poll, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<DialogDefaultFolder*>(w);
            // Until the tree is enabled there is nothing to pick; the next tick, 50 ms later,
            // looks again.
            if (!dialog || !dialog->isVisible() || !dialog->tree()->isEnabled())
                continue;
            const QList<QTreeWidgetItem*> found
                = dialog->tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
            // A name not in the tree yet is tried again at the next tick, until the limit below
            // closes the dialog.
            if (found.isEmpty())
                continue;
            dialog->tree()->setCurrentItem(found.first());
            // Read before the click on OK, which closes the dialog.
            picked = dialog->chosenPath();
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        }
    });
    poll.start(50);
    // Without this limit a folder that does not turn up would leave onSelect() waiting for good.
    // After 60 seconds the dialog is rejected and the case fails on the empty path.
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<DialogDefaultFolder*>(w))
                dialog->reject();
        }
    });
    limit.start(60000);
    settings.onSelect();
    // For "Work" both the dialog and the settings field have to show "My Files/Work".
    QCOMPARE(picked, QStringLiteral("My Files/") + name);
    QCOMPARE(settings.folderField()->text(), picked);
}

QString TstE2eAccountChange::errorLog() const
{
    QFile log(corvane::log::logFilePath(corvane::log::ERROR_LOG) + QStringLiteral("0"));
    // A log that cannot be opened reads as empty, so a check for a text in it fails rather than
    // being skipped.
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

void TstE2eAccountChange::cancelKeepsTheDefaultAndTheAutostartEntry()
{
    corvane::registry reg;
    // Autostart is switched on and its entry written first, so that Cancel has something to
    // preserve. The snapshot comes after this and includes "launch".
    reg.set_launch_on_bootup(QStringLiteral("y"));
    auto entry = std::make_shared<DesktopAutostart>();
    entry->write();
    const QString entryPath = DesktopAutostart::entryPath(DesktopAutostart::desktop_environment());
    QVERIFY(QFile::exists(entryPath));
    const QString before = storedChoices();

    DialogSettings settings(QStringLiteral("x"), 1, false);
    settings.setAutostartEntry(entry);
    settings.show();
    QCOMPARE(settings.folderField()->text(), QStringLiteral("My Files/Projects"));
    chooseInFolderDialog(settings, QStringLiteral("Work"));
    if (QTest::currentTestFailed())
        return;
    settings.selectTab(2);
    // Shows that the window has read the stored "y"; only then does the click below untick the box
    // rather than tick it.
    QVERIFY(settings.launchBox()->isChecked());
    settings.launchBox()->click();
    settings.cancelButton()->click();

    QCOMPARE(storedChoices(), before);
    QVERIFY(QFile::exists(entryPath));
    BatchComplete done;
    // The equal settings alone would not show where uploads go, so a real one has to land in
    // "Projects" and not in "Work".
    uploadToTheDefaultFolder(QStringLiteral("cncl"), &done);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(done.totalFilesUploaded, 1);
    QCOMPARE(folderOfFile(QStringLiteral("cncl.txt")), m_projects);
}

void TstE2eAccountChange::aDeletedDefaultGivesWayToQuovraTandro()
{
    // Deleted on the service only: the settings still hold the key in m_projects when the upload
    // starts.
    QCOMPARE(m_service
                 .callLib(QStringLiteral("delete_folder"),
                          { { QStringLiteral("session_token"), m_service.sessionToken(FirstEmail, FirstPassword) },
                            { QStringLiteral("folder_key"), m_projects } })
                 .result(),
             0);
    // "Quovra Tandro" is made again, or found where the folder dialog made it.
    BatchComplete done;
    uploadToTheDefaultFolder(QStringLiteral("gone"), &done);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(done.totalFilesFailed, 0);
    QCOMPARE(done.totalFilesUploaded, 1);
    // Looked up after the upload, because the folder may only have been made during it.
    const QString remade = topFolderOf(FirstEmail, Stock);
    QVERIFY2(!remade.isEmpty(), qPrintable(m_service.state()));
    QCOMPARE(folderOfFile(QStringLiteral("gone.txt")), remade);

    // It is the default from now on, and the event log says so.
    corvane::registry reg;
    // This process has not set these values since the deletion, so the new key and path come from
    // the handling of the upload.
    QCOMPARE(reg.get_default_folder(), remade);
    QCOMPARE(reg.get_default_folder_path(), StockPath);
    const QString log = errorLog();
    QVERIFY2(log.contains(QStringLiteral("Default folder no longer exists")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("\"My Files/Projects\" no longer exists. Uploads to the default folder go to "
                                         "\"My Files/Quovra Tandro\"")),
             qPrintable(log));
    DialogEventViewer viewer;
    viewer.show();
    // The rows may come in after show(), so the event loop runs until there is at least one, for
    // up to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(viewer.table()->rowCount() > 0, 10000);
    QStringList rows;
    for (int row = 0; row < viewer.table()->rowCount(); ++row)
        rows << viewer.table()->item(row, DialogEventViewer::ColumnDescription)->text();
    // On a string list contains() wants a whole row to be equal, unlike the searches in the log
    // text above, which accept a part of it.
    QVERIFY2(rows.contains(QStringLiteral("Default folder no longer exists: Projects")), qPrintable(rows.join('\n')));
    // A picture is saved only when the variable names a directory; the checks do not depend on it.
    const QString shots = qEnvironmentVariable("QV_SHOT_DIR");
    if (!shots.isEmpty())
        viewer.grab().save(shots + QStringLiteral("/eventviewer-default-folder-gone.png"));
}

void TstE2eAccountChange::pairingAnotherAccountUsesItsOwnDefault()
{
    DialogSettings settings(QStringLiteral("x"), 1, false);
    settings.setAccountCheck(selkor::SharedWidgets::accountCheck());
    // As the main window connects it.
    connect(&settings, &DialogSettings::update_account, &settings, &DialogSettings::updateEmailAddr);
    settings.show();
    chooseInFolderDialog(settings, QStringLiteral("Work"));
    if (QTest::currentTestFailed())
        return;
    // Stores "Work" as the first account's default, so the change of account has something to
    // replace: a leftover "My Files/Work" would show up in the checks below.
    settings.applyButton()->click();
    QCOMPARE(corvane::registry().get_default_folder_path(), QStringLiteral("My Files/Work"));

    settings.selectTab(0);
    settings.emailField()->setText(SecondEmail);
    settings.passwordField()->setText(SecondPassword);
    // Called directly instead of through the button, so that its result can be checked.
    QCOMPARE(settings.onApply(), 1);
    QCOMPARE(corvane::registry().get_email(), SecondEmail);
    QCOMPARE(settings.folderField()->text(), StockPath);
    settings.close();

    BatchComplete done;
    uploadToTheDefaultFolder(QStringLiteral("pair"), &done);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(done.totalFilesUploaded, 1);
    // Restricted to the second account; the first one's folder of the same name would not satisfy
    // the comparison.
    const QString secondsDefault = topFolderOf(SecondEmail, Stock);
    QVERIFY2(!secondsDefault.isEmpty(), qPrintable(m_service.state()));
    QCOMPARE(folderOfFile(QStringLiteral("pair.txt")), secondsDefault);
}

void TstE2eAccountChange::aNewAccountAfterALogOutUsesItsOwnDefault()
{
    // The second account's own "Projects" chosen as its default.
    const QString projects = makeFolder(SecondEmail, SecondPassword, QStringLiteral("Projects"));
    QVERIFY(!projects.isEmpty());
    {
        DialogSettings settings(QStringLiteral("x"), 1, false);
        settings.show();
        chooseInFolderDialog(settings, QStringLiteral("Projects"));
        if (QTest::currentTestFailed())
            return;
        settings.okButton()->click();
        QCOMPARE(corvane::registry().get_default_folder(), projects);

        // Settings > Account > "Log out", OK.
        BoxAnswerer answerer;
        QSignalSpy shutdown(&settings, &DialogSettings::shutdownSignalSent);
        settings.logoutAndClose(QString());
        QCOMPARE(shutdown.size(), 1);
    }
    // The suite ends with the log-out and is started again.
    QVERIFY(m_suite.daemon.stop());
    QVERIFY2(m_suite.daemon.start(), m_suite.daemon.standardOutput() + m_suite.daemon.standardError());
    // The earlier registration was made with the daemon process that has just ended. Without a new
    // one the upload below would wait in vain for its completion.
    QVERIFY(m_suite.watcher().registerAlerts(16 | 64));

    // "Create New Account" on the log-in page, then "Skip Tutorial".
    DialogQuovraAccount window;
    window.showLogInDialog();
    window.showNewAccountDialog_BT();
    DialogCreateAccount* page = window.createAccountPage();
    // Typed as key events, which reach the fields as a user's input does; setText() would not emit
    // textEdited.
    QTest::keyClicks(page->field("lineEdit_first_name"), QStringLiteral("Zoe"));
    QTest::keyClicks(page->field("lineEdit_email"), NewEmail);
    QTest::keyClicks(page->field("lineEdit_email_confirm"), NewEmail);
    QTest::keyClicks(page->field("lineEdit_password"), NewPassword);
    QTest::keyClicks(page->field("lineEdit_password_confirm"), NewPassword);
    // click() does nothing on a disabled button, so a rejected entry would otherwise show only as
    // a timeout of the page change.
    QVERIFY(page->createButton()->isEnabled());
    page->createButton()->click();
    // Page 2 is the one whose "Skip Tutorial" button is pressed next. It appears only once the
    // account is made, hence the wait of up to a minute.
    QTRY_COMPARE_WITH_TIMEOUT(window.pages()->currentIndex(), 2, 60000);
    window.welcomePage()->skipButton()->click();
    QCOMPARE(corvane::registry().get_email(), NewEmail);
    // The page's own "Quovra Tandro" tells that the daemon has signed in.
    QTRY_VERIFY_WITH_TIMEOUT(!topFolderOf(NewEmail, Stock).isEmpty(), 60000);

    BatchComplete done;
    uploadToTheDefaultFolder(QStringLiteral("zoe1"), &done);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(done.totalFilesFailed, 0);
    QCOMPARE(done.totalFilesUploaded, 1);
    QCOMPARE(folderOfFile(QStringLiteral("zoe1.txt")), topFolderOf(NewEmail, Stock));
    // The second account's "My Files/Projects" was the stored path before the log-out and must not
    // carry over to the new account.
    QCOMPARE(corvane::registry().get_default_folder_path(), StockPath);
}

// The windows need a QApplication, which this macro creates for a test that uses widgets.
QTEST_MAIN(TstE2eAccountChange)
#include "tst_e2e_accountchange.moc"
