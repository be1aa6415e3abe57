#pragma once

#include "corvane/draxle/enums.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

namespace Draxle {
class Communication;
}

// One file the daemon downloads for the update machinery (the change log).
//
//   IDLE --start--> REQUESTED --progress--> DOWNLOADING <--progress-- STALLED
//     ^                |                        |  \--10 s silent--> STALLED
//     |                |                        v
//   FAILED <--error / not handed over / no file--+--complete--> READY
//
// The daemon saves into a temporary file beside the target; only a complete
// download replaces the target, so a failed one never costs the copy kept from
// an earlier run.
class CUpdateFile : public QObject {
    Q_OBJECT
public:
    enum update_type_t { UPDATE_TYPE_BINARIES = 0, UPDATE_TYPE_FRAMEWORKS = 1, UPDATE_TYPE_CHANGELOG = 2 };
    enum download_state_t {
        DOWNLOAD_STATE_IDLE = 0,
        DOWNLOAD_STATE_REQUESTED = 1,
        DOWNLOAD_STATE_DOWNLOADING = 2,
        DOWNLOAD_STATE_STALLED = 3,
        DOWNLOAD_STATE_READY = 4,
        DOWNLOAD_STATE_FAILED = 5
    };
    struct download_error_t {
        qint32 kind = 0;
        Draxle::download_error_t code = Draxle::download_error_t(0);
    };

    // Throws std::runtime_error for a null client, an empty URL or an empty target.
    CUpdateFile(Draxle::Communication* comm, update_type_t type, const QByteArray& url, const QString& target,
                QObject* parent = nullptr);

    bool start();
    download_state_t state() const { return m_state; }
    update_type_t type() const { return m_type; }
    QString target() const { return m_target; }
    // Where the daemon writes while the download runs.
    QString temporaryTarget() const { return m_target + QStringLiteral(".download"); }

    static QString errorText(const download_error_t& error);

Q_SIGNALS:
    void downloadStarted(CUpdateFile::update_type_t type);
    void downloadProgress(CUpdateFile::update_type_t type, int percent);
    void downloadReady(CUpdateFile::update_type_t type);
    void downloadFailed(CUpdateFile::update_type_t type, CUpdateFile::download_error_t error);
    void downloadStalled(CUpdateFile::update_type_t type);

public Q_SLOTS:
    void fileDownloadProgress(QByteArray id, qint64 fileSize, qint64 bytesWritten);
    void fileDownloadComplete(QByteArray id, QString url, QString savePath, QString fileName, qint64 size);
    void fileDownloadError(QByteArray id, QString url, QString savePath, Draxle::download_error_t code);
    void fileDownloadStalled();

private:
    void fail(qint32 kind, Draxle::download_error_t code = Draxle::download_error_t(0));

    Draxle::Communication* m_comm;
    download_state_t m_state = DOWNLOAD_STATE_IDLE;
    QByteArray m_url;
    QString m_target;
    update_type_t m_type;
    QByteArray m_requestId;
    QTimer m_stallTimer;
};

Q_DECLARE_METATYPE(CUpdateFile::update_type_t)
Q_DECLARE_METATYPE(CUpdateFile::download_error_t)
