#pragma once

#include "cupdatefile.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

namespace corvane {
class Communication;
}
namespace Draxle {
class Communication;
}
class CUpdateTime;
class CUpdateVersionHandler;

// Checks the service for a newer release of the suite: automatically (shortly
// after start, every 24 hours, and when the first run ends) and when the user
// asks. It asks the daemon for the update description, picks the package of
// this system, and offers a newer package through a notice whose link the user
// follows; it downloads and installs no release. It also has the daemon fetch
// the release's change log for the change-log window.
class CUpdateManager : public QObject {
    Q_OBJECT
public:
    enum platform_t {
        PLATFORM_UBUNTU64 = 0,
        PLATFORM_UBUNTU32 = 1,
        PLATFORM_FEDORA64 = 2,
        PLATFORM_FEDORA32 = 3,
        PLATFORM_UNKNOWN = 4
    };

    // What the platform is judged from.
    struct PlatformFacts {
        QString kernelVersion; // what "uname -v" prints
        QString processor; // what "uname -p" prints, or the machine's architecture
        QString osRelease; // the text of /etc/os-release
    };

    // The release's own version.
    static const char* const currentVersion;

    // channel: the services manager's endpoint (receiver 5); null takes it.
    explicit CUpdateManager(corvane::Communication* channel = nullptr, QObject* parent = nullptr);
    ~CUpdateManager() override;

    static QString packageName(platform_t platform);
    static platform_t classifyPlatform(const PlatformFacts& facts);
    static PlatformFacts systemFacts();
    static platform_t detectPlatform();
    // True for an https link to one of the service's hosts: the only links the
    // update notice opens.
    static bool isOfferedLocation(const QString& location);
    static QString downloadStatusText(const QString& what, CUpdateFile::update_type_t type);

    QByteArray getUpdateVersion() const { return m_remoteVersion; }
    QString noticeText() const { return m_noticeText; }
    bool isChangeLogPending() const;
    bool isDownloadActive() const;
    bool isAutoCheckPending() const { return m_autoCheckPending; }

Q_SIGNALS:
    void update_check_status(bool unused, QString text);
    void changelog_check_status(bool failure, QString text);
    void changelog_ready();

public Q_SLOTS:
    void checkForAutoUpdate();
    void checkForAutoUpdate(bool);
    void checkForUpdate();
    void checkForUpdate(bool);
    void checkForChangeLog();
    void resetAutoUpdateFlag();
    void waitForUpdateXml_recv(QByteArray id, qint32 httpStatus, QByteArray body);
    void showDownloadUpdateDialog();

    void singleFileDownloadStarted(CUpdateFile::update_type_t type);
    void singleFileDownloadStalled(CUpdateFile::update_type_t type);
    void singleFileDownloadReady(CUpdateFile::update_type_t type);
    void singleFileDownloadFailed(CUpdateFile::update_type_t type, CUpdateFile::download_error_t error);
    void singleFileDownloadProgress(CUpdateFile::update_type_t type, int percent);

private:
    void evaluateUpdate();
    bool isUpdateRequired(const QByteArray& remoteVersion, platform_t platform);
    void fetchChangeLog();
    bool createDownload(CUpdateFile::update_type_t type, const QByteArray& url, const QString& target);
    void startDownloads();
    QString value(platform_t platform, const char* child) const;
    void reportDownloadState(CUpdateFile::update_type_t type, const QString& what);

    corvane::Communication* m_channel;
    Draxle::Communication* m_daemon;
    QByteArray m_updateRequestId;
    QByteArray m_changeLogRequestId;
    bool m_lastCheckAutomatic = false;
    // Set by the first description that offered an older release; later notices
    // keep its wording, which names no version.
    bool m_downgradeOffered = false;
    QMap<CUpdateFile::update_type_t, std::shared_ptr<CUpdateFile>> m_downloads;
    QTimer* m_dailyTimer;
    QPointer<QTimer> m_pendingResetTimer;
    bool m_autoCheckPending = false;
    QByteArray m_remoteVersion = "0";
    QString m_noticeText;
    CUpdateVersionHandler* m_versionHandler;
    QByteArray m_description;
    CUpdateTime* m_checkTime;
};
