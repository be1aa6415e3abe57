#include "corvane/settings/cipher.h"
#include "corvane/settings/deployment.h"
#include "corvane/settings/registry.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>

#include <functional>
#include <sys/stat.h>

using corvane::registry;

namespace {

// Every getter by key, so one table can check the read rule of each key.
QVariant readKey(const registry& r, registry::key_t key)
{
    switch (key) {
    case registry::KEY_VERSION: return r.get_version();
    case registry::KEY_LANGUAGE: return r.get_language();
    case registry::KEY_LOCATION: return r.get_location();
    case registry::KEY_EMAIL: return r.get_email();
    case registry::KEY_UPLOAD_SLOTS: return r.get_upload_slots();
    case registry::KEY_PASSWORD: return r.get_password();
    case registry::KEY_DATA_STORE: return r.get_data_store();
    case registry::KEY_DEFAULT_FOLDER: return r.get_default_folder();
    case registry::KEY_DEFAULT_FOLDER_UPLOAD_KEY: return r.get_default_folder_upload_key();
    case registry::KEY_DEFAULT_FOLDER_PATH: return r.get_default_folder_path();
    case registry::KEY_SSL: return r.get_ssl();
    case registry::KEY_UPLOAD_SERVER: return r.get_upload_server();
    case registry::KEY_UPDATE_SERVER: return r.get_update_server();
    case registry::KEY_RUNONCE: return r.get_runonce();
    case registry::KEY_PRIORITY: return r.get_priority();
    case registry::KEY_FORCE_UPDATE: return r.get_force_update();
    case registry::KEY_EULA: return r.get_eula();
    case registry::KEY_SHOW_DROP_ZONE: return r.get_show_drop_zone();
    case registry::KEY_DROP_ZONE_X: return r.get_drop_zone_x();
    case registry::KEY_DROP_ZONE_Y: return r.get_drop_zone_y();
    case registry::KEY_IGNORE_HIDDEN: return r.get_ignore_hidden();
    case registry::KEY_UPDATE_TIME: return r.get_update_time();
    case registry::KEY_BANDWIDTH_EST: return r.get_bandwidth_est();
    case registry::KEY_DISABLE_AUTO_UPDATE: return r.get_disable_auto_update();
    case registry::KEY_JUST_UPDATED: return r.get_just_updated();
    case registry::KEY_LAUNCH_ON_BOOTUP: return r.get_launch_on_bootup();
    case registry::KEY_DORNS_ALL_DESK: return r.get_dorns_all_desk();
    case registry::KEY_INSTALLATION_ID: return r.get_installation_id();
    case registry::KEY_SELECTED_OPTIONS_TAB: return r.get_selected_options_tab();
    case registry::KEY_FOLLOW_SYMBOLIC_LINKS: return r.get_follow_symbolic_links();
    case registry::KEY_MACHINE_ID: return r.get_machine_id();
    case registry::KEY_PROXY_SERVER_ADDRESS: return r.get_proxy_server_address();
    case registry::KEY_PROXY_SERVER_PORT: return r.get_proxy_server_port();
    case registry::KEY_PROXY_SERVER_USERNAME: return r.get_proxy_server_username();
    case registry::KEY_PROXY_SERVER_PASSWORD: return r.get_proxy_server_password();
    case registry::KEY_PROXY_USE_AUTHENTICATION: return r.get_proxy_use_authentication();
    case registry::KEY_FOLDER_SELECTION: return r.get_folder_selection();
    case registry::KEY_DEFAULT_FOLDER_SELECTED: return r.get_default_folder_selected();
    case registry::KEY_FOLDER_SELECTION_TYPE_DROPZONE: return r.get_folder_selection_type_dropzone();
    case registry::KEY_FOLDER_SELECTION_TYPE_SCREENSHOT: return r.get_folder_selection_type_screenshot();
    case registry::KEY_FOLDER_SELECTION_TYPE_DASHBOARD: return r.get_folder_selection_type_dashboard();
    case registry::KEY_FOLDER_SELECTION_TYPE_CONTEXT: return r.get_folder_selection_type_context();
    case registry::KEY_SCREENSHOT_SELECTEDCOLOR: return r.get_screenshot_selectedcolor();
    case registry::KEY_DROPZONE_DELAY: return r.get_dropzone_delay();
    case registry::KEY_DEFAULT_FOLDER_UPLOAD_PATH: return r.get_default_folder_upload_path();
    default: return QVariant();
    }
}

const QString FAILED = QStringLiteral("Failed to retrieve default folder");

} // namespace

