/*
 * Checks how a tracking query is built from its values and how it is sent. The first groups call
 * static functions with fixed input and compare the exact text. The last one runs the whole path:
 * it creates the stored IDs, lets track() send its request to a FakeDaemon and decodes what
 * arrived there.
 */
#include "corvane/client/breadcrumbs.h"
#include "corvane/settings/registry.h"
#include "fakedaemon.h"

#include <QTest>

class TestBreadCrumbs : public QObject {
    Q_OBJECT
private slots:
    void query()
    {
        // The last argument feeds two fields: "Fedora release 17" becomes the family Linux in
        // os_major and is kept whole in os_minor. The app ID and release version aren't passed in,
        // so a change of either needs a change here too.
        QCOMPARE(corvane::BreadCrumbs::trackingQuery(
                     QStringLiteral("M"), QStringLiteral("I"), QStringLiteral("Unknown"), QStringLiteral("login"),
                     QStringLiteral("Step 3 of 5 - Login Page Dialog"), QStringLiteral("Fedora release 17")),
                 QByteArray("?machine_id=M&installation_id=I&app_id=10&user_id=Unknown&screen=login"
                            "&comments=Step%203%20of%205%20-%20Login%20Page%20Dialog&release_version=0.15.4.4888"
                            "&os_major=Linux&os_minor=Fedora%20release%2017"));
        // Values cannot end their field or add one.
        const QByteArray q = corvane::BreadCrumbs::trackingQuery(QStringLiteral("M"), QStringLiteral("I"),
                                                                 QStringLiteral("Jo Doe&x=1"), QStringLiteral("a b"),
                                                                 QStringLiteral("50% #done"), QString());
        // Left raw, the & would end user_id and x=1 would become a field of its own.
        QVERIFY(q.contains("&user_id=Jo%20Doe%26x%3D1&"));
        QVERIFY(q.contains("&screen=a%20b&comments=50%25%20%23done&"));
        // A null OS text still yields both fields, with os_minor empty.
        QVERIFY(q.endsWith("&os_major=UnknownOS&os_minor="));
    }

    void majorName_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("major");
        QTest::newRow("mac") << "Mac OS X"
                             << "Mac";
        // Case counts here, whereas the WINDOWS and ubuntu rows are recognised in spite of theirs.
        QTest::newRow("lower-case mac") << "macos"
                                        << "UnknownOS";
        QTest::newRow("WINDOWS") << "WINDOWS 7"
                                 << "Windows";
        QTest::newRow("ubuntu") << "ubuntu 22.04"
                                << "Linux";
        QTest::newRow("fedora") << "Fedora release 17"
                                << "Linux";
        // The word Linux inside the text is not enough to be classed as Linux.
        QTest::newRow("debian") << "Debian GNU/Linux 12"
                                << "UnknownOS";
        QTest::newRow("empty") << ""
                               << "UnknownOS";
    }
    void majorName()
    {
        QFETCH(QString, os);
        QFETCH(QString, major);
        QCOMPARE(corvane::BreadCrumbs::majorSystemName(os), major);
    }

    void osTextCleaned()
    {
        // The input ends in a backslash, the letter n and a real newline. The brackets, backslash
        // and newline go, but the letter stays.
        QCOMPARE(corvane::BreadCrumbs::cleanOsText(QByteArray("Ubuntu 12.04 (precise) \\n\n")),
                 QStringLiteral("Ubuntu 12.04 precise n"));
        // The explicit length of 11 keeps the zero byte and the four letters after it in the
        // array; the cleaned text must stop at the zero.
        QCOMPARE(corvane::BreadCrumbs::cleanOsText(QByteArray("Fedora\0rest", 11)), QStringLiteral("Fedora"));
    }

    void trackSendsOneFetchThroughTheDaemon()
    {
        FakeDaemon daemon;
        // The daemon has to listen before track() sends anything.
        QVERIFY(daemon.listen());
        corvane::registry settings;
        settings.create_machine_id();
        settings.create_installation_id();
        corvane::BreadCrumbs crumbs;
        crumbs.track(QStringLiteral("welcome"), QStringLiteral("Step 5 of 5"), QStringLiteral("Unknown"));
        // A failed wait ends the test here, so sent[0] below is read only when a request has
        // arrived.
        QVERIFY(daemon.waitFor(corvane::MESSAGE_TYPE_HTTP_URL, 1, 20000));
        const auto sent = daemon.requestsOf(corvane::MESSAGE_TYPE_HTTP_URL);
        Draxle::Protocol::HttpUrl fetch;
        QVERIFY(sent[0].decode(fetch));
        QCOMPARE(sent[0].id.size(), 8);
        QVERIFY(fetch.url.startsWith("http://"));
        QVERIFY(fetch.url.contains("/software/tandro/track.php?machine_id="));
        // The query travels twice, at the end of the URL and as a field of its own, and the two
        // must agree.
        QVERIFY(fetch.url.endsWith(fetch.query));
        QVERIFY(fetch.query.contains("&screen=welcome&comments=Step%205%20of%205&"));
        // The closing & makes the whole encoded ID match, not just its beginning.
        QVERIFY(fetch.query.contains("machine_id=" + QUrl::toPercentEncoding(settings.get_machine_id()) + "&"));
    }
};

QTEST_GUILESS_MAIN(TestBreadCrumbs)
#include "tst_breadcrumbs.moc"
