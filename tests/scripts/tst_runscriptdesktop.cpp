// The first run on a desktop with a tray, exactly as the README tells a new
// user: scripts/run.sh (a fresh HOME, a port of its own) starts the suite and
// prints the demo account; the user accepts the licence, types the e-mail and
// a mistyped password where the focus is (Tab between them, Return to log in),
// is refused, types the right password where the focus is then and Return,
// finishes the welcome page and uploads a file with the printed qv_pimsel
// command; the batch completes. With QV_SHOT_DIR set, a screenshot of each page
// is left there. A data folder of an earlier run whose demo password the log-in
// page cannot take gets a new demo account, and the old one is kept beside it.
#include "freeport.h"
#include "refservice.h"
#include "x11desktop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using X11Desktop::xdotool;

namespace {

// The newest visible window whose title contains the text, or "".
QString windowNamed(const QString& title)
{
    const QList<QByteArray> ids
        = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title })
              .split('\n');
    return ids.isEmpty() ? QString() : QString::fromLatin1(ids.last().trimmed());
}

void shot(const QString& name)
{
    const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QProcess::execute(QStringLiteral("import"),
                      { QStringLiteral("-window"), QStringLiteral("root"), dir + QLatin1Char('/') + name + ".png" });
}

// run.sh on its own port and data folder, with the build as it is.
QProcessEnvironment runEnvironment(const QString& binDir, quint16 port, const QString& dataDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUILD_DIR"), QDir(binDir).absoluteFilePath(QStringLiteral("..")));
    env.insert(QStringLiteral("QV_RUN_NO_BUILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QV_RUN_PORT"), QString::number(port));
    env.insert(QStringLiteral("QV_RUN_DATA"), dataDir);
    return env;
}

} // namespace

class TstRunScriptDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newUserFirstRun();
    void oldDemoAccountKeptBeside();
    void oldDemoAccountNeverLost_data();
    void oldDemoAccountNeverLost();
};

