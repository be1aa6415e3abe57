#ifndef CORVANE_REGISTRY_H
#define CORVANE_REGISTRY_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QSettings;

namespace corvane {

// The per-user settings store of the suite: an INI file of organisation "Quovra",
// application "tandro" in the user scope (~/.config/Quovra/tandro.conf), created 0600.
// Create one wherever a setting is needed and drop it again; it caches nothing, so each
// accessor sees what other programs wrote. Nine keys are stored enciphered (cipher.h);
// without the deployment file (deployment.h) none of them is written.
// The key table: one row per key, in stored order (append only: the row is the
// key's index). Columns: enumerator (KEY_...), accessor name (get_/set_...), the
// stored name, the stored form, and the value read when the key is missing.
// Forms, and the accessors each one makes:
//   Text           QString get;  set(QString)   the text as stored
//   Number         int get;      set(int)       decimal; the default when empty, 0 when not a number
//   Flag           bool get;     set(QString)   true when stored "1"; set writes the text as given
//   FlagNumber     bool get;     set(int)       true when stored "1"; set writes the number
//   YesFlag        bool get;     set(QString)   true when stored "1" or "y" (any case)
//   KeyMarked      QString get;  set(QString)   enciphered behind the deployment's key marker
//   MachineMarked  QString get;  set(QString)   enciphered behind the machine marker; the default
//                                               when the marker does not match
//   Ciphered       QString get;  set(QString)   enciphered without a marker
//   Custom         accessors written out below, for keys whose read or write rule is their own
#define CORVANE_REGISTRY_KEYS(X) \
    X(VERSION, version, "Version", Text, "") \
    X(LANGUAGE, language, "Language", Text, "") \
    X(LOCATION, location, "Location", Text, "") \
    X(EMAIL, email, "email", KeyMarked, "") \
    X(UPLOAD_SLOTS, upload_slots, "upload slots", Number, 0) \
    X(PASSWORD, password, "password", MachineMarked, "") \
    X(DATA_STORE, data_store, "Data Store", Text, "") \
    X(DEFAULT_FOLDER, default_folder, "Default Folder", MachineMarked, FAILED_DEFAULT_FOLDER) \
    X(DEFAULT_FOLDER_UPLOAD_KEY, default_folder_upload_key, "Default Folder Upload Key", MachineMarked, \
      FAILED_DEFAULT_FOLDER) \
    X(DEFAULT_FOLDER_PATH, default_folder_path, "Default Folder Path", Ciphered, "") \
    X(SSL, ssl, "SSL", Custom, 1) \
    X(UPLOAD_SERVER, upload_server, "upload_server", Custom, 0) \
    X(UPDATE_SERVER, update_server, "update_server", Custom, 0) \
    X(USER_DATA_PATH, user_data_path, "user_data_path", Custom, "~/.config/Quovra") \
    X(RUNONCE, runonce, "runonce", Custom, false) \
    X(PRIORITY, priority, "Priority", Number, 0) \
    X(FORCE_UPDATE, force_update, "Force update", Number, 0) \
    X(EULA, eula, "EULA", Text, "") \
    X(SHOW_DROP_ZONE, show_drop_zone, "Show Drop Zone", Text, "") \
    X(DROP_ZONE_X, drop_zone_x, "Drop Zone Location x-pos", Number, 0) \
    X(DROP_ZONE_Y, drop_zone_y, "Drop Zone Location y-pos", Number, 0) \
    X(IGNORE_HIDDEN, ignore_hidden, "ignore hidden", Number, 0) \
    X(UPDATE_TIME, update_time, "Update_Time", Text, "") \
    X(BANDWIDTH_EST, bandwidth_est, "BandwidthEst", Custom, 0) \
    X(DISABLE_AUTO_UPDATE, disable_auto_update, "disable auto update", Custom, "") \
    X(JUST_UPDATED, just_updated, "just_updated", Number, 0) \
    X(LAUNCH_ON_BOOTUP, launch_on_bootup, "launch_on_bootup", YesFlag, false) \
    X(DORNS_ALL_DESK, dorns_all_desk, "dorns_all_desk", YesFlag, false) \
    X(INSTALLATION_ID, installation_id, "installation_id", Custom, "") \
    X(SELECTED_OPTIONS_TAB, selected_options_tab, "selected_options_tab", Number, -1) \
    X(FOLLOW_SYMBOLIC_LINKS, follow_symbolic_links, "follow_symbolic_links", FlagNumber, false) \
    X(MACHINE_ID, machine_id, "machine_id", Custom, "") \
    X(PROXY_SERVER_ADDRESS, proxy_server_address, "proxy_server_address", Text, "") \
    X(PROXY_SERVER_PORT, proxy_server_port, "proxy_server_port", Custom, -1) \
    X(PROXY_SERVER_USERNAME, proxy_server_username, "proxy_server_username", KeyMarked, "") \
    X(PROXY_SERVER_PASSWORD, proxy_server_password, "proxy_server_password", KeyMarked, "") \
    X(PROXY_USE_AUTHENTICATION, proxy_use_authentication, "proxy_use_authentication", Flag, false) \
    X(FOLDER_SELECTION, folder_selection, "folder_selection", Custom, false) \
    X(DEFAULT_FOLDER_SELECTED, default_folder_selected, "Default Folder Selected", MachineMarked, \
      FAILED_DEFAULT_FOLDER) \
    X(FOLDER_SELECTION_TYPE_DROPZONE, folder_selection_type_dropzone, "folder_selection_type_dropzone", Flag, false) \
    X(FOLDER_SELECTION_TYPE_SCREENSHOT, folder_selection_type_screenshot, "folder_selection_type_screenshot", Flag, \
      false) \
    X(FOLDER_SELECTION_TYPE_DASHBOARD, folder_selection_type_dashboard, "folder_selection_type_dashboard", Flag, \
      false) \
    X(FOLDER_SELECTION_TYPE_CONTEXT, folder_selection_type_context, "folder_selection_type_context", Flag, false) \
    X(FOLDER_SELECTION_STATUS, folder_selection_status, "folder_selection_status", Custom, 0) \
    X(SCREENSHOT_SELECTEDCOLOR, screenshot_selectedcolor, "screenshot_selectedcolor", Text, "") \
    X(DROPZONE_DELAY, dropzone_delay, "dropzone_delay", Flag, false) \
    X(DEFAULT_FOLDER_UPLOAD_PATH, default_folder_upload_path, "Default Folder Upload Path", Ciphered, "")

// The accessors each form declares (see the table above).
#define CORVANE_REGISTRY_DECLARE_Text(n) \
    QString get_##n() const; \
    void set_##n(const QString& v);
#define CORVANE_REGISTRY_DECLARE_Number(n) \
    int get_##n() const; \
    void set_##n(int v);
#define CORVANE_REGISTRY_DECLARE_Flag(n) \
    bool get_##n() const; \
    void set_##n(const QString& v);
#define CORVANE_REGISTRY_DECLARE_FlagNumber(n) \
    bool get_##n() const; \
    void set_##n(int v);
#define CORVANE_REGISTRY_DECLARE_YesFlag(n) \
    bool get_##n() const; \
    void set_##n(const QString& v);
#define CORVANE_REGISTRY_DECLARE_KeyMarked(n) \
    QString get_##n() const; \
    void set_##n(const QString& v);
#define CORVANE_REGISTRY_DECLARE_MachineMarked(n) \
    QString get_##n() const; \
    void set_##n(const QString& v);
#define CORVANE_REGISTRY_DECLARE_Ciphered(n) \
    QString get_##n() const; \
    void set_##n(const QString& v);
#define CORVANE_REGISTRY_DECLARE_Custom(n)
#define CORVANE_REGISTRY_DECLARE(K, n, name, form, fallback) CORVANE_REGISTRY_DECLARE_##form(n)
#define CORVANE_REGISTRY_ENUMERATOR(K, n, name, form, fallback) KEY_##K,

class registry : public QObject {
    Q_OBJECT
public:
    // Keys in their stored order: the rows of the key table.
    enum key_t { CORVANE_REGISTRY_KEYS(CORVANE_REGISTRY_ENUMERATOR) KEY_COUNT };

