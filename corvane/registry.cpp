/*
 * Keeps the settings as text in a per-user QSettings file and puts typed getters and setters over
 * it. Nearly all of them go through value() and setValue(), which open the store afresh for each
 * access. Plain texts, numbers and flags are stored readable; account, folder and proxy login
 * values are enciphered, most with a marker in front that shows on reading whether deciphering
 * worked. The constructor completes the cipher key from the machine's address, and that has to
 * happen before a value is enciphered or deciphered.
 */
#include "corvane/registry.h"

#include "corvane/cipher.h"
#include "corvane/deployment.h"
#include "corvane/machineidentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// The stored names, in key order (registry::key_t). Append only.
const char* const KEY_NAMES[registry::KEY_COUNT] = {
    "Version", "Language", "Location", "email", "upload slots", "password", "Data Store",
    "Default Folder", "Default Folder Upload Key", "Default Folder Path", "SSL", "upload_server",
    "update_server", "user_data_path", "runonce", "Priority", "Force update", "EULA",
    "Show Drop Zone", "Drop Zone Location x-pos", "Drop Zone Location y-pos", "ignore hidden",
    "Update_Time", "BandwidthEst", "disable auto update", "just_updated", "launch_on_bootup",
    "dorns_all_desk", "installation_id", "selected_options_tab", "follow_symbolic_links",
    "machine_id", "proxy_server_address", "proxy_server_port", "proxy_server_username",
    "proxy_server_password", "proxy_use_authentication", "folder_selection",
    "Default Folder Selected", "folder_selection_type_dropzone",
    "folder_selection_type_screenshot", "folder_selection_type_dashboard",
    "folder_selection_type_context", "folder_selection_status", "screenshot_selectedcolor",
    "dropzone_delay", "Default Folder Upload Path"};

// Passed along with the key in both directions, so encipher and decipher have to agree on it.
const int KEY_LENGTH = 16;

// The settings file holds enciphered credentials: create it owner-only before QSettings
// writes it (its atomic save keeps the permissions of the file it replaces), and
// tighten a file that an older run left readable by others.
void ensurePrivateFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) == 0) {
        // Tests the group and other bits: 0644 leaves 044 and is tightened to 0600, while 0600
        // leaves 0 and is not touched.
        if (st.st_mode & 077)
            ::chmod(native.constData(), 0600);
        return;
    }
    // open() does not create missing folders, so the path has to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // With O_EXCL the call fails if another process created the file after the stat above, and
    // that file is then left as it is.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}


// Case does not matter: "DevTest" gives 2. Empty or unknown text gives 0.
int environmentOf(const QString& stored)
{
    const QString s = stored.toLower();
    if (s == QLatin1String("dev"))
        return 1;
    if (s == QLatin1String("devtest"))
        return 2;
    return 0;
}

// Builds the marker from the characters of the machine's address at fixed positions. A position
// past the end of the text gives '0', so the marker has the same length whatever the address is:
// with a 17-character address, position 20 yields '0'. When the address changes, the marker
// changes with it and values stored under the old one are no longer accepted.
QString machineMarker()
{
    const std::string address = machineAddressText();
    QString marker;
    for (int p : deployment::machineMarkerPositions())
        marker += QLatin1Char(static_cast<size_t>(p) < address.size() ? address[static_cast<size_t>(p)] : '0');
    return marker;
}

// Uses the same key, length and last argument as decipher. Changing them on one side only would
// make the stored values unreadable.
QString encipher(const QString& text)
{
    return encipherText(cipherKey(), KEY_LENGTH, text, true);
}

QString decipher(const QString& data)
{
    return decipherText(cipherKey(), KEY_LENGTH, data, true);
}

} // namespace

const char* const registry::FAILED_DEFAULT_FOLDER = "Failed to retrieve default folder";

registry::registry(QObject* parent)
    : QObject(parent), m_organisation(QStringLiteral("Quovra")), m_application(QStringLiteral("tandro"))
{
    // The free functions encipher and decipher use the key completed here, so a registry must have
    // been constructed before they run.
    completeCipherKey(machineAddressText());
}

