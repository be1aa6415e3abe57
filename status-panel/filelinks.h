#ifndef FILELINKS_H
#define FILELINKS_H

#include "corvane/draxle/enums.h"
#include "corvane/draxle/fileuploadlist.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomNode>
#include <QObject>
#include <QString>
#include <QTimer>

namespace Draxle {
class Communication;
}

// Gathers the share links of a finished batch's files from the daemon and
// hands the batch back with every link filled in.
//
//   requestLinks ──► request in flight ──reply──► next request ... ──► last reply
//        │                 │ error reply, or no reply in time                │
//        │                 ▼                                                  ▼
//        └─ no keys ──► fillMissingLinks ──► 1 s ──► receivedFileLinks ──► deleted (when asked)
//
// Requests carry at most 100 quick keys and go one after the other. A reply
// that is an error (not HTTP 200, not parsable, not a "response" document)
// or that does not come within the reply time-out ends the gathering with the
// links found so far; the rest get their standard link, so every batch ends
// in its popup. A failed file gets no link.
class FileLinks : public QObject {
    Q_OBJECT
public:
    struct BatchRecord {
        QByteArray batchId;
        QString fileId;
        QByteArray uploadViewUrl;
        int totalFilesUploaded = 0;
        int totalFilesFailed = 0;
        int totalFilesCanceled = 0;
        int totalFilesIgnored = 0;
        QString baseUploadPath;
        Draxle::FileUploadList uploadDataList;
        corvane::md_upload_origin_t origin = corvane::MD_UPLOAD_ORIGIN_FILE;
    };

    static constexpr int kKeysPerRequest = 100;
    static constexpr int kReplyTimeoutMs = 30000;
    static constexpr int kHandBackDelayMs = 1000;

    explicit FileLinks(QObject* parent = nullptr);
    ~FileLinks() override;

    void setDeleteWhenDone(bool deleteWhenDone) { m_deleteWhenDone = deleteWhenDone; }
    void requestLinks(const BatchRecord& record);

    // For tests: a shorter wait for a lost reply, and the id in flight.
    void setReplyTimeout(int ms) { m_replyTimer.setInterval(ms); }
    QByteArray requestId() const { return m_requestId; }

    static QString childText(const QDomNode& parent, const QString& name);

public Q_SLOTS:
    void extractFileLinkXML(QByteArray id, qint32 httpResponseCode, QByteArray responseText);
    void completed_requests();
    void sendFileLinkSignal();

Q_SIGNALS:
    void receivedFileLinks(QByteArray batchId, QString fileId, QByteArray uploadViewUrl, int totalFilesUploaded,
                           int totalFilesFailed, int totalFilesCanceled, int totalFilesIgnored, QString baseUploadPath,
                           Draxle::FileUploadList uploadDataList, corvane::md_upload_origin_t origin);
    // The XML requests sent, keys comma-joined as on the wire.
    void requestSent(QByteArray id, QByteArray quickKeys);

private Q_SLOTS:
    void replyTimedOut();

private:
    void sendNextRequest();
    void finish();
    void setFileLink(const QString& link, const QString& quickKey);
    void fillMissingLinks();
    void checkViewUrl();

    BatchRecord m_batch;
    QByteArray m_requestId;
    bool m_deleteWhenDone = false;
    QDomDocument m_document;
    Draxle::Communication* m_daemon = nullptr;
    int m_remaining = 0;
    int m_next = 0;
    bool m_started = false;
    bool m_finished = false;
    QTimer m_replyTimer;
};

#endif
