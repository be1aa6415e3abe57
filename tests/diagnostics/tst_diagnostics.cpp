// qv_diagnostics as a user runs it: one set-up per row, the whole report compared
// line by line, and the exit status.
#include "corvane/settings/deployment.h"
#include "corvane/settings/registry.h"
#include "tests/support/refservice.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Two separate accounts: the first is written to the deployment file, the second to the user's
// settings. The report tests them in different sections, so one can be absent while the other
// works.
const QString TestAccountEmail = QStringLiteral("diagnostics@example.com");
const QString TestAccountPassword = QStringLiteral("271828");
const QString UserEmail = QStringLiteral("someone@example.com");
const QString UserPassword = QStringLiteral("user-secret-1");

// QV_BIN_DIR has to be set by whoever runs the test. Unset, it gives an empty path and the program
// is looked for in the root folder.
QString binDir()
{
    return QString::fromLocal8Bit(qgetenv("QV_BIN_DIR"));
}

// The report, built the way the program is specified to write it.
struct Report {
    // The expected report, one entry for each output line and without line ends, so that report()
    // can compare it with the split output by index.
    QStringList lines;

    void line(const QString& text) { lines << text; }
    void rule() { line(QString(57, QLatin1Char('-'))); }
    // Pads the label to 15 columns: "Info:" gets ten spaces, "Fatal error:" three. The text thus
    // starts in the same column whatever the label.
    void labelled(const QString& label, const QString& text) { line(label.leftJustified(15, QLatin1Char(' ')) + text); }
    // Four lines: a blank one, the rule of 57 dashes, the title and another blank one.
    void section(const QString& title)
    {
        line(QString());
        rule();
        labelled(QStringLiteral("Section:"), title);
        line(QString());
    }
    void info(const QString& text) { labelled(QStringLiteral("Info:"), text); }
    // An empty solution drops its line altogether, so no bare "Solution:" label is left.
    void error(const QString& text, const QString& solution)
    {
        labelled(QStringLiteral("Error:"), text);
        if (!solution.isEmpty())
            labelled(QStringLiteral("Solution:"), solution);
    }
    // Ends a report in place of complete(): nothing may be appended after it, because the program
    // stops at a fatal error.
    void fatal(const QString& text, const QString& solution)
    {
        labelled(QStringLiteral("Fatal error:"), text);
        labelled(QStringLiteral("Solution:"), solution);
        line(QString());
        rule();
        line(QStringLiteral("Testing incomplete due to fatal error"));
        line(QString());
    }
    void complete()
    {
        line(QString());
        rule();
        line(QStringLiteral("Testing complete"));
        line(QString());
    }

    // Reads the settings back through a registry object of its own, so it must be called after the
    // row has stored its values. Called earlier, it would expect the defaults.
    void configuration()
    {
        corvane::registry settings;
        section(QStringLiteral("Load configuration."));
        info(QStringLiteral("Using configuration:"));
        info(QStringLiteral("account: ") + settings.get_email());
        info(QStringLiteral("language: ") + settings.get_language());
        info(QStringLiteral("user location: ") + settings.get_location());
        info(QStringLiteral("global location: ") + settings.get_system_location());
        info(QStringLiteral("appdata location: ") + settings.get_data_store());
        info(QStringLiteral("user data location: ") + settings.get_user_data_path());
        info(QStringLiteral("upload folder path: ") + settings.get_default_folder_path());
        info(QStringLiteral("upload SSL: ") + QString::number(settings.get_ssl()));
        info(QStringLiteral("upload slots: ") + QString::number(settings.get_upload_slots()));
    }
    void librarySection() { section(QStringLiteral("Import Quovra API shared library")); }
    void loaded(const QString& folder)
    {
        line(QStringLiteral("Loading: ") + folder + QStringLiteral("/quovra_api_connect"));
        line(QStringLiteral("Load success."));
    }
    // The reason comes from the system's loader and differs between platforms. The asterisk marks
    // a line of which report() checks just the beginning.
    void notLoaded(const QString& folder)
    {
        const QString path = folder + QStringLiteral("/quovra_api_connect");
        line(QStringLiteral("Loading: ") + path);
        line(QStringLiteral("Unable to load library at: ") + path);
        line(QStringLiteral("Reason: *"));
    }
    void libraryFatal()
    {
        fatal(QStringLiteral("Failed to load Quovra API library."),
              QStringLiteral("Be sure the shared library is in the same path as the binaries or that your config "
                             "file points to it."));
    }
    void libraryLoaded() { info(QStringLiteral("Success: Shared Quovra API library loaded.")); }
};

} // namespace

// Qt Test calls initTestCase() once and init() again before each row. The service runs across the
// rows, which is why init() has to reset it.
class TstDiagnostics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void report_data();
    void report();

private:
    RefService m_service;
    // Keeps the amended deployment file; the folder is deleted together with this object, so it
    // has to live as long as the rows run.
    QTemporaryDir m_scratch;
    QString m_deploymentWithAccount;
};

