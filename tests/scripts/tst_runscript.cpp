// scripts/run.sh as a newcomer runs it, on a port of its own (QV_RUN_PORT): the
// suite it starts must follow that port, so a file handed to qv_pimsel ends in
// a finished batch with its share link in the script's output, and the
// diagnostics command it prints logs in to that run's service. Its data folder
// comes from an earlier run whose demo password the log-in page cannot take:
// without a display that page is never shown, so the old account goes on.
#include "freeport.h"
#include "refservice.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

class TstRunScript : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void uploadOnAnotherPort();
};

void TstRunScript::uploadOnAnotherPort()
{
    const QString binDir = QString::fromLocal8Bit(qgetenv("QV_BIN_DIR"));
    const QString sourceDir = QString::fromLocal8Bit(qgetenv("QV_SOURCE_DIR"));
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const quint16 port = freeLoopbackPort();
    QVERIFY(port != 0 && port != 18080);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY")); // the daemon, never a tray, whatever this machine has
    env.insert(QStringLiteral("BUILD_DIR"), QDir(binDir).absoluteFilePath(QStringLiteral("..")));
    env.insert(QStringLiteral("QV_RUN_NO_BUILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QV_RUN_PORT"), QString::number(port));
    env.insert(QStringLiteral("QV_RUN_DATA"), data.filePath(QStringLiteral("service")));
    const QString accountFile = data.filePath(QStringLiteral("service/demo-account"));
    const QByteArray oldAccount = "demo@example.com\n0123456789abcdef0123456789abcdef0123\n";
    {
        // The earlier run's account, on the service's data kept in that folder.
        RefService earlier;
        QVERIFY2(earlier.start(data.filePath(QStringLiteral("service"))), qPrintable(earlier.lastError()));
        QVERIFY(earlier.seedAccount(QStringLiteral("demo@example.com"),
                                    QStringLiteral("0123456789abcdef0123456789abcdef0123")));
        QVERIFY(earlier.stop());
        QFile old(accountFile);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldAccount);
    }

    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("bash"), { sourceDir + QStringLiteral("/scripts/run.sh") });
    QByteArray output;
    auto waitFor = [&](const QByteArray& text, int ms) {
        QDeadlineTimer deadline(ms);
        while (!output.contains(text) && run.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            run.waitForReadyRead(200);
            output += run.readAll();
        }
        return output.contains(text);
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

    if (!waitFor("Press Ctrl-C to stop.", 120000)) {
        stop();
        QFAIL(output.constData());
    }
    // The commands it prints name its own deployment file.
    QVERIFY2(output.contains("QV_DEPLOYMENT_FILE="), output.constData());
    // No log-in page to type the long password into: the old account is kept
    // as it is, and the suite signs in with it.
    QVERIFY2(!output.contains("made the new demo account"), output.constData());
    QVERIFY2(output.contains("signed in as demo@example.com."), output.constData());
    {
        QFile account(accountFile);
        QVERIFY(account.open(QIODevice::ReadOnly));
        QCOMPARE(account.readAll(), oldAccount);
        QCOMPARE(QDir(data.filePath(QStringLiteral("service")))
                     .entryList({ QStringLiteral("demo-account*") }, QDir::Files),
                 QStringList { QStringLiteral("demo-account") });
    }
    // The link printer must be registered before the batch can complete.
    if (!waitFor("watching for finished uploads", 60000)) {
        stop();
        QFAIL(output.constData());
    }

    const QString file = data.filePath(QStringLiteral("hello.txt"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello from another port\n");
    }
    QProcess pimsel;
    QProcessEnvironment pimselEnv = QProcessEnvironment::systemEnvironment();
    pimselEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    pimsel.setProcessEnvironment(pimselEnv);
    pimsel.start(binDir + QStringLiteral("/qv_pimsel"),
                 { QStringLiteral("batch001"), QStringLiteral("default"), QStringLiteral("1"), file });
    QVERIFY(pimsel.waitForFinished(120000));
    QCOMPARE(pimsel.exitCode(), 0);

    const bool linked = waitFor("share link: ", 180000);
    // The printed diagnostics command, run as printed (nothing of this test's
    // environment helps it), logs in to this run's service.
    QByteArray diagnosticsLine;
    for (const QByteArray& line : output.split('\n'))
        if (line.contains("/qv_diagnostics"))
            diagnosticsLine = line.trimmed();
    QByteArray report;
    if (!diagnosticsLine.isEmpty()) {
        QProcess diagnostics;
        QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();
        plain.remove(QStringLiteral("QVAPI_BASE"));
        plain.remove(QStringLiteral("QVAPI_CAINFO"));
        plain.remove(QStringLiteral("QV_DEPLOYMENT_FILE"));
        diagnostics.setProcessEnvironment(plain);
        diagnostics.setProcessChannelMode(QProcess::MergedChannels);
        diagnostics.start(QStringLiteral("bash"), { QStringLiteral("-c"), QString::fromLocal8Bit(diagnosticsLine) });
        if (!diagnostics.waitForFinished(120000))
            diagnostics.kill();
        diagnostics.waitForFinished();
        report = diagnostics.readAll();
    }
    stop();
    if (!linked) {
        qWarning("%s", output.constData());
        QFile log(data.filePath(QStringLiteral("service/logs/draxle.log")));
        if (log.open(QIODevice::ReadOnly))
            qWarning("draxle.log:\n%s", log.readAll().right(4000).constData());
        QFAIL("no share link: the batch did not complete");
    }
    QVERIFY2(output.contains("batch batch001: complete, 1 uploaded, 0 failed"), output.constData());
    QVERIFY2(!diagnosticsLine.isEmpty(), output.constData());
    const int section = report.indexOf("Connect to user's account.");
    QVERIFY2(section >= 0, report.constData());
    QVERIFY2(!report.contains("Unable to connect using user's account information."), report.constData());
    QVERIFY2(report.indexOf("Success", section) > section, report.constData());
}

QTEST_GUILESS_MAIN(TstRunScript)
#include "tst_runscript.moc"
