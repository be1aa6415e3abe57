// The credential rules of the create-account page and the autostart entry.
#include "services-manager/firstrun/desktopautostart.h"
#include "services-manager/firstrun/credentialchecks.h"

#include "corvane/settings/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

// Pins down the rules for a new account's e-mail and password, and the start-up entry that
// DesktopAutostart puts on disk. Rule tables are filled by a _data slot and run row by row by the
// slot of the same name, which compares one function's result with the row. The file tests set the
// install location through a registry object, let DesktopAutostart build the entry from it, then
// read the result back below the home directory and remove it again.
class TestFirstRunChecks : public QObject {
    Q_OBJECT
private slots:
    void email_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<int>("verdict");
        QTest::newRow("two characters") << "ab"
                                        << "ab" << int(EMAIL_TOO_SHORT);
        QTest::newRow("three characters") << "a@b"
                                          << "a@b" << int(EMAIL_INVALID);
        QTest::newRow("four characters") << "a@bc"
                                         << "a@bc" << int(EMAIL_INVALID);
        QTest::newRow("a@b.c") << "a@b.c"
                               << "a@b.c" << int(EMAIL_INVALID);
        QTest::newRow("a@bc.d") << "a@bc.d"
                                << "a@bc.d" << int(EMAIL_OK);
        QTest::newRow("nothing before at") << "@bc.d"
                                           << "@bc.d" << int(EMAIL_OK);
        QTest::newRow("two at signs") << "a@b@cd.e"
                                      << "a@b@cd.e" << int(EMAIL_INVALID);
        QTest::newRow("no dot after at") << "a.b@cdef"
                                         << "a.b@cdef" << int(EMAIL_INVALID);
        QTest::newRow("service name") << "me@Quovra.com"
                                      << "me@Quovra.com" << int(EMAIL_INVALID);
        // The service name is refused in either field and ahead of the comparison: the two
        // addresses differ here, yet the verdict is EMAIL_INVALID and not EMAIL_MISMATCH.
        QTest::newRow("service name in confirmation") << "me@ex.com"
                                                      << "QUOVRA@ex.com" << int(EMAIL_INVALID);
        // The comparison is case-sensitive; "Me" and "me" count as different.
        QTest::newRow("mismatch") << "me@ex.com"
                                  << "Me@ex.com" << int(EMAIL_MISMATCH);
        // Forbidden characters are looked at after the comparison, so a quote in only one of the
        // two fields is reported as a mismatch. The next row has it in both and gets
        // EMAIL_INVALID.
        QTest::newRow("quote, differing") << "m\"e@ex.com"
                                          << "me@ex.com" << int(EMAIL_MISMATCH);
        QTest::newRow("quote, equal") << "m\"e@ex.com"
                                      << "m\"e@ex.com" << int(EMAIL_INVALID);
        QTest::newRow("angle") << "m<e@ex.com"
                               << "m<e@ex.com" << int(EMAIL_INVALID);
        QTest::newRow("backslash") << "m\\e@ex.com"
                                   << "m\\e@ex.com" << int(EMAIL_INVALID);
    }
    void email()
    {
        QFETCH(QString, email);
        QFETCH(QString, confirmation);
        QFETCH(int, verdict);
        QCOMPARE(int(verifyEmailPair(email, confirmation)), verdict);
    }

    // Accepted lengths run from 6 to 15 characters, with a row on each side of both limits.
    void password_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<int>("verdict");
        QTest::newRow("five") << "abcde"
                              << "abcde" << int(PASSWORD_TOO_SHORT);
        QTest::newRow("six") << "abcdef"
                             << "abcdef" << int(PASSWORD_OK);
        QTest::newRow("fifteen") << "abcdefghijklmno"
                                 << "abcdefghijklmno" << int(PASSWORD_OK);
        // An empty confirmation would also be a mismatch; the expected verdict shows that the
        // upper limit is tested before the two are compared.
        QTest::newRow("sixteen") << "abcdefghijklmnop"
                                 << "" << int(PASSWORD_TOO_LONG);
        QTest::newRow("long confirmation") << "abcdef"
                                           << "abcdefghijklmnop" << int(PASSWORD_TOO_LONG);
        QTest::newRow("mismatch") << "abcdef"
                                  << "abcdeg" << int(PASSWORD_MISMATCH);
    }
    void password()
    {
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(int, verdict);
        QCOMPARE(int(verifyPasswordPair(password, confirmation)), verdict);
    }

    void strength_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("bar");
        QTest::newRow("short") << "abcde"
                               << "Too short" << 0;
        QTest::newRow("six lower") << "abcdef"
                                   << "Weak" << 10;
        QTest::newRow("nine lower") << "abcdefghi"
                                    << "Fair" << 40;
        QTest::newRow("nine mixed") << "abCD12efG"
                                    << "Good" << 70;
        QTest::newRow("twelve mixed") << "abCD12efGH34"
                                      << "Strong" << 100;
        // Decoded from UTF-8 so that the euro sign is one character. Counted in bytes the password
        // would have eight, not six.
        QTest::newRow("six with currency") << QString::fromUtf8("aB1€xY") << "Weak" << 10;
        QTest::newRow("exclamations") << "!!!!!!"
                                      << "Weak" << 10;
        // Blanks count as characters and are not trimmed away; otherwise this row would be "Too
        // short".
        QTest::newRow("blanks") << "      "
                                << "Weak" << 10;
    }
    void strength()
    {
        QFETCH(QString, password);
        QFETCH(QString, word);
        QFETCH(int, bar);
        const PasswordStrength s = passwordStrength(password);
        QCOMPARE(s.word, word);
        QCOMPARE(s.barValue, bar);
    }

    void strengthEntropy()
    {
        // Entropy is length times log2 of the number of possible symbols. Lower case, upper case
        // and digits give 62, so 9 * log2(62) = 53.59.
        QVERIFY(qAbs(passwordStrength(QStringLiteral("abCD12efG")).entropy - 53.59) < 0.01);
        // The euro sign widens the symbol set to 95: 6 * log2(95) = 39.42. The tolerance allows
        // for the rounding of the expected figures.
        QVERIFY(qAbs(passwordStrength(QString::fromUtf8("aB1€xY")).entropy - 39.42) < 0.01);
    }

    void autostartFile()
    {
        corvane::registry settings;
        settings.set_location(QStringLiteral("/opt/quovra"));
        // An unrecognised desktop name gets the same path that write("gnome") fills below.
        const QString path = DesktopAutostart::entryPath(QStringLiteral("unknown"));
        QCOMPARE(path, QDir::homePath() + QStringLiteral("/.config/autostart/qvtandro.desktop"));
        // Ticking twice rewrites the same nine lines.
        QVERIFY(DesktopAutostart::write(QStringLiteral("gnome")));
        QVERIFY(DesktopAutostart::write(QStringLiteral("gnome")));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // Splitting after the last line feed yields an empty tenth element, so ten parts also
        // prove that the ninth line is terminated.
        QCOMPARE(lines.size(), 10); // nine lines, each ended by a line feed
        QCOMPARE(lines.at(0), QByteArray("[Desktop Entry]"));
        QCOMPARE(lines.at(2), QByteArray("Exec=/opt/quovra/qv_tarvik"));
        QCOMPARE(lines.at(8), QByteArray("Comment=Quovra Tandro Desktop Software"));
        QVERIFY(DesktopAutostart::remove(QStringLiteral("gnome")));
        QVERIFY(!QFile::exists(path));
    }

    // A soft file size limit fails every write past it as a full disk does; with
    // SIGXFSZ ignored the failure comes back as an error.
    void aFullDiskKeepsTheOldAutostartFile()
    {
        // By default SIGXFSZ ends the process, so it must be ignored before the limit is lowered.
        std::signal(SIGXFSZ, SIG_IGN);
        corvane::registry settings;
        settings.set_location(QStringLiteral("/opt/quovra"));
        const QString path = DesktopAutostart::entryPath(QStringLiteral("gnome"));
        QVERIFY(DesktopAutostart::write(QStringLiteral("gnome")));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray old = f.readAll();
        f.close();
        // A new location makes the second write differ from the first. With equal content, the
        // comparison with the old bytes could not tell a kept file from a rewritten one.
        settings.set_location(QStringLiteral("/opt/elsewhere"));

        struct rlimit before { };
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        struct rlimit lower = before;
        // The first line takes 16 bytes with its line feed, so a limit of 20 cuts the write off
        // within the second line. Only the soft limit is lowered, because it can be raised again
        // without privileges.
        lower.rlim_cur = 20;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &lower), 0);
        // The result is kept and checked only after the limit is restored. A failing QVERIFY
        // returns from the slot at once and would leave the limit on for the tests that follow.
        const bool written = DesktopAutostart::write(QStringLiteral("gnome"));
        ::setrlimit(RLIMIT_FSIZE, &before);

        QVERIFY(!written);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), old);
        // The entry must be the only file in the directory, hidden ones included, so no
        // half-written temporary file may stay behind. This also requires a home directory without
        // other autostart entries.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList { QFileInfo(path).fileName() });
        QVERIFY(DesktopAutostart::remove(QStringLiteral("gnome")));
    }

    void execLineQuoting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/local/quovra/qv_tarvik"
                               << "/usr/local/quovra/qv_tarvik";
        QTest::newRow("blank") << "/home/a b/qv_tarvik"
                               << "\"/home/a b/qv_tarvik\"";
        // Quoting happens in two layers: the dollar is escaped with a backslash for the Exec
        // value, and that backslash is doubled for the desktop file's string format. The file
        // therefore holds two backslashes before the dollar.
        QTest::newRow("dollar") << "/home/$x/qv_tarvik"
                                << "\"/home/\\\\$x/qv_tarvik\"";
        QTest::newRow("quote") << "/h/a\"b/qv_tarvik"
                               << "\"/h/a\\\\\"b/qv_tarvik\"";
    }
    void execLineQuoting()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(DesktopAutostart::execArgument(path), exec);
    }

    void desktopDetectedAndKdeLink()
    {
        // A process named as KDE's session server makes this a KDE desktop.
        QTemporaryDir bin;
        const QString fake = bin.filePath(QStringLiteral("kcmserver"));
        // A copy of sleep under the new name gives a harmless process that carries the name being
        // looked for.
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), fake));
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner);
        QProcess kde;
        kde.start(fake, { QStringLiteral("30") });
        QVERIFY(kde.waitForStarted());
        // Polled because the process may not show under its new name right after the start.
        QTRY_COMPARE_WITH_TIMEOUT(DesktopAutostart::desktop_environment(), QStringLiteral("kde"), 5000);

        corvane::registry settings;
        settings.set_location(QStringLiteral("/opt/quovra"));
        QDir().mkpath(QDir::homePath() + QStringLiteral("/.kde"));
        // The argument is a check box state, 2 for ticked and 0 for unticked. No desktop is
        // passed, so the call has to detect KDE by itself while the process above still runs.
        DesktopAutostart::toggleLaunchOnStartUp(2);
        const QString link = DesktopAutostart::entryPath(QStringLiteral("kde"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), QStringLiteral("/opt/quovra/qv_tarvik"));
        DesktopAutostart::toggleLaunchOnStartUp(0);
        // isSymLink() looks at the link itself. exists() would follow it and report false for a
        // link whose target is absent, even if the link had stayed.
        QVERIFY(!QFileInfo(link).isSymLink());
        kde.kill();
        kde.waitForFinished();
    }
};

// Q_OBJECT is used in a source file, so the moc output has to be included after the class.
QTEST_MAIN(TestFirstRunChecks)
#include "tst_firstrunchecks.moc"