void TstRunScriptDesktop::newUserFirstRun()
{
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
    const QString binDir = QString::fromLocal8Bit(qgetenv("QV_BIN_DIR"));
    const QString sourceDir = QString::fromLocal8Bit(qgetenv("QV_SOURCE_DIR"));
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const quint16 port = freeLoopbackPort();
    QVERIFY(port != 0 && port != 18080);

    const QProcessEnvironment env = runEnvironment(binDir, port, data.filePath(QStringLiteral("service")));

    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("bash"), { sourceDir + QStringLiteral("/scripts/run.sh") });
    QByteArray output;
    auto pump = [&] {
        run.waitForReadyRead(100);
        output += run.readAll();
    };
    auto waitFor = [&](const QByteArray& text, int ms) {
        QDeadlineTimer deadline(ms);
        while (!output.contains(text) && run.state() != QProcess::NotRunning && !deadline.hasExpired())
            pump();
        return output.contains(text);
    };
    auto waitForWindow = [&](const QString& title, int ms) {
        QDeadlineTimer deadline(ms);
        QString id;
        while ((id = windowNamed(title)).isEmpty() && run.state() != QProcess::NotRunning && !deadline.hasExpired())
            pump();
        return id;
    };
    auto stop = [&] {
        if (run.state() != QProcess::NotRunning) {
            ::kill(pid_t(run.processId()), SIGTERM);
            if (!run.waitForFinished(60000)) {
                run.kill();
                run.waitForFinished();
            }
        }
    };
    auto fail = [&](const char* what) {
        shot(QStringLiteral("failure"));
        stop();
        output += run.readAll();
        qWarning("%s", output.constData());
        QFile log(data.filePath(QStringLiteral("service/logs/tarvik.log")));
        if (log.open(QIODevice::ReadOnly))
            qWarning("tarvik.log:\n%s", log.readAll().right(4000).constData());
        QFAIL(what);
    };

    if (!waitFor("Press Ctrl-C to stop.", 180000))
        return fail("run.sh did not come up");
    const QRegularExpressionMatch email
        = QRegularExpression(QStringLiteral("e-mail:\\s+(\\S+)")).match(QString::fromLocal8Bit(output));
    const QRegularExpressionMatch password
        = QRegularExpression(QStringLiteral("password:\\s+(\\S+)")).match(QString::fromLocal8Bit(output));
    if (!email.hasMatch() || !password.hasMatch())
        return fail("no demo account printed");
    QVERIFY(password.captured(1).size() >= 6 && password.captured(1).size() <= 15);

    // The licence: Accept is the default button once the page is there (Return
    // does nothing before).
    QString eula = waitForWindow(QStringLiteral("Quovra Tandro EULA"), 120000);
    if (eula.isEmpty())
        return fail("no licence window");
    QTest::qWait(2000);
    shot(QStringLiteral("1-licence"));
    {
        QDeadlineTimer deadline(60000);
        while (windowNamed(QStringLiteral("Log In to Your Quovra Account")).isEmpty() && !deadline.hasExpired()) {
            eula = windowNamed(QStringLiteral("Quovra Tandro EULA"));
            if (!eula.isEmpty()) {
                xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), eula });
                xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
            }
            QDeadlineTimer pause(2000);
            while (!pause.hasExpired())
                pump();
        }
    }

    // The log-in page: typing goes where the focus is.
    const QString login = waitForWindow(QStringLiteral("Log In to Your Quovra Account"), 60000);
    if (login.isEmpty())
        return fail("no log-in window after the licence");
    QTest::qWait(1500);
    shot(QStringLiteral("2-login"));
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), email.captured(1) });
    xdotool({ QStringLiteral("key"), QStringLiteral("Tab") });
    // First a mistyped password: the service refuses it.
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("mistyped1") });
    shot(QStringLiteral("3-login-mistyped"));
    xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    // The page reports the refusal to the service as it shows it; the
    // service's request log tells this test that the refusal is on screen.
    const QString requests = data.filePath(QStringLiteral("service/log/requests.log"));
    auto refusalReported = [&] {
        QFile log(requests);
        if (!log.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : log.readAll().split('\n'))
            if (line.contains("track.php") && line.contains("FAIL"))
                return true;
        return false;
    };
    {
        QDeadlineTimer deadline(60000);
        while (!refusalReported() && run.state() != QProcess::NotRunning && !deadline.hasExpired())
            pump();
        if (!refusalReported())
            return fail("the mistyped password was not refused");
    }
    QTest::qWait(1000);
    shot(QStringLiteral("4-login-refused"));
    // The right password where the focus is now, and Return.
    xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), password.captured(1) });
    shot(QStringLiteral("5-login-typed"));
    xdotool({ QStringLiteral("key"), QStringLiteral("Return") });

    const QString welcome = waitForWindow(QStringLiteral("Welcome to Quovra Tandro"), 60000);
    if (welcome.isEmpty())
        return fail("the log-in did not reach the welcome page");
    QTest::qWait(1500);
    shot(QStringLiteral("6-welcome"));
    // Skip Tutorial, at the page's bottom right.
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), welcome, QStringLiteral("645"),
              QStringLiteral("517"), QStringLiteral("click"), QStringLiteral("1") });
    {
        QDeadlineTimer deadline(20000);
        while (!windowNamed(QStringLiteral("Welcome to Quovra Tandro")).isEmpty() && !deadline.hasExpired())
            pump();
        if (!windowNamed(QStringLiteral("Welcome to Quovra Tandro")).isEmpty())
            return fail("Skip Tutorial did not end the first run");
    }
    shot(QStringLiteral("7-done"));

    // One file through the printed qv_pimsel command.
    const QString file = data.filePath(QStringLiteral("hello.txt"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello from a new user\n");
    }
    QByteArray pimselLine;
    for (const QByteArray& line : output.split('\n'))
        if (line.contains("/qv_pimsel "))
            pimselLine = line.trimmed();
    if (pimselLine.isEmpty())
        return fail("no qv_pimsel command printed");
    const int at = pimselLine.indexOf(" batch001 ");
    const QByteArray command = pimselLine.left(at) + " firstrun1 default 1 '" + QFile::encodeName(file) + "'";
    QProcess pimsel;
    pimsel.setProcessChannelMode(QProcess::MergedChannels);
    pimsel.start(QStringLiteral("bash"), { QStringLiteral("-c"), QString::fromLocal8Bit(command) });
    QDeadlineTimer handOver(120000);
    bool asked = false;
    while (pimsel.state() != QProcess::NotRunning && !handOver.hasExpired()) {
        pimsel.waitForFinished(200);
        pump();
    }
    // The settings may ask for a destination folder: OK takes the preselected one.
    QDeadlineTimer completion(180000);
    while (!output.contains("batch firstrun1: complete") && run.state() != QProcess::NotRunning
           && !completion.hasExpired()) {
        const QString folder = windowNamed(QStringLiteral("Select a destination folder"));
        if (!folder.isEmpty() && !asked) {
            asked = true;
            QTest::qWait(3000);
            shot(QStringLiteral("8-destination"));
            xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), folder });
            xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
        }
        pump();
    }
    if (!output.contains("batch firstrun1: complete, 1 uploaded, 0 failed"))
        return fail(("the file did not arrive; qv_pimsel said: " + pimsel.readAll()).constData());
    shot(QStringLiteral("9-uploaded"));
    stop();
}