    explicit registry(QObject* parent = nullptr);
    ~registry() override;

    // The stored name of a key ("Location", "email", ...).
    static QString keyName(key_t key);
    // Path of the user-scope settings file.
    static QString settingsFilePath();

    // Accessors of the table's regular forms.
    CORVANE_REGISTRY_KEYS(CORVANE_REGISTRY_DECLARE)

    // Keys of their own form, and the extra accessors of some regular ones.
    QString get_system_location() const; // system scope, read only
    QString get_stored_email() const; // enciphered text as stored
    QString get_stored_password() const; // enciphered text as stored
    int get_ssl() const;
    void set_ssl(const QString& v); // 1 unless a number is stored
    int get_upload_server() const; // 0 live, 1 dev, 2 devtest
    // The one report of a service other than the live one ("Dev mode set: N" on
    // standard output) for a get_upload_server() value; nothing for 0.
    static void report_dev_mode(int uploadServer);
    int get_update_server() const; // 0 live, 1 dev, 2 devtest
    QString get_user_data_path() const; // created when missing
    bool get_runonce() const;
    void set_runonce();
    void reset_runonce_without_account();
    qint64 get_bandwidth_est() const;
    void set_bandwidth_est(qint64 v);
    QString get_disable_auto_update() const;
    void set_disable_auto_update(int v);
    void init_launch_on_bootup();
    QString get_installation_id() const;
    void create_installation_id();
    QString get_machine_id() const;
    void create_machine_id();
    int get_proxy_server_port() const;
    void set_proxy_server_port(int v); // 0 clears it
    bool get_folder_selection() const;
    void set_folder_selection(bool v);
    void init_folder_selection_type_dropzone();
    bool is_folder_selection_status(int v) const;
    void set_folder_selection_status(int v);

