// The first-run pages against a daemon played by this test (receiver 2) and a
// tray played by a listener process (receiver 6).
#include "services-manager/firstrun/desktopautostart.h"
#include "services-manager/firstrun/dialogcreateaccount.h"
#include "services-manager/firstrun/dialogeula.h"
#include "services-manager/firstrun/dialogquovraaccount.h"
#include "services-manager/firstrun/dialogwelcome.h"
#include "services-manager/firstrun/firstrunexit.h"
#include "services-manager/firstrun/firstrunwindows.h"

#include "corvane/settings/registry.h"
#include "fakedaemon.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

namespace Protocol = Draxle::Protocol;

namespace {

// What is on a first-run page before Tab goes round it.
enum PageState { Empty, Filled, LostPassword, Refused };

// Keys as the user types them: to whatever holds the keyboard, else the window.
void typeIntoFocus(QWidget* window, const QString& text)
{
    // Key events need a widget to go to, and focusWidget() is null when nothing has the focus.
    // Falling back to the window lets the caller's text comparison fail instead of sending keys to
    // a null widget.
    QWidget* target = QApplication::focusWidget();
    QTest::keyClicks(target ? target : window, text);
}

// A first run again: no account set up yet.
void clearRunonce()
{
    // Written straight into the settings file, since set_runonce() takes no value and only marks
    // the run as done. The QSettings destructor flushes the change before this function returns.
    QSettings file(corvane::registry::settingsFilePath(), QSettings::IniFormat);
    file.setValue(corvane::registry::keyName(corvane::registry::KEY_RUNONCE), QStringLiteral("0"));
}

} // namespace

// Drives the first-run dialogs from outside. Requests from the pages reach the FakeDaemon, which
// records them and replies only where a test has scripted an answer; messages to the tray are
// printed by the listener process and collected from its output. Tests then compare the page, the
// stored settings, the recorded requests and the tray lines. The daemon, the tray process and the
// settings are shared by all tests, so each test must first set the stored state it relies on, and
// the slot order matters for the last one.
class TestFirstRunPages : public QObject {
    Q_OBJECT
private:
    // Lives for the whole run. Scripts and recorded requests are cleared by init(), so counts in a
    // test start from zero.
    FakeDaemon daemon;
    QProcess tray;
    // Lines gathered since init(). trayMessages() only appends, so an index into the list stays
    // valid through a test.
    QList<QByteArray> trayLines;

    // Collects what the listener has printed and returns everything seen in this test, not just
    // the new lines. That makes it usable as a polled condition: a message read by one call is
    // still there for the next.
    QList<QByteArray> trayMessages()
    {
        // Waits at most 50 ms for output, so a call with nothing to read costs that time and
        // returns the earlier lines.
        tray.waitForReadyRead(50);
        while (tray.canReadLine()) {
            const QByteArray line = tray.readLine().trimmed();
            // Only message lines are kept, without their prefix: "MSG 161 00" would be stored as
            // "161 00".
            if (line.startsWith("MSG "))
                trayLines << line.mid(4);
        }
        return trayLines;
    }

    // Scripts the answer to the licence page request. A status of 0 with an empty page plays a
    // download that never reached a server.
    void answerPage(int status, const QByteArray& page)
    {
        // Status and page are captured by value because the script runs when the request comes in,
        // after this function has returned.
        daemon.script(corvane::MESSAGE_TYPE_HTTP_URL, [this, status, page](const FakeDaemon::Request& r) {
            Protocol::HttpUrlResponse answer;
            answer.httpResponseCode = status;
            answer.responseText = page;
            daemon.answer(r, corvane::MESSAGE_TYPE_HTTP_URL_RESPONSE, answer);
        });
    }

private slots:
    void initTestCase()
    {
        // A failing check in initTestCase() makes Qt Test skip all test slots, so no page is ever
        // tested without its daemon or tray.
        QVERIFY(daemon.listen());
        // QV_TEST_BIN_DIR must name the directory that holds the built listener; the argument
        // makes it receiver 6.
        tray.setProgram(QString::fromLocal8Bit(qgetenv("QV_TEST_BIN_DIR")) + QStringLiteral("/qv_test_listener"));
        tray.setArguments({ QStringLiteral("6") });
        tray.start();
        // The limit covers the whole wait for READY. Without that wait, messages sent by the first
        // test could be lost before the listener is receiving.
        QDeadlineTimer deadline(15000);
        bool ready = false;
        while (!ready && !deadline.hasExpired()) {
            tray.waitForReadyRead(200);
            while (tray.canReadLine())
                ready = ready || tray.readLine().trimmed() == "READY";
        }
        QVERIFY(ready);
    }
    void cleanupTestCase()
    {
        // The process is asked to end and then waited for, so that it is gone before the QProcess
        // member is destroyed.
        tray.terminate();
        tray.waitForFinished(5000);
    }
    void init()
    {
        // Scripts go first, so a leftover request from the previous test is no longer answered in
        // the old way.
        daemon.clearScripts();
        daemon.requests.clear();
        FakeDaemon::settle(100);
        // Called only to drain the listener's output. Clearing the list without it would let late
        // lines of the previous test turn up as this test's first message.
        trayMessages();
        trayLines.clear();
    }

    void eulaAcceptedOnFirstRun()
    {
        corvane::registry settings;
        // No accepted digest is stored, which is the state before the licence was ever agreed to.
        settings.set_eula(QString());
        // The escapes are the UTF-8 bytes of an accented e and a euro sign. The digest is taken
        // over the raw bytes, so a page that was decoded and encoded differently on the way would
        // give another value.
        const QByteArray page = QByteArrayLiteral("<html><body>Terms \xc3\xa9\xe2\x82\xac</body></html>");
        answerPage(200, page);
        DialogEULA eula;
        QVERIFY(eula.needsAcceptance());
        // The dialog asks for its page on construction; showDialog() has not been called yet.
        QVERIFY(daemon.waitFor(corvane::MESSAGE_TYPE_HTTP_URL, 1, 10000));
        Protocol::HttpUrl asked;
        QVERIFY(daemon.requestsOf(corvane::MESSAGE_TYPE_HTTP_URL).first().decode(asked));
        QVERIFY(asked.url.startsWith("https://"));
        QVERIFY(asked.url.endsWith("/software/tandro/eula_en.html"));
        // The answer arrives through the event loop, which the QTRY macro keeps running while it
        // polls.
        QTRY_VERIFY_WITH_TIMEOUT(eula.textView()->toPlainText().contains(QStringLiteral("Terms")), 10000);
        QVERIFY(eula.buttons()->button(QDialogButtonBox::Yes)->isEnabled());

        // showDialog() blocks until the user decides, so the click has to be queued beforehand.
        // With the dialog as context, the timer is dropped if the dialog goes away first.
        QTimer::singleShot(200, &eula, [&eula] { eula.buttons()->button(QDialogButtonBox::Yes)->click(); });
        QVERIFY(eula.showDialog());
        // Acceptance is stored as the SHA-1 of the page in hex, not as a flag. That is how a later
        // start can notice changed terms.
        QCOMPARE(settings.get_eula(),
                 QString::fromLatin1(QCryptographicHash::hash(page, QCryptographicHash::Sha1).toHex()));
        QTRY_VERIFY_WITH_TIMEOUT(
            trayMessages().contains(QByteArray("161 ") + QByteArray() + "") || !trayMessages().isEmpty(), 5000);
        QVERIFY(trayMessages().first().startsWith("161 "));
        QVERIFY(trayMessages().first().endsWith(" 00")); // bool false
    }