void TstRunScriptDesktop::oldDemoAccountKeptBeside()
{
    const QString binDir = QString::fromLocal8Bit(qgetenv("QV_BIN_DIR"));
    const QString sourceDir = QString::fromLocal8Bit(qgetenv("QV_SOURCE_DIR"));
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QString serviceDir = data.filePath(QStringLiteral("service"));
    const QString accountFile = serviceDir + QStringLiteral("/demo-account");
    const QString oldPassword = QStringLiteral("0123456789abcdef0123456789abcdef0123");
    const QByteArray oldAccount = "demo@example.com\n" + oldPassword.toLatin1() + "\n";
    {
        // An earlier run's account, with a password longer than the log-in page takes.
        RefService earlier;
        QVERIFY2(earlier.start(serviceDir), qPrintable(earlier.lastError()));
        QVERIFY(earlier.seedAccount(QStringLiteral("demo@example.com"), oldPassword));
        QVERIFY(earlier.stop());
        QFile old(accountFile);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldAccount);
    }
    const quint16 port = freeLoopbackPort();
    QVERIFY(port != 0 && port != 18080);
    const QProcessEnvironment env = runEnvironment(binDir, port, serviceDir);
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("bash"), { sourceDir + QStringLiteral("/scripts/run.sh") });
    QByteArray output;
    QDeadlineTimer deadline(180000);
    while (!output.contains("Press Ctrl-C to stop.") && run.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        run.waitForReadyRead(200);
        output += run.readAll();
    }
    if (run.state() != QProcess::NotRunning) {
        ::kill(pid_t(run.processId()), SIGTERM);
        if (!run.waitForFinished(60000)) {
            run.kill();
            run.waitForFinished();
        }
    }
    output += run.readAll();
    QVERIFY2(output.contains("Press Ctrl-C to stop."), output.constData());

    // A new account for the log-in page, printed for the user ...
    QFile account(accountFile);
    QVERIFY(account.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = account.readAll().split('\n');
    QVERIFY(lines.size() >= 2);
    QVERIFY2(lines.at(0).startsWith("demo-") && lines.at(0).endsWith("@example.com"), lines.at(0).constData());
    QVERIFY2(lines.at(1).size() >= 6 && lines.at(1).size() <= 15, lines.at(1).constData());
    QVERIFY2(output.contains("e-mail:   " + lines.at(0)), output.constData());
    // ... and the old one kept beside it, where the script says.
    const QString kept = accountFile + QStringLiteral(".demo@example.com");
    QFile keptFile(kept);
    QVERIFY2(keptFile.open(QIODevice::ReadOnly), qPrintable(kept));
    QCOMPARE(keptFile.readAll(), oldAccount);
    QCOMPARE(keptFile.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QVERIFY2(output.contains(("kept in " + kept).toLocal8Bit()), output.constData());
    QVERIFY2(output.contains("made the new demo account " + lines.at(0)), output.constData());
}

// The old demo account's file is kept, under a name of the data folder whatever its
// e-mail holds, or the script stops and says so; a new account file the disk could
// not take whole never replaces the old one.
void TstRunScriptDesktop::oldDemoAccountNeverLost_data()
{
    QTest::addColumn<QByteArray>("oldEmail");
    QTest::addColumn<QStringList>("present"); // files and folders (ending in "/") there before
    QTest::addColumn<int>("sizeLimit"); // the script's file size limit in KiB, 0 for none
    QTest::addColumn<QString>("kept"); // the copy's name, empty when the script must stop
    const QByteArray longEmail = QByteArray(238, 'a') + "@example.com";
    QTest::newRow("e-mail of 250 characters")
        << longEmail << QStringList() << 0 << QString::fromLatin1("demo-account." + longEmail.left(100));
    QTest::newRow("e-mail with a slash, numbered name")
        << QByteArray("a/b@example.com")
        << QStringList { QStringLiteral("demo-account.a_b@example.com"), QStringLiteral("demo-account.a/") } << 0
        << QStringLiteral("demo-account.a_b@example.com.2");
    // 2 KiB: the old file (2047 bytes) is copied whole, the new one (2050) is cut short.
    QTest::newRow("new account file cut short by a full disk")
        << QByteArray(2017, 'f') + "@example.com" << QStringList() << 2 << QString();
}

void TstRunScriptDesktop::oldDemoAccountNeverLost()
{
    QFETCH(QByteArray, oldEmail);
    QFETCH(QStringList, present);
    QFETCH(int, sizeLimit);
    QFETCH(QString, kept);
    const QString binDir = QString::fromLocal8Bit(qgetenv("QV_BIN_DIR"));
    const QString sourceDir = QString::fromLocal8Bit(qgetenv("QV_SOURCE_DIR"));
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QString serviceDir = data.filePath(QStringLiteral("service"));
    QVERIFY(QDir().mkpath(serviceDir));
    const QString accountFile = serviceDir + QStringLiteral("/demo-account");
    // A password longer than the log-in page takes: the script makes a new account.
    const QByteArray oldAccount = oldEmail + "\n0123456789abcdef\n";
    {
        QFile old(accountFile);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldAccount);
    }
    QStringList before;
    for (const QString& name : present) {
        if (name.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(serviceDir + QLatin1Char('/') + name));
        } else {
            QFile f(serviceDir + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("another copy\n");
        }
    }
    // The service runs already (the script uses it), so the size limit is the script's alone.
    RefService service;
    QVERIFY2(service.start(), qPrintable(service.lastError()));

    QProcess run;
    run.setProcessEnvironment(runEnvironment(binDir, service.port(), serviceDir));
    run.setProcessChannelMode(QProcess::MergedChannels);
    const QString script = sourceDir + QStringLiteral("/scripts/run.sh");
    if (sizeLimit > 0)
        run.start(QStringLiteral("bash"),
                  { QStringLiteral("-c"),
                    QStringLiteral("trap '' XFSZ; ulimit -f %1 && exec bash \"$0\"").arg(sizeLimit), script });
    else
        run.start(QStringLiteral("bash"), { script });
    // Only the account step matters here: stop the script once it is past it.
    QByteArray output;
    QDeadlineTimer deadline(120000);
    while (!output.contains("made the new demo account") && !output.contains("Press Ctrl-C to stop.")
           && run.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        run.waitForReadyRead(200);
        output += run.readAll();
    }
    const bool stoppedByItself = run.state() == QProcess::NotRunning;
    if (!stoppedByItself) {
        ::kill(pid_t(run.processId()), SIGTERM);
        if (!run.waitForFinished(60000)) {
            run.kill();
            run.waitForFinished();
        }
    }
    output += run.readAll();

    QFile account(accountFile);
    QVERIFY(account.open(QIODevice::ReadOnly));
    const QByteArray now = account.readAll();
    QVERIFY2(!QFile::exists(accountFile + QStringLiteral(".tmp")), output.constData());
    if (kept.isEmpty()) {
        // Stopped, loudly, with the old account file as it was.
        QVERIFY2(stoppedByItself && run.exitCode() != 0, output.constData());
        QVERIFY2(output.contains("could not be written"), output.constData());
        QVERIFY2(!output.contains("kept in"), output.constData());
        QCOMPARE(now, oldAccount);
        return;
    }
    const QList<QByteArray> lines = now.split('\n');
    QVERIFY2(lines.size() >= 2 && lines.at(0).endsWith("@example.com") && lines.at(0) != oldEmail, now.constData());
    QVERIFY2(output.contains("made the new demo account " + lines.at(0)), output.constData());
    QFile keptFile(serviceDir + QLatin1Char('/') + kept);
    QVERIFY2(keptFile.open(QIODevice::ReadOnly), qPrintable(keptFile.fileName()));
    QCOMPARE(keptFile.readAll(), oldAccount);
    QVERIFY2(output.contains(("kept in " + keptFile.fileName()).toLocal8Bit()), output.constData());
    // Nothing written anywhere else.
    for (const QString& name : present) {
        if (name.endsWith(QLatin1Char('/')))
            QCOMPARE(QDir(serviceDir + QLatin1Char('/') + name).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList());
    }
}

QTEST_GUILESS_MAIN(TstRunScriptDesktop)
#include "tst_runscriptdesktop.moc"
