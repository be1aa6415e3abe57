// The update description reader, the version comparison, the check timing and
// the platform choice: plain functions, no window and no daemon.
#include "services-manager/update/cupdatemanager.h"
#include "services-manager/update/cupdatetime.h"
#include "services-manager/update/cupdateversionhandler.h"

#include "corvane/settings/registry.h"

#include <QTest>

// Qt Test runs each private slot as a test. Where a slot has a twin ending in _data, the twin runs
// first to fill a table, and the slot then runs once per row, taking its values with QFETCH. The
// name and type in QFETCH must match the addColumn call, or the row aborts. Rows share no state;
// only parsesStoredForms goes through stored settings.
class TestUpdateCheck : public QObject {
    Q_OBJECT
private slots:
    // Results are seen from a: 1 when a is newer, 0 when both rank the same, -1 when a is older.
    void compareVersions_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("equal") << QByteArray("0.15.4.4888") << QByteArray("0.15.4.4888") << 0;
        QTest::newRow("third element newer") << QByteArray("0.15.5") << QByteArray("0.15.4.4888") << 1;
        QTest::newRow("leading zero") << QByteArray("0.15.04.4888") << QByteArray("0.15.4.4888") << 0;
        QTest::newRow("longer newer") << QByteArray("0.15.4.4888.1") << QByteArray("0.15.4.4888") << 1;
        QTest::newRow("shorter older") << QByteArray("0.15.4.4888") << QByteArray("0.15.4.4888.1") << -1;
        // The empty element after the last dot still counts, so "1.0." ranks above "1.0" instead
        // of equal to it.
        QTest::newRow("trailing dot") << QByteArray("1.0.") << QByteArray("1.0") << 1;
        QTest::newRow("suffix run") << QByteArray("0.16b") << QByteArray("0.16") << 1;
        // Digit runs inside an element compare as numbers: 2 is below 10, although as text "2"
        // would sort after "10".
        QTest::newRow("runs numeric") << QByteArray("0.16b2") << QByteArray("0.16b10") << -1;
        QTest::newRow("words") << QByteArray("beta") << QByteArray("alpha") << 1;
        QTest::newRow("gamma") << QByteArray("gamma") << QByteArray("alpha") << 1;
        // A nonzero number against a word gives 1 in either order, so swapping the arguments does
        // not flip the sign here as it does between plain numbers.
        QTest::newRow("number vs word") << QByteArray("5") << QByteArray("beta") << 1;
        QTest::newRow("word vs number") << QByteArray("beta") << QByteArray("5") << 1;
        QTest::newRow("zero vs word") << QByteArray("0") << QByteArray("beta") << 0;
        QTest::newRow("empty") << QByteArray("") << QByteArray("0.15.4.4888") << -1;
        // Beyond 32 bits: compared by digits, not wrapped around.
        QTest::newRow("huge") << QByteArray("0.15.4.99999999999") << QByteArray("0.15.4.4888") << 1;
        // Both have ten digits and differ only in the last one. Clamping them to the 32-bit
        // maximum, 4294967295, would make them equal.
        QTest::newRow("huge vs huge") << QByteArray("4294967296") << QByteArray("4294967297") << -1;
    }
    void compareVersions()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, result);
        // The exact value is compared, not just the sign, so a result such as 2 for "newer" would
        // fail.
        QCOMPARE(CUpdateVersionHandler::compareVersions(a, b), result);
    }

    void getTagValue_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("value");
        const QString doc = QStringLiteral(
            "<?xml version=\"1.0\"?><update><ubuntu32-package><version>0.1</version></ubuntu32-package>"
            "<Ubuntu64-Package><version>0.15. 5</version><location>https://h/x.deb</location>"
            "<Version>9</Version></Ubuntu64-Package></update>");
        // The path is lower case while the tag is mixed case. The lookup must pass over the 0.1 of
        // the first package, drop the blank inside "0.15. 5", and not pick the later Version
        // element holding 9.
        QTest::newRow("package any case") << "ubuntu64-package/version" << doc << "0.15.5";
        QTest::newRow("children apart") << "ubuntu32-package/version" << doc << "0.1";
        QTest::newRow("location") << "ubuntu64-package/location" << doc << "https://h/x.deb";
        // An absent package yields an empty string, the same result as a tag that does not match.
        QTest::newRow("missing") << "fedora64-package/version" << doc << "";
        QTest::newRow("attribute not found") << "p/version"
                                             << "<p><version lang=\"en\">1.0</version></p>"
                                             << "";
        QTest::newRow("line breaks trimmed") << "p/version"
                                             << "<p><version>\n  0.16.0\n</version></p>"
                                             << "0.16.0";
    }
    void getTagValue()
    {
        QFETCH(QString, path);
        QFETCH(QString, document);
        QFETCH(QString, value);
        QCOMPARE(CUpdateVersionHandler::getTagValue(path, document), value);
    }

    // Joins the reader to the comparison: the line breaks around the text must be gone before
    // comparing, so that 16 against 15 in the second element decides.
    void versionOnItsOwnLineIsNewer()
    {
        const QString v = CUpdateVersionHandler::getTagValue(QStringLiteral("p/version"),
                                                             QStringLiteral("<p><version>\n0.16.0\n</version></p>"));
        QCOMPARE(CUpdateVersionHandler::compareVersions(v.toUtf8(), "0.15.4.4888"), 1);
    }

    // A check is due with no usable last time, within the first moments after one, from 7200
    // seconds on, or when the last time lies in the future. The rows at 61 and 7199 seconds pin
    // the quiet span between.
    void due_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<bool>("due");
        QTest::newRow("empty") << QString() << 0 << true;
        QTest::newRow("word") << QStringLiteral("yesterday") << 0 << true;
        // June has 30 days, so this well-formed text must not be rolled over into 1 July.
        QTest::newRow("impossible date") << QStringLiteral("2011-Jun-31 10:00:00") << 0 << true;
        QTest::newRow("30 s ago") << QString() << 30 << true;
        QTest::newRow("61 s ago") << QString() << 61 << false;
        QTest::newRow("7199 s ago") << QString() << 7199 << false;
        QTest::newRow("7200 s ago") << QString() << 7200 << true;
        // The negative age puts the last check a day after now. Without this case, a clock set
        // back could hold off checks until it caught up.
        QTest::newRow("tomorrow") << QString() << -86400 << true;
    }
    void due()
    {
        QFETCH(QString, stored);
        QFETCH(int, secondsAgo);
        QFETCH(bool, due);
        // A fixed now keeps the second-exact limits independent of the real clock.
        const QDateTime now(QDate(2026, 3, 14), QTime(12, 0, 0));
        std::optional<QDateTime> last;
        // Stored text goes through the parser; otherwise the age is subtracted from now. The row
        // tag "empty" alone leaves last unset, so renaming that row would make it test a check
        // zero seconds ago.
        if (!stored.isEmpty())
            last = CUpdateTime::parse(stored);
        else if (QTest::currentDataTag() != QByteArray("empty"))
            last = now.addSecs(-secondsAgo);
        QCOMPARE(CUpdateTime::isUpdateDue(last, now), due);
    }

    void parsesStoredForms()
    {
        const QDateTime expected(QDate(2011, 6, 3), QTime(14, 5, 9));
        QCOMPARE(CUpdateTime::parse(QStringLiteral("2011-Jun-03 14:05:09")).value(), expected);
        QCOMPARE(CUpdateTime::parse(QStringLiteral("2011/june/03 14:05:09")).value(), expected);
        // The fraction is read as decimal seconds, so .25 means 250 ms, not 25.
        QCOMPARE(CUpdateTime::parse(QStringLiteral("2011.6.3 14:05:09.25")).value(), expected.addMSecs(250));
        corvane::registry settings;
        // The time is stored before the CUpdateTime is created, and reading it back covers the
        // path through the settings.
        settings.set_update_time(QStringLiteral("2011-Jun-03 14:05:09"));
        CUpdateTime t;
        QCOMPARE(t.lastUpdateTime().value(), expected);
        QVERIFY(t.isUpdateDue()); // long ago
    }

    void platform_data()
    {
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<QString>("processor");
        QTest::addColumn<QString>("osRelease");
        QTest::addColumn<int>("platform");
        QTest::newRow("ubuntu 64") << "#42-Ubuntu SMP"
                                   << "x86_64"
                                   << "" << int(CUpdateManager::PLATFORM_UBUNTU64);
        QTest::newRow("ubuntu 32") << "#42-ubuntu SMP"
                                   << "i686"
                                   << "" << int(CUpdateManager::PLATFORM_UBUNTU32);
        QTest::newRow("fedora 64") << "#1 SMP"
                                   << "x86_64"
                                   << "ID=fedora\n"
                                   << int(CUpdateManager::PLATFORM_FEDORA64);
        // With no distribution named anywhere, a 32-bit x86 system falls to the Fedora package.
        QTest::newRow("fedora 32") << "#1 SMP"
                                   << "i686"
                                   << "" << int(CUpdateManager::PLATFORM_FEDORA32);
        // Debian is served by the Ubuntu package.
        QTest::newRow("debian by os-release") << "#1 SMP PREEMPT_DYNAMIC Debian 6.1"
                                              << "x86_64"
                                              << "PRETTY_NAME=\"Debian\"\nID=debian\n"
                                              << int(CUpdateManager::PLATFORM_UBUNTU64);
        // The ID itself is not a known family here; the match comes from the ID_LIKE list.
        QTest::newRow("mint by ID_LIKE") << "#1 SMP"
                                         << "x86_64"
                                         << "ID=linuxmint\nID_LIKE=\"ubuntu debian\"\n"
                                         << int(CUpdateManager::PLATFORM_UBUNTU64);
        // The processor can overrule the distribution: an Ubuntu kernel on aarch64 still gets no
        // package.
        QTest::newRow("arm") << "#42-Ubuntu SMP"
                             << "aarch64"
                             << "" << int(CUpdateManager::PLATFORM_UNKNOWN);
        QTest::newRow("processor unknown") << "#1 SMP"
                                           << "unknown"
                                           << "" << int(CUpdateManager::PLATFORM_UNKNOWN);
    }
    void platform()
    {
        QFETCH(QString, kernel);
        QFETCH(QString, processor);
        QFETCH(QString, osRelease);
        QFETCH(int, platform);
        CUpdateManager::PlatformFacts facts;
        facts.kernelVersion = kernel;
        facts.processor = processor;
        facts.osRelease = osRelease;
        QCOMPARE(int(CUpdateManager::classifyPlatform(facts)), platform);
    }

    void offeredLocations_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("offered");
        QTest::newRow("service https") << "https://127.0.0.1:18080/downloads/tandro.deb" << true;
        // Differs from the row above only in the scheme, so the right host and port are not enough
        // without https.
        QTest::newRow("service http") << "http://127.0.0.1:18080/downloads/tandro.deb" << false;
        QTest::newRow("other host") << "https://example.invalid/tandro.deb" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // getTagValue returns an empty string for a missing location, and that must not be offered
        // either.
        QTest::newRow("empty") << "" << false;
    }
    void offeredLocations()
    {
        QFETCH(QString, location);
        QFETCH(bool, offered);
        QCOMPARE(CUpdateManager::isOfferedLocation(location), offered);
    }
};

// Supplies main(). The class with Q_OBJECT is defined in a .cpp, so its moc output has to be
// included below it.
QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