registry::~registry() = default;

QString registry::keyName(key_t key)
{
    // A key out of range gives an empty name instead of reading past the table.
    return (key >= 0 && key < KEY_COUNT) ? QString::fromLatin1(KEY_NAMES[key]) : QString();
}

QString registry::settingsFilePath()
{
    // Being static, this cannot use the members, so the two names are repeated. They must stay
    // equal to those set in the constructor, or the path would belong to another file than the one
    // settings() opens.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quovra"),
                     QStringLiteral("tandro")).fileName();
}

// Each caller gets its own QSettings. Its destructor flushes pending changes, so a setter's value
// goes out to the file when the temporary object dies at the end of the statement.
std::unique_ptr<QSettings> registry::settings() const
{
    auto s = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, m_organisation,
                                         m_application);
    // Runs on reads as well, so even a getter creates the file when there is none yet.
    ensurePrivateFile(s->fileName());
    return s;
}

QString registry::value(key_t key) const
{
    // QSettings falls back by default: a key missing from the user's file is looked up in the
    // organisation-wide and system-wide files before the empty default is used.
    return settings()->value(keyName(key), QString()).toString();
}

void registry::setValue(key_t key, const QString& text)
{
    settings()->setValue(keyName(key), text);
}

QString registry::storedText(key_t key) const { return value(key); }
void registry::setStoredText(key_t key, const QString& text) { setValue(key, text); }

// Empty and unreadable text are told apart: with whenEmpty -1, "" gives -1, "abc" gives 0 and
// "8080" gives 8080.
int registry::intValue(key_t key, int whenEmpty) const
{
    const QString s = value(key);
    if (s.isEmpty())
        return whenEmpty;
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    return ok ? v : 0;
}

bool registry::flagValue(key_t key) const
{
    // Only the exact text "1" is true; "y" or "true" reads as false. The setters that take text
    // store it unchecked, so their callers have to pass "1" to switch a flag on.
    return value(key) == QLatin1String("1");
}

QString registry::keyMarked(key_t key) const
{
    // The e-mail address has its own marker, and every other key that comes through here uses the
    // proxy marker. setKeyMarked must make the same choice, or the value would not be recognised
    // on reading.
    const QString marker = key == KEY_EMAIL ? deployment::keyMarker() : deployment::proxyKeyMarker();
    const QString plain = decipher(value(key));
    // Text without the marker was not deciphered properly and comes back empty, so a caller cannot
    // tell it from a value that is really empty.
    return plain.startsWith(marker) ? plain.mid(marker.size()) : QString();
}

void registry::setKeyMarked(key_t key, const QString& v)
{
    const QString marker = key == KEY_EMAIL ? deployment::keyMarker() : deployment::proxyKeyMarker();
    setValue(key, encipher(marker + v));
}

// Checks for the machine marker and cuts it off. The result goes to ok unconditionally, so the
// pointer must not be null.
QString registry::stripMachineMarker(const QString& deciphered, bool* ok) const
{
    const QString marker = machineMarker();
    *ok = deciphered.startsWith(marker);
    return *ok ? deciphered.mid(marker.size()) : QString();
}

QString registry::machineMarked(key_t key) const
{
    bool ok = false;
    const QString v = stripMachineMarker(decipher(value(key)), &ok);
    if (ok)
        return v;
    // A password that fails the check reads as empty. The other keys give the
    // FAILED_DEFAULT_FOLDER text, which callers have to compare against before they use the result
    // as a folder value.
    return key == KEY_PASSWORD ? QString() : QString::fromLatin1(FAILED_DEFAULT_FOLDER);
}

void registry::setMachineMarked(key_t key, const QString& v)
{
    setValue(key, encipher(machineMarker() + v));
}

// Returns the enciphered text without storing it; decipher_with_machine_marker is the way back.
QString registry::encipher_with_machine_marker(const QString& text) const
{
    return encipher(machineMarker() + text);
}

QString registry::decipher_with_machine_marker(const QString& data) const
{
    bool ok = false;
    // The check's outcome is dropped, so a missing marker shows only as an empty result.
    return stripMachineMarker(decipher(data), &ok);
}

