#ifndef CORVANE_DEPLOYMENT_H
#define CORVANE_DEPLOYMENT_H

#include <QByteArray>
#include <QString>
#include <QVector>

namespace corvane {

// The installation's deployment configuration: values that are the same for every
// program of one installation and that a packager replaces without touching code
// (the settings cipher's key base and markers, the daemon's application key, the
// service's web hosts, the diagnostics test account).
//
// The file is "tandro-deployment.ini" beside the programs. It is looked up, in order:
// the path in the environment variable QV_DEPLOYMENT_FILE; the directory of the
// running program; the directory in QV_BIN_DIR. Format: "key = value" lines under
// "[section]" headers; lines starting with '#' or ';' are comments; values are taken
// verbatim (surrounding blanks removed). The file is read once per process, on first use.
class deployment {
public:
    // Service environments as the settings "upload_server"/"update_server" give them.
    enum environment_t { ENV_PRODUCTION = 0, ENV_DEVELOPMENT = 1, ENV_TEST = 2 };

    // [cipher] key_base: 16 ASCII characters (shorter is padded with zero bytes).
    static QByteArray cipherKeyBase();
    // [cipher] key_marker (5 characters, in front of the e-mail).
    static QString keyMarker();
    // [cipher] proxy_key_marker (1 character, in front of proxy user name and password).
    static QString proxyKeyMarker();
    // [cipher] key_address_chars: the four positions (0..16) of the machine address
    // text that are copied over characters 4..7 of the key base.
    static QVector<int> keyAddressPositions();
    // [cipher] machine_marker_chars: the four positions of the machine address text
    // that form the machine marker.
    static QVector<int> machineMarkerPositions();

    // [daemon] application_key: 40 lower-case letters and digits.
    static QByteArray applicationKey();

    // [hosts] production / development / test: host[:port] of the service's web site.
    static QString productionHost();
    static QString developmentHost();
    static QString testHost();
    // 1 the development host, 2 the test host, every other value the production host.
    static QString webHost(int environment);

    // [diagnostics] test_account_email / test_account_password (empty when not configured).
    static QString testAccountEmail();
    static QString testAccountPassword();

    // Any other value, by "section/key"; empty when absent.
    static QString value(const QString& sectionAndKey);

    // Path of the file that was read (empty when none was found).
    static QString filePath();
    // True when a file was found and read. Without it the settings cipher has no
    // key: the settings store then keeps no enciphered value (secrets included).
    static bool isLoaded();
    // What a program says when the file is missing or unreadable: which file,
    // where it was looked for, and what that means.
    static QString missingFileText();
    static QString missingFileText(const QString& namedPath);
    // Reads the file again (tests change QV_DEPLOYMENT_FILE between cases).
    static void reload();

private:
    deployment() = delete;
};

} // namespace corvane

#endif
