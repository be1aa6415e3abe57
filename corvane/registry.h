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
// accessor sees what other programs wrote. Nine keys are stored enciphered (cipher.h).
class registry : public QObject
{
    Q_OBJECT
public:
    // Keys in their stored order. Append only: the index is the row of the key table.
    enum key_t {
        KEY_VERSION, KEY_LANGUAGE, KEY_LOCATION, KEY_EMAIL, KEY_UPLOAD_SLOTS, KEY_PASSWORD,
        KEY_DATA_STORE, KEY_DEFAULT_FOLDER, KEY_DEFAULT_FOLDER_UPLOAD_KEY, KEY_DEFAULT_FOLDER_PATH,
        KEY_SSL, KEY_UPLOAD_SERVER, KEY_UPDATE_SERVER, KEY_USER_DATA_PATH, KEY_RUNONCE,
        KEY_PRIORITY, KEY_FORCE_UPDATE, KEY_EULA, KEY_SHOW_DROP_ZONE, KEY_DROP_ZONE_X,
        KEY_DROP_ZONE_Y, KEY_IGNORE_HIDDEN, KEY_UPDATE_TIME, KEY_BANDWIDTH_EST,
        KEY_DISABLE_AUTO_UPDATE, KEY_JUST_UPDATED, KEY_LAUNCH_ON_BOOTUP, KEY_DORNS_ALL_DESK,
        KEY_INSTALLATION_ID, KEY_SELECTED_OPTIONS_TAB, KEY_FOLLOW_SYMBOLIC_LINKS, KEY_MACHINE_ID,
        KEY_PROXY_SERVER_ADDRESS, KEY_PROXY_SERVER_PORT, KEY_PROXY_SERVER_USERNAME,
        KEY_PROXY_SERVER_PASSWORD, KEY_PROXY_USE_AUTHENTICATION, KEY_FOLDER_SELECTION,
        KEY_DEFAULT_FOLDER_SELECTED, KEY_FOLDER_SELECTION_TYPE_DROPZONE,
        KEY_FOLDER_SELECTION_TYPE_SCREENSHOT, KEY_FOLDER_SELECTION_TYPE_DASHBOARD,
        KEY_FOLDER_SELECTION_TYPE_CONTEXT, KEY_FOLDER_SELECTION_STATUS,
        KEY_SCREENSHOT_SELECTEDCOLOR, KEY_DROPZONE_DELAY, KEY_DEFAULT_FOLDER_UPLOAD_PATH,
        KEY_COUNT
    };

    explicit registry(QObject* parent = nullptr);
    ~registry() override;

    // The stored name of a key ("Location", "email", ...).
    static QString keyName(key_t key);
    // Path of the user-scope settings file.
    static QString settingsFilePath();

