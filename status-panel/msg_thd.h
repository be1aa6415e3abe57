#ifndef MSG_THD_H
#define MSG_THD_H

#include "corvane/draxle/batchuploadprogress.h"
#include "corvane/draxle/enums.h"
#include "corvane/draxle/fileuploadlist.h"
#include "corvane/ipc/receivers.h"

#include <QByteArray>
#include <QString>
#include <QThread>
#include <memory>

namespace corvane {
class Communication;
class communication_interface;
}
namespace Draxle {
class Communication;
}

// The status panel's message thread: it owns the panel's daemon client and
// its channel to the services manager, decodes the daemon's alerts there and
// relays them to the GUI thread as its own signals.
//
// Both objects are made by the constructor, before the thread runs, and
// then handed to it, so the GUI thread's slots never read a pointer that the
// thread is still writing.
class draggable_status;

class msg_thd : public QThread {
    Q_OBJECT
public:
    msg_thd();
    ~msg_thd() override;

    // False when setting up failed (logged); the panel then runs without
    // daemon alerts.
    bool isReady() const { return m_daemon != nullptr; }

    // Wires the status window to this thread both ways.
    void attach(draggable_status* window);

Q_SIGNALS:
    void receivedMessage(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender,
                         QByteArray replyQueueName, QByteArray payload);
    void batchUploadIncoming(QByteArray batchId, QString fileId, corvane::md_upload_origin_t origin);
    void batchUploadInitialized(QByteArray batchId, QString fileId, int totalFiles, qint64 totalBytes);
    void batchUploadProgress(Draxle::BatchUploadProgress progress);
    void batchUploadComplete(QByteArray batchId, QString fileId, QByteArray uploadViewUrl, int totalFilesUploaded,
                             int totalFilesFailed, int totalFilesCanceled, int totalFilesIgnored,
                             QString baseUploadPath, Draxle::FileUploadList uploadDataList,
                             corvane::md_upload_origin_t origin);
    void alertSessionStatus(Draxle::session_status_t status);
    void alertActivityState(Draxle::activity_state_t state);
    void currentBatchChangedNotification(QByteArray batchId);

public Q_SLOTS:
    void cancelUploadAttempt(QByteArray batchId);
    void pauseUploadAttempt();
    void resumeUploadAttempt();
    void showEventLogAttempt(QByteArray first, QByteArray second);

protected:
    void run() override;

private:
    corvane::Communication* m_channel = nullptr;
    std::unique_ptr<corvane::communication_interface> m_interface;
    std::unique_ptr<Draxle::Communication> m_daemon;
};

#endif