class TestRegistry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(registry::settingsFilePath()); }

    void keyNames()
    {
        QCOMPARE(registry::keyName(registry::KEY_VERSION), QStringLiteral("Version"));
        QCOMPARE(registry::keyName(registry::KEY_UPLOAD_SLOTS), QStringLiteral("upload slots"));
        QCOMPARE(registry::keyName(registry::KEY_DEFAULT_FOLDER_UPLOAD_PATH),
                 QStringLiteral("Default Folder Upload Path"));
        QCOMPARE(int(registry::KEY_COUNT), 47);
        QVERIFY(registry::settingsFilePath().endsWith(QStringLiteral("/Quovra/tandro.conf")));
    }

    // The read rule of each key from its stored text (null: key missing).
    void readRules_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QVariant>("expected");
        auto row = [](const char* name, registry::key_t k, const QString& s, const QVariant& e) {
            QTest::newRow(name) << int(k) << s << e;
        };
        const QString missing;
        row("version text", registry::KEY_VERSION, "0.15", QString("0.15"));
        row("location missing", registry::KEY_LOCATION, missing, QString());
        row("location", registry::KEY_LOCATION, "/opt/tandro", QString("/opt/tandro"));
        row("upload slots missing", registry::KEY_UPLOAD_SLOTS, missing, 0);
        row("upload slots 7", registry::KEY_UPLOAD_SLOTS, "7", 7);
        row("upload slots junk", registry::KEY_UPLOAD_SLOTS, "7x", 0);
        row("ssl missing", registry::KEY_SSL, missing, 1);
        row("ssl 0", registry::KEY_SSL, "0", 0);
        row("ssl junk", registry::KEY_SSL, "yes", 1);
        row("upload server missing", registry::KEY_UPLOAD_SERVER, missing, 0);
        row("upload server DevTest", registry::KEY_UPLOAD_SERVER, "DevTest", 2);
        row("upload server dev", registry::KEY_UPLOAD_SERVER, "dev", 1);
        row("upload server other", registry::KEY_UPLOAD_SERVER, "staging", 0);
        row("update server DEV", registry::KEY_UPDATE_SERVER, "DEV", 1);
        row("runonce 1", registry::KEY_RUNONCE, "1", true);
        row("runonce blank 1", registry::KEY_RUNONCE, " 1", false);
        row("runonce y", registry::KEY_RUNONCE, "y", false);
        row("priority", registry::KEY_PRIORITY, "2", 2);
        row("drop zone x negative", registry::KEY_DROP_ZONE_X, "-40", -40);
        row("bandwidth 64 bit", registry::KEY_BANDWIDTH_EST, "123456789012", qint64(123456789012LL));
        row("bandwidth junk", registry::KEY_BANDWIDTH_EST, "1.5", qint64(0));
        row("disable auto update is text", registry::KEY_DISABLE_AUTO_UPDATE, "05", QString("05"));
        row("launch on bootup Y", registry::KEY_LAUNCH_ON_BOOTUP, "Y", true);
        row("launch on bootup 1", registry::KEY_LAUNCH_ON_BOOTUP, "1", true);
        row("launch on bootup n", registry::KEY_LAUNCH_ON_BOOTUP, "n", false);
        row("dorns all desk y", registry::KEY_DORNS_ALL_DESK, "y", true);
        row("selected tab missing", registry::KEY_SELECTED_OPTIONS_TAB, missing, -1);
        row("selected tab junk", registry::KEY_SELECTED_OPTIONS_TAB, "x", 0);
        row("selected tab 3", registry::KEY_SELECTED_OPTIONS_TAB, "3", 3);
        row("follow links 1", registry::KEY_FOLLOW_SYMBOLIC_LINKS, "1", true);
        row("follow links 01", registry::KEY_FOLLOW_SYMBOLIC_LINKS, "01", false);
        row("proxy port missing", registry::KEY_PROXY_SERVER_PORT, missing, -1);
        row("proxy port", registry::KEY_PROXY_SERVER_PORT, "3128", 3128);
        row("proxy auth 1", registry::KEY_PROXY_USE_AUTHENTICATION, "1", true);
        row("folder selection 1", registry::KEY_FOLDER_SELECTION, "1", true);
        row("folder selection true", registry::KEY_FOLDER_SELECTION, "true", false);
        row("dropzone type true", registry::KEY_FOLDER_SELECTION_TYPE_DROPZONE, "true", false);
        row("dropzone type 1", registry::KEY_FOLDER_SELECTION_TYPE_DROPZONE, "1", true);
        row("dropzone delay 1", registry::KEY_DROPZONE_DELAY, "1", true);
        row("email missing", registry::KEY_EMAIL, missing, QString());
        row("password missing", registry::KEY_PASSWORD, missing, QString());
        row("default folder missing", registry::KEY_DEFAULT_FOLDER, missing, FAILED);
        row("default upload key missing", registry::KEY_DEFAULT_FOLDER_UPLOAD_KEY, missing, FAILED);
        row("default selected missing", registry::KEY_DEFAULT_FOLDER_SELECTED, missing, FAILED);
        row("default folder path missing", registry::KEY_DEFAULT_FOLDER_PATH, missing, QString());
        row("email not enciphered", registry::KEY_EMAIL, "someone@example.org", QString());
        row("proxy user missing", registry::KEY_PROXY_SERVER_USERNAME, missing, QString());
    }

    void readRules()
    {
        QFETCH(int, key);
        QFETCH(QString, stored);
        QFETCH(QVariant, expected);
        registry r;
        if (!stored.isNull())
            r.setStoredText(registry::key_t(key), stored);
        const QVariant got = readKey(r, registry::key_t(key));
        QCOMPARE(got.typeId(), expected.typeId());
        QCOMPARE(got, expected);
    }

    // The stored text each setter writes.
    void storedForms()
    {
        registry r;
        struct Row {
            registry::key_t key;
            std::function<void()> set;
            QString stored;
        };
        const QList<Row> rows = {
            { registry::KEY_UPLOAD_SLOTS, [&] { r.set_upload_slots(3); }, "3" },
            { registry::KEY_PROXY_SERVER_PORT, [&] { r.set_proxy_server_port(0); }, "" },
            { registry::KEY_PROXY_SERVER_PORT, [&] { r.set_proxy_server_port(8080); }, "8080" },
            { registry::KEY_FOLDER_SELECTION, [&] { r.set_folder_selection(true); }, "1" },
            { registry::KEY_FOLDER_SELECTION, [&] { r.set_folder_selection(false); }, "0" },
            { registry::KEY_RUNONCE, [&] { r.set_runonce(); }, "1" },
            { registry::KEY_LAUNCH_ON_BOOTUP, [&] { r.set_launch_on_bootup("n"); }, "n" },
            { registry::KEY_DROP_ZONE_X, [&] { r.set_drop_zone_x(-12); }, "-12" },
            { registry::KEY_BANDWIDTH_EST, [&] { r.set_bandwidth_est(9876543210LL); }, "9876543210" },
            { registry::KEY_SSL, [&] { r.set_ssl("0"); }, "0" },
            { registry::KEY_DISABLE_AUTO_UPDATE, [&] { r.set_disable_auto_update(1); }, "1" },
            { registry::KEY_FOLDER_SELECTION_STATUS, [&] { r.set_folder_selection_status(4); }, "4" },
        };
        for (const Row& row : rows) {
            row.set();
            QCOMPARE(r.storedText(row.key), row.stored);
        }
        QCOMPARE(r.get_proxy_server_port(), 8080);
        r.set_proxy_server_port(0);
        QCOMPARE(r.get_proxy_server_port(), -1);
        QVERIFY(r.is_folder_selection_status(4));
        QVERIFY(!r.is_folder_selection_status(0));
        r.setStoredText(registry::KEY_FOLDER_SELECTION_STATUS, "junk");
        QVERIFY(r.is_folder_selection_status(0));
        // Another object (as another program would) sees the values at once.
        QCOMPARE(registry().get_upload_slots(), 3);
    }

    void enciphered_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("failure");
        QTest::newRow("email") << int(registry::KEY_EMAIL) << QString();
        QTest::newRow("password") << int(registry::KEY_PASSWORD) << QString();
        QTest::newRow("default folder") << int(registry::KEY_DEFAULT_FOLDER) << FAILED;
        QTest::newRow("default upload key") << int(registry::KEY_DEFAULT_FOLDER_UPLOAD_KEY) << FAILED;
        QTest::newRow("default selected") << int(registry::KEY_DEFAULT_FOLDER_SELECTED) << FAILED;
        QTest::newRow("proxy user") << int(registry::KEY_PROXY_SERVER_USERNAME) << QString();
        QTest::newRow("proxy password") << int(registry::KEY_PROXY_SERVER_PASSWORD) << QString();
        QTest::newRow("default path") << int(registry::KEY_DEFAULT_FOLDER_PATH) << QString("unchecked");
        QTest::newRow("default upload path") << int(registry::KEY_DEFAULT_FOLDER_UPLOAD_PATH) << QString("unchecked");
    }

    // Enciphered keys: nothing in the clear, round trip, and a value without the right
    // marker (another suite, another machine) reads back as the failure result.
    void enciphered()
    {
        QFETCH(int, key);
        QFETCH(QString, failure);
        const auto k = registry::key_t(key);
        registry r;
        const QString value = QStringLiteral("Vålue <%> 42 &x");
        auto set = [&](const QString& v) {
            switch (k) {
            case registry::KEY_EMAIL: r.set_email(v); break;
            case registry::KEY_PASSWORD: r.set_password(v); break;
            case registry::KEY_DEFAULT_FOLDER: r.set_default_folder(v); break;
            case registry::KEY_DEFAULT_FOLDER_UPLOAD_KEY: r.set_default_folder_upload_key(v); break;
            case registry::KEY_DEFAULT_FOLDER_SELECTED: r.set_default_folder_selected(v); break;
            case registry::KEY_PROXY_SERVER_USERNAME: r.set_proxy_server_username(v); break;
            case registry::KEY_PROXY_SERVER_PASSWORD: r.set_proxy_server_password(v); break;
            case registry::KEY_DEFAULT_FOLDER_PATH: r.set_default_folder_path(v); break;
            case registry::KEY_DEFAULT_FOLDER_UPLOAD_PATH: r.set_default_folder_upload_path(v); break;
            default: QFAIL("not an enciphered key");
            }
        };
        set(value);
        const QString stored = r.storedText(k);
        QVERIFY(stored.size() >= 44);
        QCOMPARE(readKey(r, k).toString(), value);

        QFile settingsFile(registry::settingsFilePath());
        QVERIFY(settingsFile.open(QIODevice::ReadOnly));
        QVERIFY(!settingsFile.readAll().contains("42 &x"));

        // Without the deployment file the cipher's key would be all zeros:
        // nothing enciphered is written then, the stored value stays.
        const QByteArray configured = qgetenv("QV_DEPLOYMENT_FILE");
        qputenv("QV_DEPLOYMENT_FILE", "/nonexistent/tandro-deployment.ini");
        corvane::deployment::reload();
        QVERIFY(!corvane::deployment::isLoaded());
        set(QStringLiteral("written while unconfigured"));
        if (configured.isEmpty())
            qunsetenv("QV_DEPLOYMENT_FILE");
        else
            qputenv("QV_DEPLOYMENT_FILE", configured);
        corvane::deployment::reload();
        QVERIFY(corvane::deployment::isLoaded());
        QCOMPARE(r.storedText(k), stored);

        if (failure == QLatin1String("unchecked"))
            return;
        // Enciphered with the right key but without the marker.
        r.setStoredText(k, corvane::encipherText(corvane::cipherKey(), 16, value, true));
        QCOMPARE(readKey(r, k).toString(), failure);
        // Enciphered with the right key behind the marker of another machine.
        r.setStoredText(k, corvane::encipherText(corvane::cipherKey(), 16, QStringLiteral("q:qq") + value, true));
        QCOMPARE(readKey(r, k).toString(), failure);
        // Enciphered under another key base (another installation or machine).
        QByteArray other(corvane::cipherKey(), 16);
        other[0] = char(other[0] ^ 0x55);
        r.setStoredText(k, corvane::encipherText(other.constData(), 16, QStringLiteral("XXXXXXXXXX") + value, true));
        QCOMPARE(readKey(r, k).toString(), failure);
        if (k == registry::KEY_EMAIL)
            QCOMPARE(r.get_stored_email(), r.storedText(k));
    }

    // Stored values of every shape read back, through the settings file.
    void randomValuesRoundTrip()
    {
        registry r;
        QRandomGenerator rng(1108);
        for (int i = 0; i < 300; ++i) {
            QString v;
            const int n = int(rng.bounded(30)) + 1;
            for (int j = 0; j < n; ++j)
                v += QChar(char16_t(0x20 + rng.bounded(0x2000 - 0x20)));
            r.set_password(v);
            QCOMPARE(r.get_password(), v);
        }
    }

    void machineMarkerForm()
    {
        registry r;
        const QString data = r.encipher_with_machine_marker(QStringLiteral("folder-key"));
        QCOMPARE(r.decipher_with_machine_marker(data), QStringLiteral("folder-key"));
        QCOMPARE(r.decipher_with_machine_marker(corvane::encipherText(corvane::cipherKey(), 16, "folder-key", true)),
                 QString());
        r.set_password(QStringLiteral("pw"));
        QCOMPARE(r.get_stored_password(), r.storedText(registry::KEY_PASSWORD));
    }

    // The settings file holds enciphered credentials: owner-only from its creation on.
    void settingsFilePrivate()
    {
        const QString path = registry::settingsFilePath();
        QVERIFY(!QFile::exists(path));
        registry().set_email(QStringLiteral("a@b.cd"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        registry().set_location(QStringLiteral("/x"));
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // A file an older run left readable by others is tightened.
        ::chmod(QFile::encodeName(path).constData(), 0644);
        QCOMPARE(registry().get_location(), QStringLiteral("/x"));
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    void proxyFromEnvironment_data()
    {
        QTest::addColumn<QByteArray>("httpProxy");
        QTest::addColumn<QByteArray>("httpProxyUpper");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // Before each row: address "old.host", port 1, user "olduser", password "oldpw".
        QTest::newRow("address and port")
            << QByteArray("proxy.lan:3128") << QByteArray() << "proxy.lan" << 3128 << "olduser"
            << "oldpw";
        QTest::newRow("scheme and slash")
            << QByteArray("http://proxy.lan:8080/") << QByteArray() << "proxy.lan" << 8080 << "olduser"
            << "oldpw";
        QTest::newRow("scheme without port")
            << QByteArray("http://proxy.lan") << QByteArray() << "http" << -1 << "olduser"
            << "oldpw";
        QTest::newRow("user and password")
            << QByteArray("http://bob:s3cret@proxy.lan:8000") << QByteArray() << "proxy.lan" << 8000 << "bob"
            << "s3cret";
        QTest::newRow("user without scheme")
            << QByteArray("bob:s3cret@proxy.lan:8000") << QByteArray() << "old.host" << 1 << "olduser"
            << "oldpw";
        QTest::newRow("user with dash") << QByteArray("http://bo-b:pw@proxy.lan:8000") << QByteArray() << "old.host"
                                        << 1 << "olduser"
                                        << "oldpw";
        QTest::newRow("upper-case variable") << QByteArray() << QByteArray("up.lan:9") << "up.lan" << 9 << "olduser"
                                             << "oldpw";
        QTest::newRow("lower-case wins") << QByteArray("low.lan:1") << QByteArray("up.lan:9") << "low.lan" << 1
                                         << "olduser"
                                         << "oldpw";
        QTest::newRow("neither set clears") << QByteArray() << QByteArray() << "" << -1 << ""
                                            << "";
    }

    void proxyFromEnvironment()
    {
        QFETCH(QByteArray, httpProxy);
        QFETCH(QByteArray, httpProxyUpper);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, password);
        registry r;
        r.set_proxy_server_address(QStringLiteral("old.host"));
        r.set_proxy_server_port(1);
        r.set_proxy_server_username(QStringLiteral("olduser"));
        r.set_proxy_server_password(QStringLiteral("oldpw"));
        r.set_proxy_use_authentication(QStringLiteral("1"));
        if (httpProxy.isEmpty())
            qunsetenv("http_proxy");
        else
            qputenv("http_proxy", httpProxy);
        if (httpProxyUpper.isEmpty())
            qunsetenv("HTTP_PROXY");
        else
            qputenv("HTTP_PROXY", httpProxyUpper);
        r.read_proxy_from_environment();
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        QCOMPARE(r.get_proxy_server_address(), address);
        QCOMPARE(r.get_proxy_server_port(), port);
        QCOMPARE(r.get_proxy_server_username(), user);
        QCOMPARE(r.get_proxy_server_password(), password);
        QVERIFY(r.get_proxy_use_authentication());
        QCOMPARE(r.is_proxy_configured(), !address.isEmpty() && port > 0);
    }

    void randomIds()
    {
        registry r;
        const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
        for (int i = 0; i < 50; ++i) {
            r.create_installation_id();
            r.create_machine_id();
            for (const QString& id : { r.get_installation_id(), r.get_machine_id() }) {
                QVERIFY(id.size() <= 31);
                QVERIFY(hex.match(id).hasMatch());
            }
        }
    }

    void firstRunState()
    {
        registry r;
        r.set_runonce();
        r.reset_runonce_without_account();
        QCOMPARE(r.storedText(registry::KEY_RUNONCE), QStringLiteral("0"));
        r.set_runonce();
        r.set_email(QStringLiteral("a@b.cd"));
        r.reset_runonce_without_account();
        QVERIFY(r.get_runonce());

        r.init_launch_on_bootup();
        QCOMPARE(r.storedText(registry::KEY_LAUNCH_ON_BOOTUP), QStringLiteral("y"));
        r.set_launch_on_bootup(QStringLiteral("n"));
        r.init_launch_on_bootup();
        QCOMPARE(r.storedText(registry::KEY_LAUNCH_ON_BOOTUP), QStringLiteral("n"));

        r.init_folder_selection_type_dropzone();
        QCOMPARE(r.storedText(registry::KEY_FOLDER_SELECTION_TYPE_DROPZONE), QStringLiteral("1"));
        QCOMPARE(r.storedText(registry::KEY_FOLDER_SELECTION), QStringLiteral("1"));
        r.set_folder_selection(false);
        r.init_folder_selection_type_dropzone();
        QVERIFY(!r.get_folder_selection());
    }

    void userDataPath()
    {
        registry r;
        const QString def = QDir::homePath() + QStringLiteral("/.config/Quovra");
        QDir(def).removeRecursively();
        QCOMPARE(r.get_user_data_path(), def);
        QVERIFY(QDir(def).exists());
        QVERIFY(r.storedText(registry::KEY_USER_DATA_PATH).isEmpty());
        const QString custom = QDir::homePath() + QStringLiteral("/data/a/b");
        r.setStoredText(registry::KEY_USER_DATA_PATH, custom);
        QCOMPARE(r.get_user_data_path(), custom);
        QVERIFY(QDir(custom).exists());
    }
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