    QString get_version() const;               void set_version(const QString& v);
    QString get_language() const;              void set_language(const QString& v);
    QString get_location() const;              void set_location(const QString& v);
    QString get_system_location() const;       // system scope, read only
    QString get_email() const;                 void set_email(const QString& v);
    QString get_stored_email() const;          // enciphered text as stored
    int get_upload_slots() const;              void set_upload_slots(int v);
    QString get_password() const;              void set_password(const QString& v);
    QString get_stored_password() const;       // enciphered text as stored
    QString get_data_store() const;            void set_data_store(const QString& v);
    QString get_default_folder() const;        void set_default_folder(const QString& v);
    QString get_default_folder_upload_key() const; void set_default_folder_upload_key(const QString& v);
    QString get_default_folder_path() const;   void set_default_folder_path(const QString& v);
    int get_ssl() const;                       void set_ssl(const QString& v);
    int get_upload_server() const;             // 0 live, 1 dev, 2 devtest
    int get_update_server() const;             // 0 live, 1 dev, 2 devtest
    QString get_user_data_path() const;        // created when missing
    bool get_runonce() const;                  void set_runonce();
    void reset_runonce_without_account();
    int get_priority() const;                  void set_priority(int v);
    int get_force_update() const;              void set_force_update(int v);
    QString get_eula() const;                  void set_eula(const QString& v);
    QString get_show_drop_zone() const;        void set_show_drop_zone(const QString& v);
    int get_drop_zone_x() const;               void set_drop_zone_x(int v);
    int get_drop_zone_y() const;               void set_drop_zone_y(int v);
    int get_ignore_hidden() const;             void set_ignore_hidden(int v);
    QString get_update_time() const;           void set_update_time(const QString& v);
    qint64 get_bandwidth_est() const;          void set_bandwidth_est(qint64 v);
    QString get_disable_auto_update() const;   void set_disable_auto_update(int v);
    int get_just_updated() const;              void set_just_updated(int v);
    bool get_launch_on_bootup() const;         void set_launch_on_bootup(const QString& v);
    void init_launch_on_bootup();
    bool get_dorns_all_desk() const;           void set_dorns_all_desk(const QString& v);
    QString get_installation_id() const;       void create_installation_id();
    int get_selected_options_tab() const;      void set_selected_options_tab(int v);
    bool get_follow_symbolic_links() const;    void set_follow_symbolic_links(int v);
    QString get_machine_id() const;            void create_machine_id();
    QString get_proxy_server_address() const;  void set_proxy_server_address(const QString& v);
    int get_proxy_server_port() const;         void set_proxy_server_port(int v);
    QString get_proxy_server_username() const; void set_proxy_server_username(const QString& v);
    QString get_proxy_server_password() const; void set_proxy_server_password(const QString& v);
    bool get_proxy_use_authentication() const; void set_proxy_use_authentication(const QString& v);
    bool get_folder_selection() const;         void set_folder_selection(bool v);
    QString get_default_folder_selected() const; void set_default_folder_selected(const QString& v);
    bool get_folder_selection_type_dropzone() const; void set_folder_selection_type_dropzone(const QString& v);
    void init_folder_selection_type_dropzone();
    bool get_folder_selection_type_screenshot() const; void set_folder_selection_type_screenshot(const QString& v);
    bool get_folder_selection_type_dashboard() const;  void set_folder_selection_type_dashboard(const QString& v);
    bool get_folder_selection_type_context() const;    void set_folder_selection_type_context(const QString& v);
    bool is_folder_selection_status(int v) const;      void set_folder_selection_status(int v);
    QString get_screenshot_selectedcolor() const;      void set_screenshot_selectedcolor(const QString& v);
    bool get_dropzone_delay() const;                   void set_dropzone_delay(const QString& v);
    QString get_default_folder_upload_path() const;    void set_default_folder_upload_path(const QString& v);

    // Writes the proxy found in http_proxy (else HTTP_PROXY) into the proxy settings, or
    // clears a stored proxy when neither is set. The daemon calls it once at start.
    void read_proxy_from_environment();
    bool is_proxy_configured() const;

    // The machine-marker form of the value cipher for a text that is not stored.
    QString encipher_with_machine_marker(const QString& text) const;
    QString decipher_with_machine_marker(const QString& data) const; // empty when the marker fails

    // The text of a key as stored (no read rule, no deciphering), and a raw write.
    QString storedText(key_t key) const;
    void setStoredText(key_t key, const QString& text);

    // The failure text of the default-folder keys.
    static const char* const FAILED_DEFAULT_FOLDER;

private:
    std::unique_ptr<QSettings> settings() const;
    QString value(key_t key) const;
    void setValue(key_t key, const QString& text);
    int intValue(key_t key, int fallback) const;
    bool flagValue(key_t key) const;
    QString keyMarked(key_t key) const;
    void setKeyMarked(key_t key, const QString& v);
    QString machineMarked(key_t key) const;
    void setMachineMarked(key_t key, const QString& v);
    QString stripMachineMarker(const QString& deciphered, bool* ok) const;
    void createId(key_t key);

    const QString m_organisation;
    const QString m_application;
};

} // namespace corvane

#endif