// Plain text keys.
QString registry::get_version() const { return value(KEY_VERSION); }
void registry::set_version(const QString& v) { setValue(KEY_VERSION, v); }
QString registry::get_language() const { return value(KEY_LANGUAGE); }
void registry::set_language(const QString& v) { setValue(KEY_LANGUAGE, v); }
QString registry::get_location() const { return value(KEY_LOCATION); }
void registry::set_location(const QString& v) { setValue(KEY_LOCATION, v); }
QString registry::get_data_store() const { return value(KEY_DATA_STORE); }
void registry::set_data_store(const QString& v) { setValue(KEY_DATA_STORE, v); }
QString registry::get_eula() const { return value(KEY_EULA); }
void registry::set_eula(const QString& v) { setValue(KEY_EULA, v); }
QString registry::get_show_drop_zone() const { return value(KEY_SHOW_DROP_ZONE); }
void registry::set_show_drop_zone(const QString& v) { setValue(KEY_SHOW_DROP_ZONE, v); }
QString registry::get_update_time() const { return value(KEY_UPDATE_TIME); }
void registry::set_update_time(const QString& v) { setValue(KEY_UPDATE_TIME, v); }
QString registry::get_screenshot_selectedcolor() const { return value(KEY_SCREENSHOT_SELECTEDCOLOR); }
void registry::set_screenshot_selectedcolor(const QString& v) { setValue(KEY_SCREENSHOT_SELECTEDCOLOR, v); }
QString registry::get_proxy_server_address() const { return value(KEY_PROXY_SERVER_ADDRESS); }
void registry::set_proxy_server_address(const QString& v) { setValue(KEY_PROXY_SERVER_ADDRESS, v); }
QString registry::get_installation_id() const { return value(KEY_INSTALLATION_ID); }
QString registry::get_machine_id() const { return value(KEY_MACHINE_ID); }
QString registry::get_disable_auto_update() const { return value(KEY_DISABLE_AUTO_UPDATE); }
void registry::set_disable_auto_update(int v) { setValue(KEY_DISABLE_AUTO_UPDATE, QString::number(v)); }

QString registry::get_system_location() const
{
    // Opens the system-wide store directly, so a location in the user's own file is not
    // considered. It also bypasses settings(), which would change the permissions of the file it
    // opens.
    QSettings s(QSettings::NativeFormat, QSettings::SystemScope, m_organisation, m_application);
    return s.value(keyName(KEY_LOCATION), QString()).toString();
}

// Enciphered keys.
QString registry::get_email() const { return keyMarked(KEY_EMAIL); }
void registry::set_email(const QString& v) { setKeyMarked(KEY_EMAIL, v); }
// Gives the enciphered text as it stands in the file, without deciphering it. get_stored_password
// does the same.
QString registry::get_stored_email() const { return value(KEY_EMAIL); }
QString registry::get_password() const { return machineMarked(KEY_PASSWORD); }
void registry::set_password(const QString& v) { setMachineMarked(KEY_PASSWORD, v); }
QString registry::get_stored_password() const { return value(KEY_PASSWORD); }
QString registry::get_default_folder() const { return machineMarked(KEY_DEFAULT_FOLDER); }
void registry::set_default_folder(const QString& v) { setMachineMarked(KEY_DEFAULT_FOLDER, v); }
QString registry::get_default_folder_upload_key() const { return machineMarked(KEY_DEFAULT_FOLDER_UPLOAD_KEY); }
void registry::set_default_folder_upload_key(const QString& v) { setMachineMarked(KEY_DEFAULT_FOLDER_UPLOAD_KEY, v); }
QString registry::get_default_folder_selected() const { return machineMarked(KEY_DEFAULT_FOLDER_SELECTED); }
void registry::set_default_folder_selected(const QString& v) { setMachineMarked(KEY_DEFAULT_FOLDER_SELECTED, v); }
// The two folder paths are enciphered without a marker, so there is no check on reading: the
// getter returns whatever decipher makes of the stored text.
QString registry::get_default_folder_path() const { return decipher(value(KEY_DEFAULT_FOLDER_PATH)); }
void registry::set_default_folder_path(const QString& v) { setValue(KEY_DEFAULT_FOLDER_PATH, encipher(v)); }
QString registry::get_default_folder_upload_path() const { return decipher(value(KEY_DEFAULT_FOLDER_UPLOAD_PATH)); }
void registry::set_default_folder_upload_path(const QString& v) { setValue(KEY_DEFAULT_FOLDER_UPLOAD_PATH, encipher(v)); }
QString registry::get_proxy_server_username() const { return keyMarked(KEY_PROXY_SERVER_USERNAME); }
void registry::set_proxy_server_username(const QString& v) { setKeyMarked(KEY_PROXY_SERVER_USERNAME, v); }
QString registry::get_proxy_server_password() const { return keyMarked(KEY_PROXY_SERVER_PASSWORD); }
void registry::set_proxy_server_password(const QString& v) { setKeyMarked(KEY_PROXY_SERVER_PASSWORD, v); }

