// What the main window's status area shows for each account status, upload
// activity and pause, and which account status a top problem puts it in:
// plain decisions, checked without a window.

#include "corvane/client/warningsystem.h"
#include "services-manager/mainstatusrules.h"

#include <QTest>

using namespace selkor;

// The tables below store this enum in typed columns, and QTest::addColumn and QFETCH find a
// column's type through its meta-type.
Q_DECLARE_METATYPE(accnt_status_t)

class tst_selkor_statusview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusArea_data();
    void statusArea();
    void topProblem_data();
    void topProblem();
};

// Each row feeds one call of mainStatusView. The outcome is written as a single string, so one
// comparison covers all six fields and a failure prints the whole state side by side. Values must
// follow the order and types of the columns.
void tst_selkor_statusview::statusArea_data()
{
    QTest::addColumn<accnt_status_t>("account");
    QTest::addColumn<bool>("uploading");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("warnings");
    // picture, spinner (S stopped, R running, P paused), action mode, icon, text, button text
    QTest::addColumn<QString>("expected");

    // The blank after the last bar belongs to the expected string: with an empty button text the
    // separator still stands there.
    QTest::newRow("all current") << ACCNT_STATUS_CURRENT << false << false << 0
                                 << "0 S 0 none | All services current | ";
    // A pause alone changes nothing; it shows only while uploads run.
    QTest::newRow("current, paused but idle")
        << ACCNT_STATUS_CURRENT << false << true << 0 << "0 S 0 none | All services current | ";
    QTest::newRow("working") << ACCNT_STATUS_CURRENT << true << false << 0 << "1 R 1 pause | Working... | Pause";
    QTest::newRow("paused") << ACCNT_STATUS_CURRENT << true << true << 0 << "1 P 1 resume | Paused... | Resume";
    // Uploads running outrank a problem.
    QTest::newRow("working with a warning")
        << ACCNT_STATUS_WARNING << true << false << 3 << "1 R 1 pause | Working... | Pause";
    QTest::newRow("paused with an error")
        << ACCNT_STATUS_ERROR << true << true << 0 << "1 P 1 resume | Paused... | Resume";
    QTest::newRow("warnings counted") << ACCNT_STATUS_WARNING << false << false << 3
                                      << "2 S 2 warning | 3 Problem(s) Detected | View warning";
    // The problem state names one problem even when the log holds no warning.
    QTest::newRow("warning without a record")
        << ACCNT_STATUS_WARNING << false << false << 0 << "2 S 2 warning | 1 Problem(s) Detected | View warning";
    // Five warnings are passed in, yet the text carries no number: the count matters only in the
    // warning state.
    QTest::newRow("not current") << ACCNT_STATUS_ERROR << false << false << 5
                                 << "3 S 3 fix | Services not up to date | View errors";
}

void tst_selkor_statusview::statusArea()
{
    QFETCH(accnt_status_t, account);
    QFETCH(bool, uploading);
    QFETCH(bool, paused);
    QFETCH(int, warnings);
    QFETCH(QString, expected);

    const MainStatusView v = mainStatusView(account, uploading, paused, warnings);
    // Any value other than Running or Paused reads as S.
    const char* spinner = v.spinner == StatusSpinner::Running ? "R" : v.spinner == StatusSpinner::Paused ? "P" : "S";
    // Indexed by the icon's numeric value, so the names must keep the order of the enumerators,
    // and a new icon needs its name here.
    const char* icons[] = { "none", "pause", "resume", "warning", "fix" };
    // For a warning account, idle, with 3 warnings this gives "2 S 2 warning | 3 Problem(s)
    // Detected | View warning". The two texts go in with one call, which fills both places in a
    // single pass, so a percent sign and digit inside the first text would not be replaced by the
    // second.
    const QString got = QStringLiteral("%1 %2 %3 %4 | %5 | %6")
                            .arg(int(v.picture))
                            .arg(QLatin1String(spinner))
                            .arg(int(v.action))
                            .arg(QLatin1String(icons[int(v.icon)]))
                            .arg(v.text, v.actionText);
    QCOMPARE(got, expected);
    // Every action has its tool tip; no action, no texts.
    QCOMPARE(v.actionToolTip.isEmpty(), v.action == STATUS_ACTION_NONE);
}

// Kinds are plain ints so that numbers can be tested without an enumerator; the named ones are
// cast to fit the column.
void tst_selkor_statusview::topProblem_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<accnt_status_t>("expected");
    using W = corvane::WarningSystem;
    QTest::newRow("none") << int(W::PROBLEM_NONE) << ACCNT_STATUS_CURRENT;
    // A kind other than "none" can still leave the account current.
    QTest::newRow("2") << 2 << ACCNT_STATUS_CURRENT;
    QTest::newRow("connection interrupted") << int(W::PROBLEM_CONNECTION_INTERRUPTED) << ACCNT_STATUS_WARNING;
    QTest::newRow("4") << 4 << ACCNT_STATUS_WARNING;
    QTest::newRow("invalid login") << int(W::PROBLEM_INVALID_LOGIN) << ACCNT_STATUS_ERROR;
    QTest::newRow("validation timeout") << int(W::PROBLEM_VALIDATION_TIMEOUT) << ACCNT_STATUS_ERROR;
    // A high number is taken as an error, so an unfamiliar problem is not shown as all being well.
    QTest::newRow("a later kind") << 9 << ACCNT_STATUS_ERROR;
}

void tst_selkor_statusview::topProblem()
{
    QFETCH(int, kind);
    QFETCH(accnt_status_t, expected);
    QCOMPARE(accountStatusForProblem(kind), expected);
}

QTEST_GUILESS_MAIN(tst_selkor_statusview)
#include "tst_selkor_statusview.moc"
