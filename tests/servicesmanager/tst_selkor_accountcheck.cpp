// The settings dialog's account check as the main window gives it, against a daemon
// played by this test, when the account file's lock cannot be had: the check goes on
// (under a random request id) instead of ending the services manager.
#include "corvane/settings/data_store.h"
#include "corvane/settings/registry.h"
#include "fakedaemon.h"
#include "services-manager/dialogsettings.h"
#include "services-manager/sharedwidgets.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

namespace Protocol = Draxle::Protocol;

class tst_selkor_accountcheck : public QObject {
    Q_OBJECT
    FakeDaemon m_daemon;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_daemon.listen()); }

    void checkGoesOnWithoutTheAccountFileLock_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("result");
        QTest::newRow("right password") << 0 << int(DialogSettings::AccountValid);
        QTest::newRow("wrong password") << 105 << int(DialogSettings::AccountInvalid);
    }
    void checkGoesOnWithoutTheAccountFileLock()
    {
        QFETCH(int, failure);
        QFETCH(int, result);
        m_daemon.requests.clear();
        m_daemon.script(corvane::MESSAGE_TYPE_RELOGIN, [this, failure](const FakeDaemon::Request& r) {
            m_daemon.answer(r, corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, Protocol::ReloginResponse { failure });
        });
        // The lock file cannot be made: a folder stands in its place, as a full disk
        // refuses a new file.
        QString lockPath;
        {
            corvane::data_store store(corvane::data_store::defaultPath(), true);
            lockPath = store.lockFilePath();
        }
        QFile::remove(lockPath);
        QVERIFY(QDir().mkpath(lockPath));
        const DialogSettings::AccountCheck check = selkor::SharedWidgets::accountCheck();
        const int answer = check(QStringLiteral("user@example.com"), QStringLiteral("secret1"));
        QDir(lockPath).removeRecursively();
        QCOMPARE(answer, result);
        const auto sent = m_daemon.requestsOf(corvane::MESSAGE_TYPE_RELOGIN);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).id.size(), 8);
        Protocol::Relogin login;
        QVERIFY(sent.at(0).decode(login));
        QCOMPARE(login.email, QStringLiteral("user@example.com"));
        QCOMPARE(login.password, QStringLiteral("secret1"));
    }
};

QTEST_MAIN(tst_selkor_accountcheck)
#include "tst_selkor_accountcheck.moc"