// Numbers.
int registry::get_upload_slots() const { return intValue(KEY_UPLOAD_SLOTS, 0); }
void registry::set_upload_slots(int v) { setValue(KEY_UPLOAD_SLOTS, QString::number(v)); }
int registry::get_priority() const { return intValue(KEY_PRIORITY, 0); }
void registry::set_priority(int v) { setValue(KEY_PRIORITY, QString::number(v)); }
int registry::get_force_update() const { return intValue(KEY_FORCE_UPDATE, 0); }
void registry::set_force_update(int v) { setValue(KEY_FORCE_UPDATE, QString::number(v)); }
int registry::get_drop_zone_x() const { return intValue(KEY_DROP_ZONE_X, 0); }
// Stored as an int rather than as text. value() converts it to a string on reading, so intValue
// parses it like the other numbers.
void registry::set_drop_zone_x(int v) { settings()->setValue(keyName(KEY_DROP_ZONE_X), v); }
int registry::get_drop_zone_y() const { return intValue(KEY_DROP_ZONE_Y, 0); }
void registry::set_drop_zone_y(int v) { settings()->setValue(keyName(KEY_DROP_ZONE_Y), v); }
int registry::get_ignore_hidden() const { return intValue(KEY_IGNORE_HIDDEN, 0); }
void registry::set_ignore_hidden(int v) { setValue(KEY_IGNORE_HIDDEN, QString::number(v)); }
int registry::get_just_updated() const { return intValue(KEY_JUST_UPDATED, 0); }
void registry::set_just_updated(int v) { setValue(KEY_JUST_UPDATED, QString::number(v)); }
// -1 means no tab was stored, since 0 could be a real tab.
int registry::get_selected_options_tab() const { return intValue(KEY_SELECTED_OPTIONS_TAB, -1); }
void registry::set_selected_options_tab(int v) { setValue(KEY_SELECTED_OPTIONS_TAB, QString::number(v)); }
int registry::get_proxy_server_port() const { return intValue(KEY_PROXY_SERVER_PORT, -1); }
void registry::set_proxy_server_port(int v)
{
    // Port 0 is stored as empty text and therefore reads back as -1. is_proxy_configured accepts
    // only ports above 0, so both count as not configured.
    setValue(KEY_PROXY_SERVER_PORT, v == 0 ? QString() : QString::number(v));
}
// An unset status counts as 0, so asking for 0 is true before anything was stored.
bool registry::is_folder_selection_status(int v) const { return intValue(KEY_FOLDER_SELECTION_STATUS, 0) == v; }
void registry::set_folder_selection_status(int v) { setValue(KEY_FOLDER_SELECTION_STATUS, QString::number(v)); }

// Anything that is not a number, empty text included, gives 1; only a stored "0" gives 0. intValue
// would not do here, because it turns unreadable text into 0.
int registry::get_ssl() const
{
    const QString s = value(KEY_SSL);
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    return ok ? v : 1;
}
void registry::set_ssl(const QString& v) { setValue(KEY_SSL, v); }