// Starts the service before asking for its deployment file, then writes a copy with the test
// account filled in. The original stays untouched because the row without a test account uses it.
void TstDiagnostics::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));

    // The installation's test account lives in the deployment configuration only.
    QFile base(m_service.deploymentFile());
    QVERIFY(base.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(base.readAll()).split(QLatin1Char('\n'));
    // Iterates by reference, so the two account lines are replaced in place and the others are
    // kept. If the keys were not found, nothing would be replaced and the comparison at the end of
    // this function would fail.
    for (QString& line : lines) {
        if (line.startsWith(QLatin1String("test_account_email")))
            line = QStringLiteral("test_account_email = ") + TestAccountEmail;
        else if (line.startsWith(QLatin1String("test_account_password")))
            line = QStringLiteral("test_account_password = ") + TestAccountPassword;
    }
    m_deploymentWithAccount = m_scratch.filePath(QStringLiteral("deployment-with-account.ini"));
    QFile out(m_deploymentWithAccount);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(lines.join(QLatin1Char('\n')).toUtf8());
    // Closing writes out buffered data, which has to be on disk before reload() reads the file.
    out.close();

    m_service.applyToThisProcess();
    // Set after applyToThisProcess(), so that the amended file is the one named when the
    // configuration is reloaded.
    qputenv("QV_DEPLOYMENT_FILE", QFile::encodeName(m_deploymentWithAccount));
    corvane::deployment::reload();
    QCOMPARE(corvane::deployment::testAccountEmail(), TestAccountEmail);
}

void TstDiagnostics::init()
{
    // Removes what the previous row stored. There may be no file yet, so the result is ignored.
    QFile::remove(corvane::registry::settingsFilePath());
    // A clean service for every row: no knobs left, just the two accounts.
    QCOMPARE(m_service.control(QStringLiteral("reset")).status, 200L);
    // Seeded after the reset, which would otherwise undo it.
    QVERIFY(m_service.seedAccount(TestAccountEmail, TestAccountPassword));
    QVERIFY(m_service.seedAccount(UserEmail, UserPassword));
}

// Selects the set-up in report() twice: first to store settings and choose the files, then to
// build the expected text. A new value needs a row and a case in both switches.
enum setup_t {
    LocationEmpty,
    LibraryMissing,
    ExportMissing,
    AllPass,
    PlainRefused,
    NoPassword,
    NoTestAccount,
    DeploymentMissing
};
// Qt Test stores row values as QVariant, so the enum must be a known meta type for addColumn and
// QFETCH.
Q_DECLARE_METATYPE(setup_t)

void TstDiagnostics::report_data()
{
    QTest::addColumn<setup_t>("setup");
    QTest::addColumn<int>("exitStatus");
    QTest::newRow("Location empty") << LocationEmpty << 1;
    QTest::newRow("library missing") << LibraryMissing << 1;
    QTest::newRow("one export missing") << ExportMissing << 1;
    QTest::newRow("all tests pass") << AllPass << 0;
    QTest::newRow("plain HTTP refused") << PlainRefused << 1;
    // Exits with 0 because a skipped account test is not an error. In the rows that expect 1, the
    // report contains at least one error.
    QTest::newRow("no stored password") << NoPassword << 0;
    QTest::newRow("test account not configured") << NoTestAccount << 1;
    QTest::newRow("deployment file missing") << DeploymentMissing << 1;
}

