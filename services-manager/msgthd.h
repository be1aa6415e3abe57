#ifndef SELKOR_MSGTHD_H
#define SELKOR_MSGTHD_H

#include "corvane/draxle/batchuploadprogress.h"
#include "corvane/draxle/enums.h"
#include "corvane/draxle/fileuploadlist.h"
#include "services-manager/selkortypes.h"

#include <QString>
#include <QThread>
#include <memory>

namespace corvane {
class Communication;
}
namespace Draxle {
class Communication;
}

// The services manager's message thread: its daemon client lives here, so the
// daemon's alerts are decoded off the GUI thread; they reach the GUI thread as
// queued signals. The object itself belongs to the GUI thread.
class msg_thd : public QThread {
    Q_OBJECT
public:
    explicit msg_thd(QObject* parent = nullptr);
    ~msg_thd() override;

    // The status rules, applied to the problem list (GUI thread).
    void applySessionStatus(int status);
    bool hibernating() const { return m_hibernating; }
    QString email() const { return m_email; }

Q_SIGNALS:
    void bad_session();
    void set_network_connection_status(network_status_t status);
    void batchUploadIncoming(QByteArray batchId, QString fileId, corvane::md_upload_origin_t origin);
    void batchUploadInitialized(QByteArray batchId, QString fileId, int totalFilesInBatch, qint64 totalBytesInBatch);
    void batchUploadProgress(Draxle::BatchUploadProgress progress);
    void batchUploadComplete(QByteArray batchId, QString fileId, QByteArray uploadViewUrl, int totalFilesUploaded,
                             int totalFilesFailed, int totalFilesCanceled, int totalFilesIgnored,
                             QString baseUploadPath, Draxle::FileUploadList uploadDataList,
                             corvane::md_upload_origin_t origin);
    void currentBatchChangedNotification(QByteArray batchId);
    void alertActivityState(Draxle::activity_state_t state);
    void reLogin();
    void exitAll();
    // Emitted in the thread once its daemon client is set up (tests wait for it).
    void daemonClientReady();

public Q_SLOTS:
    void DraxleStatus_change(Draxle::session_status_t status);
    void systemHibernationInitiated();
    void systemHibernationEnded();
    void email_set(QString email);
    void pauseUploadAttempt();
    void resumeUploadAttempt();
    void cancelUploadAttempt();

protected:
    void run() override;

private:
    void InitOstrelIPC();

    QString m_email;
    corvane::Communication* m_channel = nullptr;
    std::unique_ptr<Draxle::Communication> m_daemon; // lives in this thread
    bool m_hibernating = false;
};

#endif