qint64 registry::get_bandwidth_est() const
{
    bool ok = false;
    // Parsed as 64 bits: "3000000000" is beyond an int, and intValue would return 0 for it.
    const qint64 v = value(KEY_BANDWIDTH_EST).toLongLong(&ok, 10);
    return ok ? v : 0;
}
void registry::set_bandwidth_est(qint64 v) { setValue(KEY_BANDWIDTH_EST, QString::number(v)); }

int registry::get_upload_server() const { return environmentOf(value(KEY_UPLOAD_SERVER)); }
int registry::get_update_server() const { return environmentOf(value(KEY_UPDATE_SERVER)); }

QString registry::get_user_data_path() const
{
    QString path = value(KEY_USER_DATA_PATH);
    // An unset path falls back to a folder below the user's home. The default is not stored, so it
    // follows the home folder if that changes.
    if (path.isEmpty())
        path = QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/.config/Quovra"));
    QDir dir(path);
    // The getter also creates the folder, so callers can normally open files in it straight away.
    // The result of mkpath is not checked, and the path is returned either way.
    if (!dir.exists())
        dir.mkpath(dir.absolutePath());
    return path;
}

// Flags.
bool registry::get_runonce() const { return flagValue(KEY_RUNONCE); }
void registry::set_runonce() { setValue(KEY_RUNONCE, QStringLiteral("1")); }
void registry::reset_runonce_without_account()
{
    // An address that cannot be deciphered reads as empty and so counts as no account. Only a flag
    // that is set is changed; an unset one stays unset.
    if (get_email().isEmpty() && get_runonce())
        setValue(KEY_RUNONCE, QStringLiteral("0"));
}

// Accepts "1" and "y" in either case, because init_launch_on_bootup stores "y", which flagValue
// would read as false.
bool registry::get_launch_on_bootup() const
{
    const QString s = value(KEY_LAUNCH_ON_BOOTUP).toLower();
    return s == QLatin1String("1") || s == QLatin1String("y");
}
void registry::set_launch_on_bootup(const QString& v) { setValue(KEY_LAUNCH_ON_BOOTUP, v); }
void registry::init_launch_on_bootup()
{
    // Fills in the default only when nothing is stored, so an earlier choice such as "n" survives.
    if (value(KEY_LAUNCH_ON_BOOTUP).isEmpty())
        setValue(KEY_LAUNCH_ON_BOOTUP, QStringLiteral("y"));
}
bool registry::get_dorns_all_desk() const
{
    const QString s = value(KEY_DORNS_ALL_DESK).toLower();
    return s == QLatin1String("1") || s == QLatin1String("y");
}
void registry::set_dorns_all_desk(const QString& v) { setValue(KEY_DORNS_ALL_DESK, v); }

bool registry::get_follow_symbolic_links() const { return flagValue(KEY_FOLLOW_SYMBOLIC_LINKS); }
void registry::set_follow_symbolic_links(int v) { setValue(KEY_FOLLOW_SYMBOLIC_LINKS, QString::number(v)); }
bool registry::get_proxy_use_authentication() const { return flagValue(KEY_PROXY_USE_AUTHENTICATION); }
void registry::set_proxy_use_authentication(const QString& v) { setValue(KEY_PROXY_USE_AUTHENTICATION, v); }
bool registry::get_folder_selection() const { return value(KEY_FOLDER_SELECTION).toLower() == QLatin1String("1"); }
void registry::set_folder_selection(bool v) { setValue(KEY_FOLDER_SELECTION, v ? QStringLiteral("1") : QStringLiteral("0")); }
bool registry::get_folder_selection_type_dropzone() const { return flagValue(KEY_FOLDER_SELECTION_TYPE_DROPZONE); }
void registry::set_folder_selection_type_dropzone(const QString& v) { setValue(KEY_FOLDER_SELECTION_TYPE_DROPZONE, v); }
void registry::init_folder_selection_type_dropzone()
{
    // The first call switches on folder selection as a whole together with the drop zone's part.
    // Once any text is stored, "0" included, later calls change neither.
    if (value(KEY_FOLDER_SELECTION_TYPE_DROPZONE).isEmpty()) {
        set_folder_selection(true);
        setValue(KEY_FOLDER_SELECTION_TYPE_DROPZONE, QStringLiteral("1"));
    }
}
bool registry::get_folder_selection_type_screenshot() const { return flagValue(KEY_FOLDER_SELECTION_TYPE_SCREENSHOT); }
void registry::set_folder_selection_type_screenshot(const QString& v) { setValue(KEY_FOLDER_SELECTION_TYPE_SCREENSHOT, v); }
bool registry::get_folder_selection_type_dashboard() const { return flagValue(KEY_FOLDER_SELECTION_TYPE_DASHBOARD); }
void registry::set_folder_selection_type_dashboard(const QString& v) { setValue(KEY_FOLDER_SELECTION_TYPE_DASHBOARD, v); }
bool registry::get_folder_selection_type_context() const { return flagValue(KEY_FOLDER_SELECTION_TYPE_CONTEXT); }
void registry::set_folder_selection_type_context(const QString& v) { setValue(KEY_FOLDER_SELECTION_TYPE_CONTEXT, v); }
bool registry::get_dropzone_delay() const { return flagValue(KEY_DROPZONE_DELAY); }
void registry::set_dropzone_delay(const QString& v) { setValue(KEY_DROPZONE_DELAY, v); }