// Stores the row's settings, builds the expected report from them, runs the program as a child
// process and compares. The settings must be complete before the report is built, since
// configuration() reads them back.
void TstDiagnostics::report()
{
    QFETCH(setup_t, setup);
    QFETCH(int, exitStatus);

    QTemporaryDir emptyFolder;
    QTemporaryDir programFolder;
    QVERIFY(emptyFolder.isValid() && programFolder.isValid());
    QString program = binDir() + QStringLiteral("/qv_diagnostics");
    QString deployment = m_deploymentWithAccount;

    corvane::registry settings;
    switch (setup) {
    // Needs no action: init() removed the settings, so no location is stored.
    case LocationEmpty: break;
    case LibraryMissing: {
        // A program folder without the library, so the second place fails too.
        const QString copy = programFolder.filePath(QStringLiteral("qv_diagnostics"));
        QVERIFY(QFile::copy(program, copy));
        program = copy;
        // The configured folder is tried first and the program's own folder second. With the copy
        // both lack the library, so the report shows two failed attempts in this order.
        settings.set_location(emptyFolder.path());
        break;
    }
    // The folder name is compiled in. The stub library there opens but lacks one symbol.
    case ExportMissing: settings.set_location(QStringLiteral(QV_STUB_MISSING_DIR)); break;
    case AllPass:
    case PlainRefused:
        settings.set_location(binDir());
        settings.set_email(UserEmail);
        settings.set_password(UserPassword);
        if (setup == PlainRefused)
            QVERIFY(m_service.knob(QStringLiteral("status"), QStringLiteral("/blank.html:403:1")));
        break;
    case NoPassword:
        settings.set_location(binDir());
        // The address is stored without a password, which must count as no account at all: the
        // last section is skipped and not failed.
        settings.set_email(UserEmail);
        break;
    case NoTestAccount:
        settings.set_location(binDir());
        settings.set_email(UserEmail);
        settings.set_password(UserPassword);
        // The service's own file, without the test account that initTestCase() added to the copy.
        deployment = m_service.deploymentFile();
        break;
    case DeploymentMissing:
        settings.set_location(binDir());
        // Names a file in a folder that stays empty, so reading it must fail.
        deployment = emptyFolder.filePath(QStringLiteral("tandro-deployment.ini"));
        break;
    }

    const QString host = m_service.hostPort();
    Report expected;
    expected.configuration();
    switch (setup) {
    case LocationEmpty:
        expected.fatal(QStringLiteral("Location not set by the configuration."),
                       QStringLiteral("Check that you configuration files or registry settings are setup."));
        break;
    case LibraryMissing:
        expected.librarySection();
        expected.notLoaded(emptyFolder.path());
        expected.notLoaded(programFolder.path());
        expected.libraryFatal();
        break;
    case DeploymentMissing:
        // The rest of the run has no web host to test; the configuration's
        // failed check is what counts here.
        expected.error(QStringLiteral("Deployment file missing."),
                       QStringLiteral("The deployment file tandro-deployment.ini is missing: ") + deployment
                           + QStringLiteral(" (named by QV_DEPLOYMENT_FILE) cannot be read. Without it no password, "
                                            "e-mail address or other secret is stored; put the file beside the "
                                            "programs or name it in QV_DEPLOYMENT_FILE."));
        expected.librarySection();
        break;
    case ExportMissing:
        expected.librarySection();
        // Opening the library succeeds before the symbol is missed, so the success line comes
        // first. No second folder is tried afterwards.
        expected.loaded(QStringLiteral(QV_STUB_MISSING_DIR));
        expected.line(QStringLiteral("Missing symbol: get_folder_info"));
        expected.line(QString());
        expected.libraryFatal();
        break;
    // The four rows whose library loads share this text. They run through to complete() even after
    // an error, since a failed download or account test is not fatal.
    default:
        expected.librarySection();
        expected.loaded(binDir());
        expected.libraryLoaded();
        expected.section(QStringLiteral("Test non-SSL download"));
        if (setup == PlainRefused)
            expected.error(QStringLiteral("Unable to access url:http://") + host
                               + QStringLiteral("/blank.html Response:403"),
                           QStringLiteral("Verify internet connection."));
        else
            expected.info(QStringLiteral("Success"));
        expected.section(QStringLiteral("Test SSL download"));
        expected.info(QStringLiteral("Success"));
        expected.section(QStringLiteral("Connect to Quovra test account."));
        if (setup == NoTestAccount)
            expected.error(QStringLiteral("Test account not configured."),
                           QStringLiteral("Set test_account_email and test_account_password under [diagnostics] in ")
                               + deployment + QStringLiteral("."));
        else
            expected.info(QStringLiteral("Success"));
        expected.section(QStringLiteral("Connect to user's account."));
        if (setup == NoPassword)
            expected.info(QStringLiteral("User account not setup. Skipping test."));
        else
            expected.info(QStringLiteral("Success"));
        expected.complete();
        break;
    }

    QProcess process;
    QProcessEnvironment env = m_service.env();
    // Replaces the deployment path in the child's environment alone; this process keeps the
    // amended file.
    env.insert(QStringLiteral("QV_DEPLOYMENT_FILE"), deployment);
    process.setProcessEnvironment(env);
    process.start(program, QStringList());
    // Also false when the program could not be started, not just after the 60 s.
    QVERIFY(process.waitForFinished(60000));
    // The opening message goes to standard error, so standard output holds the report and nothing
    // else.
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.startsWith("Beginning tests.\n"), err.constData());

    QStringList actual = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    QCOMPARE(actual.takeLast(), QString()); // the report ends with a line end
    if (setup == DeploymentMissing) {
        QVERIFY2(err.contains("tandro-deployment.ini is missing"), err.constData());
        // Cut to the expected length, so further output is not compared in this row; the exit
        // status still is.
        actual = actual.mid(0, expected.lines.size());
    }
    // Runs to the longer of the two lists. value() supplies "<nothing>" past the end, so a missing
    // or surplus line fails with its number instead of an index out of range.
    for (int i = 0; i < qMax(actual.size(), expected.lines.size()); ++i) {
        const QString want = expected.lines.value(i, QStringLiteral("<nothing>"));
        const QString got = actual.value(i, QStringLiteral("<nothing>"));
        const QString where = QStringLiteral("line %1").arg(i + 1);
        if (want == QLatin1String("Reason: *"))
            QVERIFY2(got.startsWith(QLatin1String("Reason: ")), qPrintable(where + QStringLiteral(": ") + got));
        else
            QVERIFY2(got == want,
                     qPrintable(where + QStringLiteral(": got '") + got + QStringLiteral("' want '") + want
                                + QLatin1Char('\'')));
    }
    // Checked before the exit code, which has no meaning after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitStatus);
}

// The program under test is a child process, so this one needs no GUI.
QTEST_GUILESS_MAIN(TstDiagnostics)
#include "tst_diagnostics.moc"
