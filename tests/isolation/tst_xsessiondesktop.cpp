// A test's desktop (support/xsession.sh) is whole before the test starts: its
// window manager manages new windows and the panel's edge is kept out of the
// work area, on every window manager the fixtures offer. A panel the window
// manager lost is started again; a desktop that never becomes whole ends the
// session with a message, and the command is never run.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Stands in for the test program: prints the work area, whether the panel
// is managed, and whether a window it opens gets managed.
const char* const probe = R"(
: >"$1"
panel=$(xwininfo -root -tree | awk -v class="$2" 'index($0, class) { print $1; exit }')
xprop -id "$panel" WM_STATE 2>/dev/null | grep -q 'window state: Normal' && echo "panel managed"
xprop -root _NET_WORKAREA | sed -n 's/^_NET_WORKAREA(CARDINAL) = \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\).*/workarea \1 \2 \3 \4/p'
xmessage -name qvprobe probe &
shown=$!
for _ in $(seq 1 600); do
  window=$(xwininfo -root -tree | awk '/\("qvprobe" "Xmessage"\)/ { print $1; exit }')
  if [ -n "$window" ] && xprop -id "$window" WM_STATE 2>/dev/null | grep -q 'window state: Normal'; then
    echo "window managed"
    break
  fi
  sleep 0.05
done
kill "$shown"
wait "$shown" 2>/dev/null
exit 0
)";

// Stands in for trayer. The panels it starts (the first one, or all with
// "always") reserve no edge, and once the window manager has taken one it is
// withdrawn behind its back: the window manager no longer manages it, as
// when it missed a panel started while it came up.
const char* const lostPanel = R"(#!/usr/bin/env bash
count=$(($(cat "$QV_TRAYER_COUNT" 2>/dev/null || echo 0) + 1))
echo "$count" >"$QV_TRAYER_COUNT"
[ "$QV_TRAYER_LOST" = first ] && [ "$count" -gt 1 ] && exec "$QV_REAL_TRAYER" "$@"
args=()
for arg; do
  [ "${args[-1]:-}" = --SetPartialStrut ] && arg=false
  args+=("$arg")
done
"$QV_REAL_TRAYER" "${args[@]}" &
panel_pid=$!
trap 'kill $panel_pid; wait $panel_pid; exit 0' TERM
for _ in $(seq 1 600); do
  window=$(xwininfo -root -tree | awk '/\("panel" "trayer"\)/ { print $1; exit }')
  if [ -n "$window" ] && xprop -id "$window" WM_STATE 2>/dev/null | grep -q 'window state: Normal'; then
    xdotool windowunmap "$window"
    break
  fi
  sleep 0.05
done
wait $panel_pid
)";

// Stands in for the window manager: its first start ends at once, as xfwm4
// does when its settings service does not answer in time; later starts run
// the real one.
const char* const endingWindowManager = R"(#!/usr/bin/env bash
count=$(($(cat "$QV_WM_COUNT" 2>/dev/null || echo 0) + 1))
echo "$count" >"$QV_WM_COUNT"
[ "$count" -gt 1 ] && exec "$QV_REAL_WM" "$@"
sleep 1
echo "gave up at its first start" >&2
exit 1
)";

struct Session {
    int exitCode = -1;
    QByteArray output;
    bool commandRan = false;
    int panelsStarted = 0;
};

// One session through the fixtures, as CTest runs an x11 test.
bool writeScript(const QString& path, const char* text)
{
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write(text);
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

Session runSession(const QString& windowManager, const QString& edge, const QString& lost, int waitSeconds,
                   bool windowManagerEndsFirst = false)
{
    Session session;
    QTemporaryDir dir;
    if (!dir.isValid())
        return session;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_X_WM"), windowManager);
    env.insert(QStringLiteral("QV_X_PANEL_EDGE"), edge);
    if (waitSeconds > 0)
        env.insert(QStringLiteral("QV_X_DESKTOP_WAIT"), QString::number(waitSeconds));
    const QString count = dir.filePath(QStringLiteral("panels"));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    if (!lost.isEmpty()) {
        if (!writeScript(bin + QStringLiteral("/trayer"), lostPanel))
            return session;
        env.insert(QStringLiteral("QV_REAL_TRAYER"), QStandardPaths::findExecutable(QStringLiteral("trayer")));
        env.insert(QStringLiteral("QV_TRAYER_LOST"), lost);
        env.insert(QStringLiteral("QV_TRAYER_COUNT"), count);
    }
    if (windowManagerEndsFirst) {
        if (!writeScript(bin + QLatin1Char('/') + windowManager, endingWindowManager))
            return session;
        env.insert(QStringLiteral("QV_REAL_WM"), QStandardPaths::findExecutable(windowManager));
        env.insert(QStringLiteral("QV_WM_COUNT"), dir.filePath(QStringLiteral("starts")));
    }
    const QString ran = dir.filePath(QStringLiteral("ran"));
    const QString panelClass = windowManager == QLatin1String("icewm") ? QStringLiteral("(\"icewm\" \"TaskBar\")")
                                                                       : QStringLiteral("(\"panel\" \"trayer\")");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"),
                  { qEnvironmentVariable("QV_SOURCE_DIR") + QStringLiteral("/tests/support/xsession.sh"),
                    QStringLiteral("bash"), QStringLiteral("-c"), QString::fromLatin1(probe), QStringLiteral("probe"),
                    ran, panelClass });
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished(10000);
    }
    session.output = process.readAll();
    if (process.exitStatus() == QProcess::NormalExit)
        session.exitCode = process.exitCode();
    session.commandRan = QFile::exists(ran);
    QFile counted(count);
    if (counted.open(QIODevice::ReadOnly))
        session.panelsStarted = counted.readAll().trimmed().toInt();
    return session;
}

} // namespace