// Random ids.
void registry::createId(key_t key)
{
    // The text has the form {8-4-4-4-12}; without braces and dashes 32 hex digits remain.
    QString id = QUuid::createUuid().toString();
    id.remove(QLatin1Char('-'));
    id.remove(QLatin1Char('{'));
    id.remove(QLatin1Char('}'));
    // Removes the last digit everywhere it occurs, not just at the end: "3a7ba" becomes "37b". Ids
    // are therefore shorter than 32 characters and vary in length, so nothing should expect a
    // fixed size.
    if (!id.isEmpty())
        id.remove(id.back(), Qt::CaseInsensitive);
    setValue(key, id);
}
// Each call replaces the stored id with a new one, so a caller that wants to keep an id has to
// check for it first.
void registry::create_installation_id() { createId(KEY_INSTALLATION_ID); }
void registry::create_machine_id() { createId(KEY_MACHINE_ID); }

// Proxy.
bool registry::is_proxy_configured() const
{
    return !get_proxy_server_address().isEmpty() && get_proxy_server_port() > 0;
}

// Brings the stored proxy in line with the environment. The lower-case variable wins, and one that
// is set but empty counts as unset.
void registry::read_proxy_from_environment()
{
    QString text = QString::fromLocal8Bit(qgetenv("http_proxy"));
    if (text.isEmpty())
        text = QString::fromLocal8Bit(qgetenv("HTTP_PROXY"));

    if (text.isEmpty()) {
        // Without a variable the stored proxy is cleared, one taken over from an earlier
        // environment as well as one set by other means.
        if (!get_proxy_server_address().isEmpty()) {
            set_proxy_server_address(QString());
            set_proxy_server_port(0);
            // Name and password go together. An empty name is stored as the enciphered marker
            // alone, which keyMarked reads back as empty.
            if (!get_proxy_server_username().isEmpty()) {
                set_proxy_server_username(QString());
                set_proxy_server_password(QString());
            }
        }
        return;
    }

    if (!text.contains(QLatin1Char('@'))) {
        static const QRegularExpression plain(QStringLiteral("(http://)?(.*):(\\d*)/?"));
        const QRegularExpressionMatch m = plain.match(text);
        if (m.hasMatch()) {
            set_proxy_server_address(m.captured(2));
            set_proxy_server_port(m.captured(3).toInt());
        }
        return;
    }

    static const QRegularExpression withUser(
        QStringLiteral("(http://)([A-Za-z0-9]+):([A-Za-z0-9]+)(@)?(.*):(\\d*)/?"));
    const QRegularExpressionMatch m = withUser.match(text);
    if (m.hasMatch()) {
        set_proxy_server_address(m.captured(5));
        set_proxy_server_port(m.captured(6).toInt());
        set_proxy_server_username(m.captured(2));
        set_proxy_server_password(m.captured(3));
    }
}

} // namespace corvane
