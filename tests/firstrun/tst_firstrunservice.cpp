// A first run on the test desktop against the real daemon and the reference
// service: the service's licence, a wrong and a right log-in, the welcome page
// with its autostart entry, and a new account made on the service.
#include "services-manager/firstrun/desktopautostart.h"
#include "services-manager/firstrun/dialogcreateaccount.h"
#include "services-manager/firstrun/dialogeula.h"
#include "services-manager/firstrun/dialogquovraaccount.h"
#include "services-manager/firstrun/dialogwelcome.h"

#include "corvane/settings/registry.h"
#include "draxleprocess.h"
#include "refservice.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {
const char* const Email = "firstrun@example.com";
const char* const Password = "secret123";
} // namespace

// Qt Test runs these slots in the order they are declared, and they share one service, one daemon
// and the stored settings, so what one test stores is still there for the next. The licence test
// needs settings without an accepted licence, and the last test overwrites the address that the
// log-in test stored.
class TestFirstRunService : public QObject
{
    Q_OBJECT
private:
    // Declared ahead of the daemon and so destroyed after it, the same order in which
    // cleanupTestCase() stops the two.
    RefService m_service;
    DraxleProcess m_daemon;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
        // This is the account logInWrongThenRight() uses. The address in newAccountOnTheService()
        // is not seeded, because that test has to create it.
        QVERIFY(m_service.seedAccount(QString::fromLatin1(Email), QString::fromLatin1(Password)));
        m_service.applyToThisProcess();
        // Only the install folder: the account comes from the first run.
        DraxleProcess::seedSettings(QString(), QString());
        // Set before start(), since a process takes its environment at launch.
        m_daemon.setEnvironment(m_service.env());
        QVERIFY(m_daemon.start());
    }
    void cleanupTestCase()
    {
        m_daemon.stop();
        m_service.stop();
    }

    void licenceFromTheService()
    {
        corvane::registry settings;
        // The value must be empty first, so that the digest compared at the end can only come from
        // this acceptance.
        QVERIFY(settings.get_eula().isEmpty());
        const RefService::Reply page = m_service.get(QStringLiteral("/software/tandro/eula_en.html"), true);
        QCOMPARE(page.status, 200L);
        DialogEULA eula;
        QVERIFY(eula.needsAcceptance());
        QTRY_VERIFY_WITH_TIMEOUT(!eula.textView()->toPlainText().contains(QStringLiteral("Please wait...")), 20000);
        // Queued ahead of showDialog(), so the click arrives from the event loop while that call
        // is still running. With eula as context object, the timer dies with the dialog.
        QTimer::singleShot(300, &eula, [&eula] { eula.buttons()->button(QDialogButtonBox::Yes)->click(); });
        QVERIFY(eula.showDialog());
        QCOMPARE(settings.get_eula(), DialogEULA::pageDigest(page.body));
    }

    void logInWrongThenRight()
    {
        // Any entry left by an earlier run is removed, otherwise the two exists() checks below
        // would say nothing about this one.
        const QString entry = DesktopAutostart::entryPath(DesktopAutostart::desktop_environment());
        QFile::remove(entry);
        DialogQuovraAccount window;
        window.showLogInDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 10000));

        QTest::keyClicks(window.emailField(), QString::fromLatin1(Email));
        window.verifyValidEmail();
        QTest::keyClicks(window.passwordField(), QStringLiteral("wrongpass1"));
        window.logInButton()->click();
        // click() runs the connected slots before it returns and no wait follows, so the whole
        // log-in, error text included, has to be finished inside that call.
        QCOMPARE(window.errorLine()->text(), QStringLiteral(" Invalid Login. Please try again. "));
        QCOMPARE(window.pages()->currentIndex(), 0);
        QVERIFY(!corvane::registry().get_runonce());

        // keyClicks() types into whatever the field holds, so this relies on the failed log-in
        // having cleared or selected the old text. Otherwise the password sent would be
        // "wrongpass1secret123".
        QTest::keyClicks(window.passwordField(), QString::fromLatin1(Password));
        QVERIFY(window.logInButton()->isEnabled());
        window.logInButton()->click();
        QCOMPARE(window.pages()->currentIndex(), 2);
        corvane::registry settings;
        QVERIFY(settings.get_runonce());
        QCOMPARE(settings.get_email(), QString::fromLatin1(Email));
        QVERIFY(!QFile::exists(entry)); // written when the user finishes

        // The box starts out checked, and leaving through the skip button still honours it: the
        // entry is written on that path too.
        QVERIFY(window.welcomePage()->autoStartBox()->isChecked());
        window.welcomePage()->skipButton()->click();
        QVERIFY(QFile::exists(entry));
        QVERIFY(!window.isVisible());
    }

    void newAccountOnTheService()
    {
        DialogCreateAccount page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 10000));
        // Attached before the click, so the signal cannot be missed.
        QSignalSpy welcome(&page, &DialogCreateAccount::showWelcomeDialog);
        QTest::keyClicks(page.field("lineEdit_first_name"), QStringLiteral("New"));
        QTest::keyClicks(page.field("lineEdit_email"), QStringLiteral("brand.new@example.com"));
        QTest::keyClicks(page.field("lineEdit_email_confirm"), QStringLiteral("brand.new@example.com"));
        QTest::keyClicks(page.field("lineEdit_password"), QStringLiteral("newPass42"));
        QTest::keyClicks(page.field("lineEdit_password_confirm"), QStringLiteral("newPass42"));
        QVERIFY(page.createButton()->isEnabled());
        page.createButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(welcome.size(), 1, 60000);
        QCOMPARE(corvane::registry().get_email(), QStringLiteral("brand.new@example.com"));
        // The account and its one folder exist on the service.
        QTRY_VERIFY_WITH_TIMEOUT(m_service.state().contains(QStringLiteral("brand.new%40example.com"))
                                     || m_service.state().contains(QStringLiteral("brand.new@example.com")),
                                 10000);
        int folders = 0;
        // The state is plain text with one item per line and names percent-encoded, hence %20 for
        // the space in the folder name.
        for (const QString& line : m_service.state().split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("folder ")) && line.contains(QStringLiteral("Quovra%20Tandro")))
                ++folders;
        QVERIFY2(folders >= 1, qPrintable(m_service.state()));
    }
};

QTEST_MAIN(TestFirstRunService)
#include "tst_firstrunservice.moc"