class TestXSessionDesktop : public QObject {
    Q_OBJECT
private slots:
    void theDesktopIsWholeBeforeTheCommand_data()
    {
        QTest::addColumn<QString>("windowManager");
        QTest::addColumn<QString>("edge"); // the panel's edge
        QTest::addColumn<bool>("lostFirstPanel");
        QTest::newRow("openbox, panel at the bottom") << "openbox" << "bottom" << false;
        QTest::newRow("openbox, panel at the top") << "openbox" << "top" << false;
        QTest::newRow("icewm") << "icewm" << "bottom" << false;
        QTest::newRow("xfwm4, panel at the top") << "xfwm4" << "top" << false;
        QTest::newRow("openbox lost the first panel") << "openbox" << "top" << true;
        QTest::newRow("xfwm4 lost the first panel") << "xfwm4" << "bottom" << true;
    }

    void theDesktopIsWholeBeforeTheCommand()
    {
        QFETCH(QString, windowManager);
        QFETCH(QString, edge);
        QFETCH(bool, lostFirstPanel);
        const Session session = runSession(windowManager, edge, lostFirstPanel ? QStringLiteral("first") : QString(), 0);
        const char* said = session.output.constData();
        QVERIFY2(session.exitCode == 0, said);
        QVERIFY2(session.output.contains("panel managed\n"), said);
        QVERIFY2(session.output.contains("window managed\n"), said);
        const QRegularExpressionMatch area
            = QRegularExpression(QStringLiteral("workarea (\\d+) (\\d+) (\\d+) (\\d+)")).match(QString::fromLatin1(session.output));
        QVERIFY2(area.hasMatch(), said);
        const int y = area.captured(2).toInt();
        const int height = area.captured(4).toInt();
        if (edge == QLatin1String("top"))
            QVERIFY2(y >= 20 && y + height == 800, said);
        else
            QVERIFY2(y == 0 && height <= 780, said);
        if (lostFirstPanel)
            QVERIFY2(session.panelsStarted >= 2, said);
    }

    // A window manager that ends while the desktop comes up is started
    // again, and the desktop is whole before the command.
    void aWindowManagerThatEndsIsStartedAgain()
    {
        const Session session
            = runSession(QStringLiteral("openbox"), QStringLiteral("bottom"), QString(), 0, true);
        const char* said = session.output.constData();
        QVERIFY2(session.exitCode == 0, said);
        QVERIFY2(session.commandRan, said);
        QVERIFY2(session.output.contains("panel managed\n"), said);
        QVERIFY2(session.output.contains("window managed\n"), said);
    }

    // A panel that never reserves its edge: the session ends within its
    // limit, says what was missing, and the command never runs.
    void aDesktopNeverWholeEndsTheSession()
    {
        const Session session = runSession(QStringLiteral("openbox"), QStringLiteral("top"), QStringLiteral("always"), 8);
        const char* said = session.output.constData();
        QCOMPARE(session.exitCode, 1);
        QVERIFY2(!session.commandRan, said);
        QVERIFY2(session.output.contains("xsession.sh: the desktop was not whole after"), said);
        QVERIFY2(session.output.contains("trayer's panel"), said);
        QVERIFY2(!session.output.contains("left programs"), said);
    }
};

QTEST_GUILESS_MAIN(TestXSessionDesktop)
#include "tst_xsessiondesktop.moc"
