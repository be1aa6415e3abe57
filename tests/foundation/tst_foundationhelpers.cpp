#include "corvane/settings/deployment.h"
#include "corvane/settings/machineidentity.h"
#include "corvane/files/texthelpers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <boost/lexical_cast.hpp>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>

namespace {

// A fake machine for the interface scan.
struct FakeInterface {
    // Compared by text in findInterface and copied into the request structures; the entries used
    // here point at string literals, so copying the struct is enough.
    const char* name;
    // When false, the flags request fails for this interface although it is still listed.
    bool flagsReadable;
    bool loopback;
    bool hasAddress;
    unsigned char mac[6];
};

// Global because the callback's signature has no room for a context pointer.
QList<FakeInterface> g_interfaces;

// Returns a pointer into g_interfaces, valid until that list is changed, or null for an unknown
// name.
const FakeInterface* findInterface(const char* name)
{
    for (const FakeInterface& i : g_interfaces)
        if (std::strcmp(i.name, name) == 0)
            return &i;
    return nullptr;
}

// Follows the ioctl convention of 0 for success and -1 for failure. The descriptor is ignored, so
// any value works.
int fakeRequest(int, unsigned long request, void* arg)
{
    if (request == SIOCGIFCONF) {
        auto* conf = static_cast<struct ifconf*>(arg);
        // ifc_len comes in as the buffer size in bytes. With three interfaces and room for two
        // entries, n is 2 and the third is left out rather than written past the end.
        const int n = qMin<int>(g_interfaces.size(), conf->ifc_len / int(sizeof(struct ifreq)));
        for (int i = 0; i < n; ++i) {
            // Zeroing first also guarantees a terminated name, as the copy below writes at most
            // IFNAMSIZ - 1 characters.
            std::memset(&conf->ifc_req[i], 0, sizeof(struct ifreq));
            std::strncpy(conf->ifc_req[i].ifr_name, g_interfaces[i].name, IFNAMSIZ - 1);
        }
        // On return the same field holds the bytes filled in, from which the caller learns how
        // many entries there are.
        conf->ifc_len = n * int(sizeof(struct ifreq));
        return 0;
    }
    // The other requests name one interface in ifr_name and get their answer in the same
    // structure.
    auto* req = static_cast<struct ifreq*>(arg);
    const FakeInterface* i = findInterface(req->ifr_name);
    if (!i)
        return -1;
    if (request == SIOCGIFFLAGS) {
        if (!i->flagsReadable)
            return -1;
        // The flags field is a short, hence the narrowing.
        req->ifr_flags = short(IFF_UP | (i->loopback ? IFF_LOOPBACK : 0));
        return 0;
    }
    if (request == SIOCGIFHWADDR) {
        if (!i->hasAddress)
            return -1;
        std::memcpy(req->ifr_hwaddr.sa_data, i->mac, 6);
        return 0;
    }
    return -1;
}

} // namespace

