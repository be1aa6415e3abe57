// scripts/install-deps.sh while another package installation holds the
// package manager's locks. apt-get and dpkg-query are stand-ins (the machine's
// packages and locks are never touched): the stand-in apt-get records its
// arguments and answers the way apt-get does when a lock is held, as many
// times as the case asks, and "installs" by leaving a mark the stand-in
// dpkg-query reads.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Ignores its arguments and answers for every package alike: one mark file decides whether all are
// installed or none. The script text must begin right after the opening parenthesis, since "#!"
// counts only as a file's first two bytes.
const char* const kDpkgQuery = R"sh(#!/usr/bin/env bash
# dpkg-query -W -f='${Status}' <package>
[ -e "$QV_STUB_STATE/installed" ] || exit 1
printf 'install ok installed'
)sh";

// Driven by files in the state folder. With "update" in held-at and 2 in lock-failures, the first
// two updates fail with status 100 and count down to 1 and 0, and the third goes through. The
// count drops only for the held step. The spaces added around the arguments make "install" match
// as a whole word.
const char* const kAptGet = R"sh(#!/usr/bin/env bash
echo "$*" >>"$QV_STUB_STATE/calls"
step=update
case " $* " in *" install "*) step=install ;; esac
left=$(cat "$QV_STUB_STATE/lock-failures" 2>/dev/null || echo 0)
if [ "$step" = "$(cat "$QV_STUB_STATE/held-at")" ] && [ "$left" -gt 0 ]; then
  echo $((left - 1)) >"$QV_STUB_STATE/lock-failures"
  # The other installation ends while this one waits, having installed everything.
  [ "$left" -eq 1 ] && [ -e "$QV_STUB_STATE/other-installs" ] && touch "$QV_STUB_STATE/installed"
  if [ "$step" = update ]; then
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
  else
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  fi
  exit 100
fi
if [ -e "$QV_STUB_STATE/broken" ]; then
  echo "E: Unable to locate package clang-14" >&2
  exit 100
fi
[ "$step" = install ] && touch "$QV_STUB_STATE/installed"
exit 0
)sh";

// Closes the file before setting its permissions, so the text is complete when the script is first
// run. False means that some step failed.
bool writeScript(const QString& path, const char* text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) < 0)
        return false;
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Without content it leaves an empty mark file, which is enough where a script only tests for
// existence.
bool touch(const QString& path, const QByteArray& content = QByteArray())
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace

// Runs the real install script against the two replaced tools, then judges it by exit code,
// output, recorded calls and time taken.
class TstInstallDeps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void waitsForAnotherInstallation_data();
    void waitsForAnotherInstallation();
};

void TstInstallDeps::waitsForAnotherInstallation_data()
{
    QTest::addColumn<QString>("heldAt");        // the step whose lock the other installation holds
    QTest::addColumn<int>("lockFailures");      // how many tries find it held
    QTest::addColumn<bool>("otherInstalls");    // the other installation brings every package
    QTest::addColumn<bool>("broken");           // apt-get fails for another reason
    QTest::addColumn<int>("waitLimit");         // QV_APT_LOCK_WAIT
    QTest::addColumn<int>("exitCode");
    // The number of expected update calls, or -1 where it depends on timing and only a minimum is
    // checked.
    QTest::addColumn<int>("updates");
    QTest::addColumn<int>("installs");
    QTest::addColumn<QString>("said");

    // Two updates meet the lock and the third succeeds, so 3 updates and then 1 install.
    QTest::newRow("lists locked, then free")
        << "update" << 2 << false << false << 120 << 0 << 3 << 1 << "waiting";
    // The update succeeds and the install meets the lock. The script then starts over with a new
    // update, which makes 2 of each.
    QTest::newRow("dpkg locked past apt-get's own wait, then free")
        << "install" << 1 << false << false << 120 << 0 << 2 << 2 << "waiting";
    // The only failure takes the count to 0 and marks all packages as installed, so the script has
    // nothing left to install after 1 update.
    QTest::newRow("the other installation brings everything")
        << "update" << 1 << true << false << 120 << 0 << 1 << 0 << "brought every package";
    // 1000 failures outlast a limit of 7 seconds, so only the limit can end the wait.
    QTest::newRow("never free: gives up at the limit")
        << "update" << 1000 << false << false << 7 << 1 << -1 << 0 << "gave up";
    // "none" matches neither step, so no lock is ever reported, and the status 100 of apt-get must
    // come through as the script's own.
    QTest::newRow("another failure is no lock: no wait")
        << "none" << 0 << false << true << 120 << 100 << 1 << 0 << "apt-get failed";
}

