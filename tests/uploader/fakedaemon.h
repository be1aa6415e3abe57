// The test process as the daemon's receiver: it answers pings like the daemon and
// records the upload requests that arrive, decoded.
#ifndef QV_TESTS_FAKEDAEMON_H
#define QV_TESTS_FAKEDAEMON_H

#include "corvane/ipc/receivers.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

struct UploadRequest {
    int type = 0;
    QByteArray id;
    QString path;
    QByteArray batchId;
    qint32 batchSize = -1;
    QByteArray folderKey;
};

// Decodes the payload of MESSAGE_TYPE_BATCH_UPLOAD (path, batch id, size, folder key).
UploadRequest decodeBatchUpload(const QByteArray& id, const QByteArray& payload);
// Decodes the payload of MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SHELL (path, size, batch id).
UploadRequest decodeShellFolderChoice(const QByteArray& id, const QByteArray& payload);

class FakeDaemon : public QObject {
    Q_OBJECT
public:
    // Listens on receiver 2 of this process's user and home.
    bool listen();
    // Waits, processing events, until count requests arrived or timeoutMs passed.
    bool waitFor(int count, int timeoutMs);
    // Processes events for a while so that late requests would show.
    void settle(int ms);

    QList<UploadRequest> requests;

private Q_SLOTS:
    void onMessage(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender, QByteArray replyAddress,
                   QByteArray payload);
};

#endif