class TestFoundationHelpers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseNumber_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("42") << QByteArray("42") << true << 42;
        QTest::newRow("ends at blank") << QByteArray("42 and more") << true << 42;
        QTest::newRow("plus") << QByteArray("+42") << true << 42;
        QTest::newRow("minus") << QByteArray("-7") << true << -7;
        // Blanks are not treated alike: one after the digits ends the number, one before them
        // makes the text invalid.
        QTest::newRow("leading blank") << QByteArray(" 42") << false << 0;
        QTest::newRow("empty") << QByteArray() << false << 0;
        QTest::newRow("inner letter") << QByteArray("4x2") << false << 0;
        // One more than the largest 32-bit int, so it must throw instead of wrapping to a negative
        // number.
        QTest::newRow("too large") << QByteArray("2147483648") << false << 0;
    }

    void parseNumber()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        if (valid)
            QCOMPARE(corvane::parseNumber(text), value);
        else
            QVERIFY_THROWS_EXCEPTION(boost::bad_lexical_cast, corvane::parseNumber(text));
    }

    void numberTexts_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("padded");
        QTest::newRow("42") << 42 << "42" << QByteArray("42      ");
        QTest::newRow("-5") << -5 << "-5" << QByteArray("-5      ");
        QTest::newRow("eight digits") << 12345678 << "12345678" << QByteArray("12345678");
        // The padded form is exactly eight bytes: shorter numbers are filled with blanks on the
        // right, longer ones lose their last digits, while the plain text stays complete.
        QTest::newRow("nine digits") << 123456789 << "123456789" << QByteArray("12345678");
        QTest::newRow("min") << int(INT_MIN) << "-2147483648" << QByteArray("-2147483");
    }

    void numberTexts()
    {
        QFETCH(int, number);
        QFETCH(QString, text);
        QFETCH(QByteArray, padded);
        QCOMPARE(corvane::numberToText(number), text);
        QCOMPARE(corvane::numberToPaddedText(number), padded);
    }

    void email_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("minimal") << "a@b.cd" << true;
        QTest::newRow("ordinary") << "first.last@example.org" << true;
        // Counted from the at sign, "@b.c" has four characters and is refused; "@b.cd" above has
        // five and passes.
        QTest::newRow("four from at") << "a@b.c" << false;
        // The dot before the at sign does not count.
        QTest::newRow("no dot after at") << "a.b@cdef" << false;
        QTest::newRow("two at signs") << "a@b@c.de" << false;
        QTest::newRow("blank") << "a b@c.de" << false;
        QTest::newRow("backslash") << "a\\b@c.de" << false;
        QTest::newRow("quote") << "a\"b@c.de" << false;
        QTest::newRow("less-than") << "a<b@c.de" << false;
        QTest::newRow("closing parenthesis") << "a)b@c.de" << false;
        QTest::newRow("opening parenthesis allowed") << "a(b@c.de" << true;
        QTest::newRow("empty") << "" << false;
    }

    void email()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(corvane::isValidEmailAddress(text), valid);
    }

    void machineAddressScan_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QString>("expected");
        // eth0 is listed after wlx5 here, so taking the first usable interface would fail this
        // row.
        QTest::newRow("eth0 wins") << 0 << "00:11:22:aa:bb:cc";
        QTest::newRow("unreadable flags skipped") << 1 << "de:ad:be:ef:00:01";
        QTest::newRow("loopback only") << 2 << QString::fromLatin1(corvane::FALLBACK_MACHINE_ADDRESS);
    }

    void machineAddressScan()
    {
        QFETCH(int, scenario);
        QFETCH(QString, expected);
        g_interfaces.clear();
        // Its hardware address can be read, so a failed request is not what makes the scan pass
        // over it.
        const FakeInterface lo { "lo", true, true, true, { 0, 0, 0, 0, 0, 0 } };
        // Has a readable address too: a scan that ignored the failed flags request would return
        // 09:09:09:09:09:09.
        const FakeInterface broken { "veth9", false, false, true, { 9, 9, 9, 9, 9, 9 } };
        const FakeInterface wifi { "wlx5", true, false, true, { 0xde, 0xad, 0xbe, 0xef, 0x00, 0x01 } };
        const FakeInterface eth0 { "eth0", true, false, true, { 0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc } };
        if (scenario == 0)
            g_interfaces = { lo, wifi, eth0 };
        else if (scenario == 1)
            g_interfaces = { lo, broken, wifi };
        else
            g_interfaces = { lo };
        QCOMPARE(QString::fromStdString(corvane::queryMachineAddressWith(&fakeRequest)), expected);
    }

    void machineAddressForm()
    {
        const std::string a = corvane::machineAddressText();
        // Six pairs of hex digits and five colons: 12 + 5 = 17.
        QCOMPARE(int(a.size()), 17);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{2}(:[0-9a-f]{2}){5}$"))
                    .match(QString::fromStdString(a))
                    .hasMatch());
        QCOMPARE(corvane::machineAddressText(), a);
        QCOMPARE(int(std::strlen(corvane::FALLBACK_MACHINE_ADDRESS)), 17);
    }

    void systemDescription()
    {
        const QByteArray d = corvane::systemDescription();
        QVERIFY(d.endsWith('\n'));
        // Consecutive blanks would count as extra pieces, since split keeps empty parts.
        QCOMPARE(d.trimmed().split(' ').size() >= 3, true);
    }

    void deploymentFile()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("d.ini"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Covers blanks around the equals sign and none, and a value whose ; and # must not start
        // a comment.
        f.write("# comment\n[cipher]\nkey_base = ABCDEFGHIJKLMNOP\nkey_marker=a;b#c\n"
                "key_address_chars = 0,1,3,4\n[hosts]\nproduction = prod.example:1\n"
                "development = dev.example\ntest = test.example\n");
        // Closing flushes the text to disk, which has to happen before reload() reads it.
        f.close();
        // Set before reload(), which is what picks up the new path.
        qputenv("QV_DEPLOYMENT_FILE", QFile::encodeName(path));
        corvane::deployment::reload();
        QVERIFY(corvane::deployment::isLoaded());
        QCOMPARE(corvane::deployment::filePath(), path);
        QCOMPARE(corvane::deployment::cipherKeyBase(), QByteArray("ABCDEFGHIJKLMNOP"));
        QCOMPARE(corvane::deployment::keyMarker(), QStringLiteral("a;b#c"));
        QCOMPARE(corvane::deployment::keyAddressPositions(), QVector<int>({ 0, 1, 3, 4 }));
        QCOMPARE(corvane::deployment::webHost(0), QStringLiteral("prod.example:1"));
        QCOMPARE(corvane::deployment::webHost(1), QStringLiteral("dev.example"));
        QCOMPARE(corvane::deployment::webHost(2), QStringLiteral("test.example"));
        // An index outside 0 to 2 falls back to the production host.
        QCOMPARE(corvane::deployment::webHost(7), QStringLiteral("prod.example:1"));
        // The file above has no entry for this key, and a missing entry reads as empty.
        QCOMPARE(corvane::deployment::applicationKey(), QByteArray());

        // Now the variable names a file that does not exist, and the values loaded before must not
        // survive the reload.
        qputenv("QV_DEPLOYMENT_FILE", QFile::encodeName(QDir(dir.path()).filePath(QStringLiteral("none.ini"))));
        corvane::deployment::reload();
        QVERIFY(!corvane::deployment::isLoaded());
        QCOMPARE(corvane::deployment::cipherKeyBase(), QByteArray(16, '\0'));
        // Qt Test runs the slots in declaration order, so shippedDeployment comes next and needs
        // the default file loaded again.
        qunsetenv("QV_DEPLOYMENT_FILE");
        corvane::deployment::reload();
    }

    // The file installed beside the programs is complete and points at the local service.
    void shippedDeployment()
    {
        QVERIFY(corvane::deployment::isLoaded());
        QCOMPARE(QFileInfo(corvane::deployment::filePath()).fileName(), QStringLiteral("tandro-deployment.ini"));
        const QByteArray base = corvane::deployment::cipherKeyBase();
        QCOMPARE(base.size(), 16);
        QVERIFY(!base.contains('\0'));
        QCOMPARE(corvane::deployment::keyMarker().size(), 5);
        QCOMPARE(corvane::deployment::proxyKeyMarker().size(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^[a-z0-9]{40}$"))
                    .match(QString::fromLatin1(corvane::deployment::applicationKey()))
                    .hasMatch());
        QCOMPARE(corvane::deployment::productionHost(), QStringLiteral("127.0.0.1:18080"));
        QVERIFY(!corvane::deployment::developmentHost().isEmpty());
        QVERIFY(!corvane::deployment::testHost().isEmpty());
        QCOMPARE(corvane::deployment::keyAddressPositions().size(), 4);
        QCOMPARE(corvane::deployment::machineMarkerPositions().size(), 4);
        QVERIFY(corvane::deployment::testAccountEmail().isEmpty());
        QVERIFY(corvane::deployment::testAccountPassword().isEmpty());
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFoundationHelpers)
#include "tst_foundationhelpers.moc"