    void eulaSamePageLaterStart()
    {
        corvane::registry settings;
        const QByteArray page = QByteArrayLiteral("<p>Same terms</p>");
        // The stored digest matches the page the daemon is about to deliver, so the user has
        // nothing to decide.
        settings.set_eula(DialogEULA::pageDigest(page));
        answerPage(200, page);
        DialogEULA eula;
        // Checked twice: here before the page has been compared, and again below once it has
        // arrived.
        QVERIFY(!eula.needsAcceptance());
        QTRY_VERIFY_WITH_TIMEOUT(eula.textView()->toPlainText().contains(QStringLiteral("Same terms")), 10000);
        // The checks that follow expect nothing to happen, so a dialog or tray message sent by
        // mistake needs time to show up first.
        FakeDaemon::settle(300);
        QVERIFY(!eula.needsAcceptance());
        QVERIFY(!eula.isVisible());
        QVERIFY(trayMessages().isEmpty());
        QCOMPARE(settings.get_eula(), DialogEULA::pageDigest(page));
    }

    // Terms that changed since the last acceptance bring the dialog up by itself, without
    // showDialog(). The new digest replaces the old one only when the user accepts.
    void eulaChangedIsAskedAtOnce()
    {
        corvane::registry settings;
        settings.set_eula(DialogEULA::pageDigest("<p>Old terms</p>"));
        answerPage(200, QByteArrayLiteral("<p>New terms</p>"));
        bool shown = false;
        QTimer watcher;
        // The dialog appears at a moment the test does not control, and may then run an event loop
        // of its own. A repeating timer still fires there and can press the button.
        connect(&watcher, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<DialogEULA*>(w);
                if (d && d->isVisible()) {
                    shown = true;
                    d->buttons()->button(QDialogButtonBox::Yes)->click();
                }
            }
        });
        // Started before the dialog exists, so its appearance cannot be missed.
        watcher.start(50);
        DialogEULA eula;
        QTRY_VERIFY_WITH_TIMEOUT(shown, 10000);
        QCOMPARE(settings.get_eula(), DialogEULA::pageDigest("<p>New terms</p>"));
        // Exactly two messages are expected, and their order counts: hold back first, give back
        // second. A missing second one would leave the tray blocked after acceptance.
        QTRY_COMPARE_WITH_TIMEOUT(trayMessages().size(), 2, 5000);
        QVERIFY(trayMessages().at(0).endsWith(" 01")); // drop zone and menu held back
        QVERIFY(trayMessages().at(1).endsWith(" 00")); // and given back on acceptance
    }

    void eulaWithoutConnection()
    {
        corvane::registry().set_eula(QString());
        answerPage(0, QByteArray());
        DialogEULA eula;
        QTest::qWait(300);
        // A failed download is not reported at once: after 300 ms the page still asks for
        // patience, and only later does the header give the connection as the reason.
        QVERIFY(eula.textView()->toPlainText().contains(QStringLiteral("Please wait...")));
        QTRY_VERIFY_WITH_TIMEOUT(eula.header()->text().contains(QStringLiteral("cannot detect your internet")), 15000);
        // With no terms to refuse, the No button merely closes the dialog and is labelled so.
        QCOMPARE(eula.buttons()->button(QDialogButtonBox::No)->text(), QStringLiteral("Close"));
    }

    // Three ways out of a read-only licence. They take different paths through the dialog, and
    // none of them may count as an answer.
    void readOnlyLicenceNeverAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Ok") << QStringLiteral("ok");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("close button") << QStringLiteral("close");
    }
    void readOnlyLicenceNeverAnswers()
    {
        QFETCH(QString, how);
        corvane::registry settings;
        // The stored digest differs from the page on purpose. In accept mode this would ask the
        // user, so the test shows that read-only mode overrides it.
        const QString accepted = DialogEULA::pageDigest("<p>Old terms</p>");
        settings.set_eula(accepted);
        answerPage(200, QByteArrayLiteral("<p>Changed terms</p>"));
        // As the about box and the main window's link open it.
        DialogEULA eula;
        // Both settings are made before exec(), so the page is shown in read-only mode from the
        // start.
        eula.setAcceptMode(false);
        eula.setOkButtonOnly();
        // Runs inside exec(). A failing QTRY check returns only from the lambda, not from the test
        // slot.
        QTimer::singleShot(0, &eula, [&] {
            QTRY_VERIFY_WITH_TIMEOUT(eula.textView()->toPlainText().contains(QStringLiteral("Changed terms")), 10000);
            // The single button left is still the one with the Yes role, even though it only
            // confirms reading here.
            if (how == QLatin1String("ok"))
                eula.buttons()->button(QDialogButtonBox::Yes)->click();
            else if (how == QLatin1String("escape"))
                QTest::keyClick(&eula, Qt::Key_Escape);
            else
                eula.close();
        });
        eula.exec();
        FakeDaemon::settle(300);
        // Neither accepted nor refused: the stored digest is unchanged, the tray hears nothing and
        // no shutdown is requested.
        QCOMPARE(settings.get_eula(), accepted);
        QVERIFY(trayMessages().isEmpty());
        QVERIFY(daemon.requestsOf(corvane::MESSAGE_TYPE_SHUTDOWN_DRAXLE).isEmpty());
    }

    void welcomePageWritesEntryOnlyOnCompletion()
    {
        corvane::registry settings;
        clearRunonce();
        settings.set_location(QStringLiteral("/opt/quovra"));
        // Removes an entry left by an earlier run, as the check before completion relies on its
        // absence.
        DesktopAutostart::remove(DesktopAutostart::desktop_environment());
        const QString entry = DesktopAutostart::entryPath(DesktopAutostart::desktop_environment());
        DialogWelcome page;
        // The ticked box and the stored setting are only the default at this point; the file
        // follows when the page is finished.
        QVERIFY(page.autoStartBox()->isChecked());
        QCOMPARE(settings.get_launch_on_bootup(), true);
        QVERIFY(!QFile::exists(entry)); // nothing written before the user finished
        // Plays the finished sign-in. It comes before the button is pressed because the welcome
        // page is reached only with an account set up.
        settings.set_runonce();
        QSignalSpy closed(&page, &DialogWelcome::closeApp);
        page.skipButton()->click();
        QCOMPARE(closed.size(), 1);
        QVERIFY(QFile::exists(entry));
        // Unticking later removes it again.
        page.autoStartBox()->setChecked(false);
        // Once the first run is over, the box acts at once, with no button needed to confirm.
        QVERIFY(!QFile::exists(entry));
    }

    // A failure of 0 is a successful log-in; the other row stands for refused credentials.
    void logIn_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("valid");
        QTest::newRow("right") << 0 << true;
        QTest::newRow("wrong") << 105 << false;
    }
    void logIn()
    {
        QFETCH(int, failure);
        QFETCH(bool, valid);
        corvane::registry settings;
        clearRunonce();
        // The script outlives this statement, so the row's code is captured by value.
        daemon.script(corvane::MESSAGE_TYPE_RELOGIN, [this, failure](const FakeDaemon::Request& r) {
            daemon.answer(r, corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, Protocol::ReloginResponse { failure });
        });
        DialogQuovraAccount window;
        QSignalSpy done(&window, &DialogQuovraAccount::doneSuccessfulLogIn);
        window.showLogInDialog();
        QTest::keyClicks(window.emailField(), QStringLiteral("new.user@example.com"));
        // Checks the typed address directly instead of relying on the field losing the focus.
        window.verifyValidEmail();
        QTest::keyClicks(window.passwordField(), QStringLiteral("secret12"));
        QVERIFY(window.logInButton()->isEnabled());
        // click() returns only after the daemon's answer has been dealt with, which is why the
        // results can be compared without polling.
        window.logInButton()->click();
        if (valid) {
            QCOMPARE(done.size(), 1);
            QCOMPARE(window.pages()->currentIndex(), 2);
            // The address and password are stored only on success, together with the mark that the
            // first run is done and the default folder.
            QCOMPARE(settings.get_email(), QStringLiteral("new.user@example.com"));
            QCOMPARE(settings.get_password(), QStringLiteral("secret12"));
            QVERIFY(settings.get_runonce());
            QCOMPARE(settings.get_default_folder_path(), QStringLiteral("My Files/Quovra Tandro"));
        } else {
            QCOMPARE(done.size(), 0);
            // After a refusal the user stays on the log-in page and can try again: the password is
            // emptied, the address stays editable, and the first run still counts as open.
            QCOMPARE(window.pages()->currentIndex(), 0);
            QCOMPARE(window.errorLine()->text(), QStringLiteral(" Invalid Login. Please try again. "));
            QVERIFY(window.passwordField()->text().isEmpty());
            QVERIFY(window.emailField()->isEnabled());
            QVERIFY(!settings.get_runonce());
        }
    }

    void logInByKeyboardFromTheFirstKey()
    {
        clearRunonce();
        daemon.script(corvane::MESSAGE_TYPE_RELOGIN, [this](const FakeDaemon::Request& r) {
            daemon.answer(r, corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, Protocol::ReloginResponse { 0 });
        });
        // Shown the way the start-up shows it after the licence.
        FirstRunWindows firstRun(nullptr);
        // The window belongs to firstRun and is shown through it, so the focus handling of the
        // real start-up is tested and not just that of a bare dialog.
        DialogQuovraAccount* window = firstRun.logInWindow();
        firstRun.showLogInPage();
        // Focus is meaningful only in an active window, so each focus check is preceded by a wait
        // for activation.
        QVERIFY(QTest::qWaitForWindowActive(window, 10000));
        QCOMPARE(QApplication::focusWidget(), window->emailField());

        // Activated again after another window had the focus, with the focus
        // left on the window itself.
        window->setFocus();
        // A second window takes the activation away and gives it back. Restoring the old focus
        // would leave it on the window itself, where typed letters go nowhere, so the page has to
        // move it to the e-mail field.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other, 10000));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window, 10000));
        QCOMPARE(QApplication::focusWidget(), window->emailField());

        // Both helpers look up the focus at every call, so the keys follow it as they do for a
        // user.
        auto typeHere = [](const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); };
        auto press = [](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            QTest::keyClick(QApplication::focusWidget(), key, mods);
        };
        typeHere(QStringLiteral("new.user@example.com"));
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window->passwordField());
        typeHere(QStringLiteral("secret12"));
        press(Qt::Key_Tab);
        // The log-in button is a Tab stop by now because both fields are filled.
        QCOMPARE(QApplication::focusWidget(), window->logInButton());
        // Shift+Tab reaches Qt widgets as Key_Backtab with the Shift modifier, not as Key_Tab.
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), window->passwordField());
        press(Qt::Key_Return);
        QCOMPARE(window->pages()->currentIndex(), 2);
        QVERIFY(corvane::registry().get_runonce());
    }

    // After a refusal the keyboard is where the user types on: the emptied
    // password field, or the field that failed the page's own checks. Typing the
    // right entry there and Return signs in; nothing is clicked.
    void logInAgainWhereTheFocusIs_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("emailFailed");
        // Two different lines: the first when the daemon refuses the pair, the second when the
        // page's own checks stop it before anything is sent.
        const QString refused = QStringLiteral(" Invalid Login. Please try again. ");
        const QString correct = QStringLiteral(" Invalid Login. Correct the errors below: ");
        QTest::newRow("wrong password") << QStringLiteral("new.user@example.com") << QStringLiteral("wrong123")
                                        << refused << false;
        QTest::newRow("password too short")
            << QStringLiteral("new.user@example.com") << QStringLiteral("abc") << correct << false;
        // No dot follows the at sign, so the address fails the form check and the focus belongs in
        // the e-mail field although the password is acceptable.
        QTest::newRow("malformed e-mail") << QStringLiteral("new.user@example") << QStringLiteral("secret12")
                                          << correct << true;
    }
    void logInAgainWhereTheFocusIs()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, error);
        QFETCH(bool, emailFailed);
        clearRunonce();
        daemon.script(corvane::MESSAGE_TYPE_RELOGIN, [this](const FakeDaemon::Request& r) {
            Protocol::Relogin asked;
            // Only the exact pair is let in, and a request that cannot be decoded is refused as
            // well. Reaching the welcome page therefore proves that the corrected entry was sent.
            const bool right = r.decode(asked) && asked.email == QLatin1String("new.user@example.com")
                               && asked.password == QLatin1String("secret12");
            daemon.answer(r, corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, Protocol::ReloginResponse { right ? 0 : 105 });
        });
        FirstRunWindows firstRun(nullptr);
        DialogQuovraAccount* window = firstRun.logInWindow();
        firstRun.showLogInPage();
        QVERIFY(QTest::qWaitForWindowActive(window, 10000));
        auto typeHere = [](const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); };
        auto press = [](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            QTest::keyClick(QApplication::focusWidget(), key, mods);
        };
        typeHere(email);
        press(Qt::Key_Tab);
        typeHere(password);
        press(Qt::Key_Return);
        QCOMPARE(window->errorLine()->text(), error);
        // The password is emptied in all three rows, also when the address was at fault. The
        // second try always types it again.
        QVERIFY(window->passwordField()->text().isEmpty());
        QLineEdit* const failed = emailFailed ? window->emailField() : window->passwordField();
        QVERIFY(failed->isEnabled());
        QCOMPARE(QApplication::focusWidget(), failed);

        if (emailFailed) {
            // Selects the malformed address so that the next typing replaces it instead of adding
            // to it.
            press(Qt::Key_A, Qt::ControlModifier);
            typeHere(QStringLiteral("new.user@example.com"));
            press(Qt::Key_Tab);
        }
        typeHere(QStringLiteral("secret12"));
        QCOMPARE(window->passwordField()->text(), QStringLiteral("secret12"));
        press(Qt::Key_Return);
        QCOMPARE(window->pages()->currentIndex(), 2);
        QVERIFY(corvane::registry().get_runonce());
    }

    // Each page opens with the keyboard in its first field, so the first
    // letters typed land there, and Tab and Shift+Tab go only through the
    // fields and buttons the page shows, in their order, round and back, each
    // stop in view.
    void tabGoesThroughWhatThePageShows_data()
    {
        // The columns are the page index, what is on the page, the direction, and the object names
        // of the stops. The first name is where the page opens, and the last is the same one again
        // after a full round.
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QStringList>("stops");
        // The log-in button is missing from this list because it is no stop while the fields are
        // empty.
        const QStringList logIn { "lineEdit_email", "lineEdit_password", "pushButton_CreateNewAccount",
                                  "pushButton_Cancel" };
        const QStringList logInFilled { "lineEdit_email", "lineEdit_password", "pushButton_LogIn",
                                        "pushButton_CreateNewAccount", "pushButton_Cancel" };
        // The lost-password address appears as a field of its own, and has to be reachable between
        // the password and the buttons.
        const QStringList logInLink { "lineEdit_email", "lineEdit_password", "lineEdit_Url",
                                      "pushButton_CreateNewAccount", "pushButton_Cancel" };
        const QStringList fields { "lineEdit_first_name",      "lineEdit_last_name",    "lineEdit_email",
                                   "lineEdit_email_confirm",   "lineEdit_display_name", "lineEdit_password",
                                   "lineEdit_password_confirm" };
        const QStringList account = fields + QStringList { "pushButton_Cancel" };
        const QStringList accountFilled = fields + QStringList { "pushButton_createAccount", "pushButton_Cancel" };
        // Turns a page's order into the expected round. For fields A, B, C, Tab gives A, B, C, A,
        // while Shift+Tab keeps A, reverses the rest and gives A, C, B, A.
        auto round = [](const QStringList& order, bool forward) {
            QStringList stops = order;
            if (!forward)
                std::reverse(stops.begin() + 1, stops.end());
            return stops << order.first();
        };
        for (const bool forward : { true, false }) {
            const QString keys = forward ? QStringLiteral(", Tab") : QStringLiteral(", Shift+Tab");
            QTest::addRow("log-in%s", qPrintable(keys)) << 0 << int(Empty) << forward << round(logIn, forward);
            QTest::addRow("log-in filled%s", qPrintable(keys))
                << 0 << int(Filled) << forward << round(logInFilled, forward);
            QTest::addRow("log-in with the lost-password address%s", qPrintable(keys))
                << 0 << int(LostPassword) << forward << round(logInLink, forward);
            QTest::addRow("new account%s", qPrintable(keys)) << 1 << int(Empty) << forward << round(account, forward);
            QTest::addRow("new account filled%s", qPrintable(keys))
                << 1 << int(Filled) << forward << round(accountFilled, forward);
            // After a refusal the create button is disabled until something changes, so the
            // expected stops are those of the unfilled page.
            QTest::addRow("new account refused%s", qPrintable(keys))
                << 1 << int(Refused) << forward << round(account, forward);
        }
    }
    void tabGoesThroughWhatThePageShows()
    {
        QFETCH(int, page);
        QFETCH(int, state);
        QFETCH(bool, forward);
        QFETCH(QStringList, stops);
        clearRunonce();
        // Every registration is refused. Only the Refused rows send one; for the others the script
        // stays unused.
        daemon.script(corvane::MESSAGE_TYPE_CREATE_ACCOUNT, [this](const FakeDaemon::Request& r) {
            daemon.answer(r, corvane::MESSAGE_TYPE_CREATE_ACCOUNT_RESPONSE,
                          Protocol::FailureText { 120, QStringLiteral("Email already in use") });
        });
        FirstRunWindows firstRun(nullptr);
        DialogQuovraAccount* window = firstRun.logInWindow();
        firstRun.showLogInPage();
        QVERIFY(QTest::qWaitForWindowActive(window, 10000));
        if (page == 1) {
            // A real mouse click, so the account page gets its focus the way it does for a user
            // and not through a direct call.
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("pushButton_CreateNewAccount")),
                              Qt::LeftButton);
            QCOMPARE(window->pages()->currentIndex(), 1);
        }
        QTest::qWait(50);
        // Taken before any key is sent. The widget found here is the reference for the whole
        // round, so its name is checked against the table at once.
        QWidget* first = QApplication::focusWidget();
        QVERIFY(first);
        QCOMPARE(first->objectName(), stops.first());

        // Typed at once, the first letters land in the first field.
        const QString typed = page == 0 ? QStringLiteral("new.user@example.com") : QStringLiteral("Ada");
        typeIntoFocus(window, typed);
        QCOMPARE(qobject_cast<QLineEdit*>(first)->text(), typed);

        DialogCreateAccount* create = window->createAccountPage();
        // Refused needs a filled form as well, since the page only sends a registration that
        // passes its own checks.
        if (state == Filled || state == Refused) {
            if (page == 0) {
                window->verifyValidEmail();
                // Set without key events; only the address needs the extra check above for the
                // log-in button to appear.
                window->passwordField()->setText(QStringLiteral("secret12"));
            } else {
                for (const char* name : { "lineEdit_email", "lineEdit_email_confirm" })
                    QTest::keyClicks(create->field(name), QStringLiteral("fresh@example.com"));
                for (const char* name : { "lineEdit_password", "lineEdit_password_confirm" })
                    QTest::keyClicks(create->field(name), QStringLiteral("abCD12efGH"));
            }
        }
        if (state == LostPassword)
            window->showForgotPasswordLinkLabelClicked(QString());
        if (state == Refused) {
            create->createButton()->click();
            // Both conditions matter: the warning may be up while the form is still locked, and
            // locked fields cannot take the focus.
            QTRY_VERIFY_WITH_TIMEOUT(create->warningLine()->isVisible() && !create->isLocked(), 10000);
            // The warning holds the keyboard as it shows; Tab goes on to the first field.
            QCOMPARE(QApplication::focusWidget(), create->warningLine());
            QTest::keyClick(create->warningLine(), Qt::Key_Tab);
            QTest::qWait(20);
            QCOMPARE(QApplication::focusWidget(), first);
        }
        // Filling in the form or opening the link may have moved the focus, and the loop below
        // counts from the first stop.
        first->setFocus(Qt::OtherFocusReason);

        // Starts at 1 because stops[0] already has the focus. Each key press must move exactly one
        // stop on.
        for (int i = 1; i < stops.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                            forward ? Qt::NoModifier : Qt::ShiftModifier);
            QTest::qWait(20);
            QWidget* focused = QApplication::focusWidget();
            // Checked before the name is read, so a lost focus is reported with the key's number
            // instead of ending in a null access.
            QVERIFY2(focused, qPrintable(QStringLiteral("no focus after key %1").arg(i)));
            QCOMPARE(focused->objectName(), stops.at(i));
            QVERIFY(focused->isVisible());
            // visibleRegion() leaves out what parents clip. A field 30 pixels high with 10
            // scrolled away would give a box 20 high and fail, so the page must scroll each stop
            // fully into view.
            QVERIFY2(focused->visibleRegion().boundingRect() == focused->rect(),
                     qPrintable(stops.at(i) + QStringLiteral(" out of view")));
        }
    }

    // The log-in page shown again puts the keyboard in its first empty field.
    void logInPageShownAgainFocusesItsFirstEmptyField()
    {
        clearRunonce();
        FirstRunWindows firstRun(nullptr);
        DialogQuovraAccount* window = firstRun.logInWindow();
        firstRun.showLogInPage();
        QVERIFY(QTest::qWaitForWindowActive(window, 10000));

        // Cancel on the account page: back to the emptied log-in page.
        window->showNewAccountDialog_BT();
        QTest::qWait(20);
        QPushButton* cancel = window->createAccountPage()->findChild<QPushButton*>(QStringLiteral("pushButton_Cancel"));
        // Cancel is reached and pressed by keyboard, so no mouse click influences where the focus
        // goes next.
        cancel->setFocus(Qt::TabFocusReason);
        QTest::keyClick(cancel, Qt::Key_Space);
        QCOMPARE(window->pages()->currentIndex(), 0);
        QTest::qWait(20);
        // Leaving the account page empties the log-in page, which makes the e-mail field the first
        // empty one.
        QCOMPARE(QApplication::focusWidget(), window->emailField());
        typeIntoFocus(window, QStringLiteral("new.user@example.com"));
        QCOMPARE(window->emailField()->text(), QStringLiteral("new.user@example.com"));

        // Shown again with the address already typed: the password is next.
        window->showLogInDialog();
        QTest::qWait(20);
        QCOMPARE(QApplication::focusWidget(), window->passwordField());
        typeIntoFocus(window, QStringLiteral("secret12"));
        QCOMPARE(window->passwordField()->text(), QStringLiteral("secret12"));
    }

    void returnDuringACheckIsIgnored()
    {
        clearRunonce();
        // The daemon answers late, as a busy one does.
        daemon.script(corvane::MESSAGE_TYPE_RELOGIN, [this](const FakeDaemon::Request& r) {
            // The delay of 1500 ms keeps the check open long enough for the second Return at 400
            // ms and the look at the page at 800 ms. The request is copied into the inner lambda
            // because the answer is sent after the script has returned.
            QTimer::singleShot(1500, this, [this, r] {
                daemon.answer(r, corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, Protocol::ReloginResponse { 0 });
            });
        });
        DialogQuovraAccount window;
        window.showLogInDialog();
        window.emailField()->setText(QStringLiteral("new.user@example.com"));
        window.passwordField()->setText(QStringLiteral("secret12"));
        // What the user sees after the second Return, while the first check
        // still waits for the daemon: the form locked, no verdict yet.
        bool seen = false, locked = false, errorShown = true;
        QString errorText;
        QTimer::singleShot(400, &window, [&window] { QTest::keyClick(&window, Qt::Key_Return); });
        QTimer::singleShot(800, &window, [&] {
            seen = true;
            // Only a direct child of the log-in page counts, so a label of the same name deeper in
            // the page is not taken for its overlay.
            const auto* overlay = window.pages()->widget(0)->findChild<QLabel*>(
                QStringLiteral("label_firstrun_disabled"), Qt::FindDirectChildrenOnly);
            locked = !window.emailField()->isEnabled() && !window.passwordField()->isEnabled() && overlay
                     && overlay->isVisible();
            errorShown = window.errorLine()->isVisible();
            errorText = window.errorLine()->text();
        });
        // Blocks until the verdict is in. The two timers above fire in the event loop it runs
        // meanwhile.
        window.verifyLogin();
        QVERIFY(seen);
        QVERIFY(locked);
        QVERIFY2(!errorShown, qPrintable(errorText));
        QVERIFY(!errorText.contains(QStringLiteral("could not check")));
        QCOMPARE(window.pages()->currentIndex(), 2);
        // One request in spite of two Returns. The count is repeated after a pause, in case a
        // second request was merely delayed.
        QCOMPARE(daemon.requestsOf(corvane::MESSAGE_TYPE_RELOGIN).size(), 1);
        FakeDaemon::settle(300);
        QCOMPARE(daemon.requestsOf(corvane::MESSAGE_TYPE_RELOGIN).size(), 1);
    }

    void offlineIsToldSo()
    {
        clearRunonce();
        daemon.script(corvane::MESSAGE_TYPE_RELOGIN, [this](const FakeDaemon::Request& r) {
            // With a connection this answer would show the invalid log-in line; offline, the
            // connection message must win over it.
            daemon.answer(r, corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, Protocol::ReloginResponse { 105 });
        });
        DialogQuovraAccount window;
        window.showLogInDialog();
        window.set_network_connection_status(DialogQuovraAccount::NETWORK_STATUS_INTERRUPTED);
        QVERIFY(window.errorLine()->isVisible());
        QCOMPARE(window.errorLine()->text(), QStringLiteral("No internet connection detected!"));
        // A log-in attempt meanwhile cannot succeed: the password is not to blame.
        window.emailField()->setText(QStringLiteral("new.user@example.com"));
        window.passwordField()->setText(QStringLiteral("secret12"));
        window.verifyLogin();
        QCOMPARE(window.errorLine()->text(), QStringLiteral("No internet connection detected!"));
        // The return of the connection takes the message away without any action by the user.
        window.set_network_connection_status(DialogQuovraAccount::NETWORK_STATUS_CONNECTED);
        QVERIFY(!window.errorLine()->isVisible());
    }

    void closingTheWelcomePageFinishesTheFirstRun()
    {
        clearRunonce();
        const QString entry = DesktopAutostart::entryPath(DesktopAutostart::desktop_environment());
        // Clears the way for the check below: a file from an earlier test would pass for one
        // written on closing.
        DesktopAutostart::remove(DesktopAutostart::desktop_environment());
        DialogQuovraAccount window;
        window.show();
        // Being signed in is what makes closing the window count as finishing the first run, and
        // the ticked box then leads to the entry being written.
        corvane::registry().set_runonce(); // signed in
        window.showWelcomeDialog();
        QVERIFY(window.welcomePage()->autoStartBox()->isChecked());
        window.close(); // the title bar's close button
        QVERIFY(QFile::exists(entry));
        QCOMPARE(corvane::registry().get_launch_on_bootup(), true);
    }

    // Return on the focused button of a page presses it, as Space does, and the
    // welcome page shows with "Skip Tutorial" focused, so Return ends the first run.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("pageAfter"); // -1: the window closed
        QTest::newRow("log-in: Log In & Proceed") << 0 << "pushButton_LogIn" << 2;
        QTest::newRow("log-in: Create New Account") << 0 << "pushButton_CreateNewAccount" << 1;
        QTest::newRow("new account: Create Account") << 1 << "pushButton_createAccount" << 1;
        QTest::newRow("new account: Cancel") << 1 << "pushButton_Cancel" << 0;
        QTest::newRow("welcome: Skip Tutorial") << 2 << "okayButton" << -1;
    }
    void returnPressesTheFocusedButton()
    {
        QFETCH(int, page);
        QFETCH(QString, button);
        QFETCH(int, pageAfter);
        clearRunonce();
        daemon.script(corvane::MESSAGE_TYPE_RELOGIN, [this](const FakeDaemon::Request& r) {
            daemon.answer(r, corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, Protocol::ReloginResponse { 0 });
        });
        DialogQuovraAccount window;
        window.showLogInDialog();
        QVERIFY(QTest::qWaitForWindowActive(&window, 10000));
        if (page == 0) {
            // The log-in button can be pressed only after the address is checked and a password is
            // present, so the page is filled in first.
            QTest::keyClicks(window.emailField(), QStringLiteral("new.user@example.com"));
            window.verifyValidEmail();
            QTest::keyClicks(window.passwordField(), QStringLiteral("secret12"));
        } else if (page == 1) {
            window.showNewAccountDialog_BT();
            DialogCreateAccount* create = window.createAccountPage();
            QTest::keyClicks(create->field("lineEdit_email"), QStringLiteral("fresh@example.com"));
            QTest::keyClicks(create->field("lineEdit_email_confirm"), QStringLiteral("fresh@example.com"));
            QTest::keyClicks(create->field("lineEdit_password"), QStringLiteral("abCD12efGH"));
            QTest::keyClicks(create->field("lineEdit_password_confirm"), QStringLiteral("abCD12efGH"));
        } else {
            corvane::registry().set_runonce(); // signed in
            window.showWelcomeDialog();
        }
        // Confirms the starting point, so that a wrong page is not mistaken for a button that does
        // nothing.
        QCOMPARE(window.pages()->currentIndex(), page);
        auto* target = window.pages()->currentWidget()->findChild<QPushButton*>(button);
        QVERIFY(target);
        QVERIFY(target->isEnabled());
        // The welcome page has to focus its button unaided. This is checked before setFocus()
        // below, which would hide a failure.
        if (page == 2)
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), target, 5000);
        target->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), target, 5000);
        // Counting clicked() shows that Return presses the button exactly once, and not also a
        // second time through a default button.
        QSignalSpy pressed(target, &QPushButton::clicked);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(pressed.size(), 1);
        if (pageAfter < 0) {
            QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
        } else {
            QCOMPARE(window.pages()->currentIndex(), pageAfter);
            QVERIFY(window.isVisible());
        }
        // The page index does not change for this button, so the request reaching the daemon is
        // the evidence that the press had its effect.
        if (button == QLatin1String("pushButton_createAccount"))
            QVERIFY(daemon.waitFor(corvane::MESSAGE_TYPE_CREATE_ACCOUNT, 1, 10000));
    }

    // The licence: Return on the focused Accept accepts it.
    void returnAcceptsTheLicence()
    {
        corvane::registry settings;
        settings.set_eula(QString());
        const QByteArray page = QByteArrayLiteral("<html><body>Terms</body></html>");
        answerPage(200, page);
        DialogEULA eula;
        // The steps run inside showDialog(), which does not return before the licence is answered.
        QTimer::singleShot(0, &eula, [&eula] {
            QTRY_VERIFY_WITH_TIMEOUT(eula.textView()->toPlainText().contains(QStringLiteral("Terms")), 10000);
            QPushButton* accept = eula.buttons()->button(QDialogButtonBox::Yes);
            // Accept must be enabled before it can take the focus; a disabled button would swallow
            // the key.
            QTRY_VERIFY_WITH_TIMEOUT(accept->isEnabled(), 10000);
            accept->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), accept, 5000);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        // Never hang on a failure above, nor refuse (which stops the suite).
        QTimer::singleShot(30000, &eula, [&eula] { eula.done(2); });
        QVERIFY(eula.showDialog());
        QCOMPARE(settings.get_eula(),
                 QString::fromLatin1(QCryptographicHash::hash(page, QCryptographicHash::Sha1).toHex()));
        // Waits for the tray message so that it falls into this test and not into the next one.
        QTRY_VERIFY_WITH_TIMEOUT(!trayMessages().isEmpty(), 5000);
    }

    void logInBadInputNeverReachesDaemon()
    {
        DialogQuovraAccount window;
        // The quote is one of the characters the page itself refuses, so the entry must be stopped
        // before any request is made.
        window.emailField()->setText(QStringLiteral("a\"b@example.com"));
        window.passwordField()->setText(QStringLiteral("secret12"));
        window.verifyLogin();
        QCOMPARE(window.errorLine()->text(), QStringLiteral(" Invalid Login. Correct the errors below: "));
        FakeDaemon::settle(300);
        // No log-in answer is scripted, since none may be needed; the pause above gives a wrongly
        // sent request time to arrive.
        QVERIFY(daemon.requestsOf(corvane::MESSAGE_TYPE_RELOGIN).isEmpty());
    }

    // Each row holds the service's code, its text and the line expected on the page. A refusal
    // without text falls back to a general sentence instead of an empty reason.
    void createAccount_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("warning");
        QTest::newRow("accepted") << 0 << QString() << QString();
        QTest::newRow("refused, e-mail taken")
            << 120 << QStringLiteral("Email already in use") << QStringLiteral("Reason: Email already in use");
        QTest::newRow("refused, no text") << 7 << QString() << QStringLiteral("The server did not return a response.");
    }
    void createAccount()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, warning);
        corvane::registry settings;
        clearRunonce();
        daemon.script(corvane::MESSAGE_TYPE_CREATE_ACCOUNT, [&](const FakeDaemon::Request& r) {
            Protocol::FailureText answer;
            answer.failure = code;
            answer.errorText = text;
            daemon.answer(r, corvane::MESSAGE_TYPE_CREATE_ACCOUNT_RESPONSE, answer);
        });
        daemon.script(corvane::MESSAGE_TYPE_RELOGIN, [this](const FakeDaemon::Request& r) {
            daemon.answer(r, corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, Protocol::ReloginResponse { 0 });
        });
        // Answers the folder step with a made-up key. The folder update that follows is only
        // recorded, not answered.
        daemon.script(corvane::MESSAGE_TYPE_CREATE_FOLDER, [this](const FakeDaemon::Request& r) {
            Protocol::CreateFolderResponse answer;
            answer.newFolderKey = "fkey12345678";
            daemon.answer(r, corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE, answer);
        });
        DialogCreateAccount page;
        QSignalSpy welcome(&page, &DialogCreateAccount::showWelcomeDialog);
        // The names are left empty: the four fields filled here are enough to enable the button.
        QTest::keyClicks(page.field("lineEdit_email"), QStringLiteral("fresh@example.com"));
        QTest::keyClicks(page.field("lineEdit_email_confirm"), QStringLiteral("fresh@example.com"));
        QTest::keyClicks(page.field("lineEdit_password"), QStringLiteral("abCD12efGH"));
        QTest::keyClicks(page.field("lineEdit_password_confirm"), QStringLiteral("abCD12efGH"));
        QVERIFY(page.createButton()->isEnabled());
        page.createButton()->click();
        // Unlike the log-in button, this one returns before the answer is in. The lock must
        // already be on, or a second click could register twice.
        QVERIFY(page.isLocked());
        QVERIFY(daemon.waitFor(corvane::MESSAGE_TYPE_CREATE_ACCOUNT, 1, 10000));
        Protocol::CreateAccount sent;
        // Decoding the recorded request checks what was really sent, not what the fields show.
        QVERIFY(daemon.requestsOf(corvane::MESSAGE_TYPE_CREATE_ACCOUNT).first().decode(sent));
        QCOMPARE(sent.email, QStringLiteral("fresh@example.com"));
        QCOMPARE(sent.password, QStringLiteral("abCD12efGH"));
        if (code == 0) {
            // Announced only once signed in and with the account's folder made, private.
            QTRY_COMPARE_WITH_TIMEOUT(welcome.size(), 1, 10000);
            QCOMPARE(daemon.requestsOf(corvane::MESSAGE_TYPE_RELOGIN).size(), 1);
            QCOMPARE(daemon.requestsOf(corvane::MESSAGE_TYPE_CREATE_FOLDER).size(), 1);
            // The privacy update may still be under way when the welcome signal comes, so its
            // arrival is polled.
            QTRY_COMPARE_WITH_TIMEOUT(daemon.requestsOf(corvane::MESSAGE_TYPE_UPDATE_FOLDER).size(), 1, 5000);
            Protocol::UpdateFolder privacy;
            QVERIFY(daemon.requestsOf(corvane::MESSAGE_TYPE_UPDATE_FOLDER).first().decode(privacy));
            QCOMPARE(privacy.fields.value(QStringLiteral("privacy")), QStringLiteral("private"));
            QCOMPARE(settings.get_email(), QStringLiteral("fresh@example.com"));
            QVERIFY(settings.get_runonce());
        } else {
            // The page itself is never shown in this test, so its child cannot become visible and
            // the text is what ends the wait.
            QTRY_VERIFY_WITH_TIMEOUT(page.warningLine()->isVisible() || !page.warningLine()->text().isEmpty(), 10000);
            QCOMPARE(page.warningLine()->text(), warning);
            QVERIFY(!page.isLocked());
            // The form is usable again, but the same refused data cannot be sent a second time as
            // it stands.
            QVERIFY(!page.createButton()->isEnabled());
            QCOMPARE(welcome.size(), 0);
            QVERIFY(daemon.requestsOf(corvane::MESSAGE_TYPE_RELOGIN).isEmpty());
        }
    }

    // The account exists but the log-in after it fails. The page must say so and stop there: no
    // folder is made and no welcome page announced.
    void createAccountLogInRefused()
    {
        clearRunonce();
        daemon.script(corvane::MESSAGE_TYPE_CREATE_ACCOUNT, [this](const FakeDaemon::Request& r) {
            // A default FailureText carries no failure, so this is the accepting answer.
            daemon.answer(r, corvane::MESSAGE_TYPE_CREATE_ACCOUNT_RESPONSE, Protocol::FailureText {});
        });
        daemon.script(corvane::MESSAGE_TYPE_RELOGIN, [this](const FakeDaemon::Request& r) {
            daemon.answer(r, corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, Protocol::ReloginResponse { 105 });
        });
        DialogCreateAccount page;
        QSignalSpy welcome(&page, &DialogCreateAccount::showWelcomeDialog);
        QSignalSpy menu(&page, &DialogCreateAccount::enableMenu);
        page.field("lineEdit_email")->setText(QStringLiteral("fresh@example.com"));
        page.field("lineEdit_password")->setText(QStringLiteral("abCD12efGH"));
        // Calls the step behind the button directly, so the confirmation fields need no content.
        page.acceptRegistration();
        QTRY_VERIFY_WITH_TIMEOUT(!page.isLocked(), 10000);
        QVERIFY(page.warningLine()->text().contains(QStringLiteral("signing in failed")));
        FakeDaemon::settle(300);
        QCOMPARE(welcome.size(), 0);
        QVERIFY(daemon.requestsOf(corvane::MESSAGE_TYPE_CREATE_FOLDER).isEmpty());
        // The account is stored and the first run done: the tray's menu follows.
        QVERIFY(corvane::registry().get_runonce());
        // Counted because giving the menu back twice would be as wrong as not at all.
        QCOMPARE(menu.size(), 1);
    }

    // The account is stored once the service accepted it; a log-in or folder
    // answer that never comes ends in "Error -275" on the page, and the tray's
    // menu must still be given back for the run.
    void createAccountLaterStepNeverAnswers_data()
    {
        QTest::addColumn<bool>("logInAnswered");
        QTest::newRow("log-in never answered") << false;
        QTest::newRow("folder never answered") << true;
    }
    void createAccountLaterStepNeverAnswers()
    {
        QFETCH(bool, logInAnswered);
        clearRunonce();
        daemon.script(corvane::MESSAGE_TYPE_CREATE_ACCOUNT, [this](const FakeDaemon::Request& r) {
            daemon.answer(r, corvane::MESSAGE_TYPE_CREATE_ACCOUNT_RESPONSE, Protocol::FailureText {});
        });
        if (logInAnswered) {
            daemon.script(corvane::MESSAGE_TYPE_RELOGIN, [this](const FakeDaemon::Request& r) {
                daemon.answer(r, corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, Protocol::ReloginResponse { 0 });
            });
        }
        DialogCreateAccount page;
        QSignalSpy menu(&page, &DialogCreateAccount::enableMenu);
        page.field("lineEdit_email")->setText(QStringLiteral("fresh@example.com"));
        page.field("lineEdit_password")->setText(QStringLiteral("abCD12efGH"));
        page.acceptRegistration();
        // Waits for the request that will get no answer, which shows that the page has come as far
        // as the row intends.
        QVERIFY(daemon.waitFor(logInAnswered ? corvane::MESSAGE_TYPE_CREATE_FOLDER : corvane::MESSAGE_TYPE_RELOGIN,
                               1, 10000));
        // The first run is marked as done as soon as the registration is accepted, before the
        // later steps have answered.
        QVERIFY(corvane::registry().get_runonce());
        // The page's own time limit for an answer is 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(page.warningLine()->text().contains(QStringLiteral("Error -275")), 30000);
        // isHidden() asks about the label alone. isVisible() would be false here in any case,
        // because the page around it is not shown.
        QVERIFY(!page.warningLine()->isHidden());
        QCOMPARE(menu.size(), 1);
        // The limit repeats; the menu is given back once.
        page.responseTimedOut();
        // A second time-out on the same page must not send the signal again.
        QCOMPARE(menu.size(), 1);
    }

    // No account without the service's yes: a request that is never answered
    // leaves the menu disabled, as the first run is not over.
    void createAccountNeverAnsweredKeepsTheMenu()
    {
        clearRunonce();
        DialogCreateAccount page;
        QSignalSpy menu(&page, &DialogCreateAccount::enableMenu);
        page.field("lineEdit_email")->setText(QStringLiteral("fresh@example.com"));
        page.field("lineEdit_password")->setText(QStringLiteral("abCD12efGH"));
        page.acceptRegistration();
        // The request has to be out before the time-out is played, so that the page is really
        // waiting for an answer.
        QVERIFY(daemon.waitFor(corvane::MESSAGE_TYPE_CREATE_ACCOUNT, 1, 10000));
        page.responseTimedOut(); // as the page's timer does after 20 s
        QVERIFY(page.warningLine()->text().contains(QStringLiteral("Error -275")));
        // The counterpart of the test above: with no accepted registration nothing is stored, so
        // the menu stays held back.
        QVERIFY(!corvane::registry().get_runonce());
        QCOMPARE(menu.size(), 0);
    }

    // Last: the suite is stopped once per process.
    void licenceRefusalStopsTheSuiteOnce()
    {
        corvane::registry().set_eula(QString());
        answerPage(200, QByteArrayLiteral("<p>Terms</p>"));
        DialogEULA eula;
        // Queued first, as showDialog() blocks until the No button is pressed.
        QTimer::singleShot(0, &eula, [&eula] {
            QTRY_VERIFY_WITH_TIMEOUT(eula.textView()->toPlainText().contains(QStringLiteral("Terms")), 10000);
            eula.buttons()->button(QDialogButtonBox::No)->click();
        });
        QVERIFY(!eula.showDialog());
        // The start-up learns of the same refusal and stops the suite too.
        stopSuiteAfterRefusal(nullptr);
        // Leaves time for a second shutdown request, which would otherwise come after the count.
        FakeDaemon::settle(500);
        QCOMPARE(daemon.requestsOf(corvane::MESSAGE_TYPE_SHUTDOWN_DRAXLE).size(), 1);
    }
};

// Qt Test runs the slots in the order they are declared, which is what keeps the refusal test
// last. New tests belong above it.
QTEST_MAIN(TestFirstRunPages)
#include "tst_firstrunpages.moc"
