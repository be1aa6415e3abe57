#ifndef CORVANE_DATA_STORE_H
#define CORVANE_DATA_STORE_H

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>
#include <string>

#include "corvane/settings/base64file.h"

namespace corvane {

// The per-user account file ".datastore": the Base64 text of a small XML document of
// eight fields. Every read and write happens under a cross-process lock (flock on the
// lock file "datastore_named_mutex<hex of $username, else the login name>" in the
// user data directory); a change is read, change and write under one hold, and the write
// replaces the file atomically. Hold it through a boost::shared_ptr or on the stack.
//
// Lock failures throw boost::interprocess::interprocess_exception.
class data_store : public QObject {
    Q_OBJECT
public:
    data_store(const std::string& path, bool create);
    ~data_store() override;

    // <user data path>/.datastore
    static std::string defaultPath();

    // The next upload request number as an 8-character, blank-filled field ("42      ").
    // Empty when the new value could not be written (the number is then not handed out).
    QByteArray nextUploadRequestId();

    // Kept for callers; the lock needs no removal (the kernel frees it with its holder).
    static void removeMutex();

    // Setters return false when the file could not be written.
    bool set_email(const QString& v);
    bool set_apikey(const QString& v);
    bool set_folder_key(const QString& v);
    bool set_folder_upload_key(const QString& v);
    bool set_folder_name(const QString& v);
    bool set_user_cookie(const QString& v);
    bool set_last_file_upload_req_id(const QString& v);
    bool set_last_startup_timestamp(const QDateTime& v);

    QString get_email();
    QString get_apikey();
    QString get_folder_key();
    QString get_folder_upload_key();
    QString get_folder_name();
    QString get_user_cookie();
    QString get_last_file_upload_req_id();
    QDateTime get_last_startup_timestamp();

    // Name and path of the lock file.
    QByteArray lockName() const { return m_lockName; }
    QString lockFilePath() const;

private:
    enum field_t {
        F_EMAIL,
        F_APIKEY,
        F_FOLDER_KEY,
        F_FOLDER_UPLOAD_KEY,
        F_FOLDER_NAME,
        F_USER_COOKIE,
        F_LAST_REQ_ID,
        F_TEXT_COUNT
    };

    void reload_datastore();
    void read_datastore(const QByteArray& document);
    QByteArray write_datastore() const;
    bool save_datastore();
    bool writeInitial();
    // Replaces the file with the document; a failure is reported once (the old file stays).
    bool writeFile(const std::string& document);
    QString getText(field_t f);
    bool setText(field_t f, const QString& v);

    QByteArray m_lockName;
    QString m_lockPath;
    std::string m_path;
    Base64File m_file;
    std::optional<QString> m_text[F_TEXT_COUNT];
    std::optional<QDateTime> m_timestamp;
};

} // namespace corvane

#endif