void TstInstallDeps::waitsForAnotherInstallation()
{
    QFETCH(QString, heldAt);
    QFETCH(int, lockFailures);
    QFETCH(bool, otherInstalls);
    QFETCH(bool, broken);
    QFETCH(int, waitLimit);
    QFETCH(int, exitCode);
    QFETCH(int, updates);
    QFETCH(int, installs);
    QFETCH(QString, said);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString state = dir.filePath(QStringLiteral("state"));
    QVERIFY(QDir().mkpath(state));
    QVERIFY(writeScript(dir.filePath(QStringLiteral("apt-get")), kAptGet));
    QVERIFY(writeScript(dir.filePath(QStringLiteral("dpkg-query")), kDpkgQuery));
    QVERIFY(touch(state + QStringLiteral("/held-at"), heldAt.toLatin1()));
    // Written for every row, 0 included, so the count never depends on the script's fallback for a
    // missing file.
    QVERIFY(touch(state + QStringLiteral("/lock-failures"), QByteArray::number(lockFailures)));
    if (otherInstalls)
        QVERIFY(touch(state + QStringLiteral("/other-installs")));
    if (broken)
        QVERIFY(touch(state + QStringLiteral("/broken")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These two variables keep the script away from the machine's real package manager.
    env.insert(QStringLiteral("QV_APT_GET"), dir.filePath(QStringLiteral("apt-get")));
    env.insert(QStringLiteral("QV_DPKG_QUERY"), dir.filePath(QStringLiteral("dpkg-query")));
    env.insert(QStringLiteral("QV_APT_LOCK_WAIT"), QString::number(waitLimit));
    env.insert(QStringLiteral("QV_STUB_STATE"), state);
    QProcess script;
    script.setProcessEnvironment(env);
    // Joins standard error to the output, so the expected words are found whichever channel
    // carries them.
    script.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    script.start(QStringLiteral("bash"),
                 { qEnvironmentVariable("QV_SOURCE_DIR") + QStringLiteral("/scripts/install-deps.sh") });
    // Longer than the largest wait limit of 120 seconds, so a script that keeps its limit is not
    // cut short here.
    QVERIFY(script.waitForFinished(180000));
    const qint64 elapsed = clock.elapsed();
    const QString output = QString::fromLocal8Bit(script.readAll());
    QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == exitCode, qPrintable(output));
    QVERIFY2(output.contains(said), qPrintable(output));
    // The user sees that it waits, and for how long at most, before any wait.
    QVERIFY2(output.contains(QStringLiteral("waits for it (%1 s at most)").arg(waitLimit)), qPrintable(output));

    QFile callLog(state + QStringLiteral("/calls"));
    QVERIFY(callLog.open(QIODevice::ReadOnly));
    const QStringList calls = QString::fromLocal8Bit(callLog.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int updateCalls = 0;
    int installCalls = 0;
    // Fits a call such as "-o DPkg::Lock::Timeout=7 update -qq" and captures 7 and "update". The
    // option has to come first and something has to follow the step.
    static const QRegularExpression timeout(QStringLiteral("^-o DPkg::Lock::Timeout=(\\d+) (update|install) "));
    for (const QString& call : calls) {
        // Every call lets apt-get wait for dpkg's locks, never beyond the limit.
        const QRegularExpressionMatch m = timeout.match(call);
        QVERIFY2(m.hasMatch(), qPrintable(call));
        QVERIFY2(m.captured(1).toInt() <= waitLimit, qPrintable(call));
        (m.captured(2) == QLatin1String("update") ? updateCalls : installCalls)++;
    }
    // How many retries fit into the limit varies with the machine; two updates are enough to show
    // that the script tried again.
    if (updates >= 0)
        QCOMPARE(updateCalls, updates);
    else
        QVERIFY2(updateCalls >= 2, qPrintable(calls.join(QLatin1Char('\n'))));
    QCOMPARE(installCalls, installs);
    // Only rows that end with a successful install have one as their last call; elsewhere the last
    // call is an update.
    if (exitCode == 0 && installs > 0)
        QVERIFY2(calls.last().contains(QStringLiteral(" install -y -qq --no-install-recommends g++ cmake ")),
                 qPrintable(calls.last()));
    // Picks out the row that never gets the lock. For its limit of 7 the script must run for at
    // least 6000 ms, one second of slack, and for less than 120000 ms.
    if (lockFailures == 1000) {
        // The limit is kept: no failure at once, no wait without end.
        QVERIFY2(elapsed >= (waitLimit - 1) * 1000 && elapsed < 120000, qPrintable(QString::number(elapsed)));
    }
}

// The guiless variant creates no GUI application, so this test runs without a display.
QTEST_GUILESS_MAIN(TstInstallDeps)
#include "tst_installdeps.moc"
