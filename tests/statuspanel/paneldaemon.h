// The test process as the daemon: it listens on receiver 2, so the panel's
// own endpoint (the process's one named receiver) is this one, and whatever
// the panel sends to the daemon arrives here. Alerts it plays carry sender 2
// like the daemon's. File-links requests are answered from a script, or lost.
#ifndef QV_TESTS_PANELDAEMON_H
#define QV_TESTS_PANELDAEMON_H

#include "corvane/draxle/batchuploadprogress.h"
#include "corvane/draxle/fileuploadlist.h"
#include "corvane/receivers.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

namespace corvane {
class Communication;
}

class PanelDaemon : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        corvane::message_type_t type = corvane::MESSAGE_TYPE_NONE;
        QByteArray id;
        QByteArray payload;
    };

    // Listens on receiver 2; false when the endpoint could not be opened.
    bool listen();
    corvane::Communication* channel() const { return m_channel; }

    // How file-links requests are answered: with this code and text (the
    // text may hold "%KEYS%" for the keys asked for), or never.
    void answerFileLinks(qint32 code, const QByteArray& text) { m_code = code; m_text = text; m_lose = false; }
    void loseFileLinks() { m_lose = true; }

    // Alerts, as the daemon sends them (empty id).
    void activity(int state);
    void incoming(const QByteArray& batchId, const QString& fileId);
    void initialized(const QByteArray& batchId, const QString& fileId, int files, qint64 bytes);
    void progress(const Draxle::BatchUploadProgress& record);
    void complete(const QByteArray& batchId, const QString& fileId, const QByteArray& viewUrl, int uploaded,
                  int failed, const Draxle::FileUploadList& files);
    void plain(corvane::message_type_t type, const QByteArray& payload = QByteArray());

    // Requests that arrived, oldest first; waitFor runs the event loop.
    QList<Request> requests;
    QList<Request> take(corvane::message_type_t type);
    bool waitFor(corvane::message_type_t type, int count, int timeoutMs = 10000);

    // The standard reply of the service for a set of keys.
    static QByteArray linksXml(const QList<QPair<QByteArray, QString>>& keyAndView);

private Q_SLOTS:
    void onMessage(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender,
                   QByteArray replyAddress, QByteArray payload);

private:
    void alert(corvane::message_type_t type, const QByteArray& payload);

    corvane::Communication* m_channel = nullptr;
    qint32 m_code = 200;
    QByteArray m_text;
    bool m_lose = false;
};

#endif