    // Writes the proxy found in http_proxy (else HTTP_PROXY) into the proxy settings, or
    // clears a stored proxy when neither is set. The daemon calls it once at start.
    void read_proxy_from_environment();
    bool is_proxy_configured() const;

    // The machine-marker form of the value cipher for a text that is not stored.
    QString encipher_with_machine_marker(const QString& text) const;
    QString decipher_with_machine_marker(const QString& data) const; // empty when the marker fails

    // The text of a key as stored (no read rule, no deciphering), and a raw write
    // (false when the settings file could not be written: see setValue).
    QString storedText(key_t key) const;
    bool setStoredText(key_t key, const QString& text);

    // The failure text of the default-folder keys.
    static const char* const FAILED_DEFAULT_FOLDER;

private:
    std::unique_ptr<QSettings> settings() const;
    QString value(key_t key) const;
    // Replaces the settings file whole, or leaves it as it was and returns false; the
    // value is then kept in this process (read back from there, written with the
    // next change) and the failure is reported once (WriteFailureReport).
    bool setValue(key_t key, const QString& text);
    int intValue(key_t key, int fallback) const;
    bool flagValue(key_t key) const;
    QString keyMarked(key_t key) const;
    void setKeyMarked(key_t key, const QString& v);
    QString machineMarked(key_t key, const QString& whenUnmarked) const;
    bool yesValue(key_t key) const;
    void setMachineMarked(key_t key, const QString& v);
    void setCiphered(key_t key, const QString& v);
    QString stripMachineMarker(const QString& deciphered, bool* ok) const;
    void createId(key_t key);

    const QString m_organisation;
    const QString m_application;
};

} // namespace corvane

#endif
