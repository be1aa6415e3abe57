/*
 * Plays the daemon's side of the message channel for the panel's tests. Messages that arrive on
 * the channel reach onMessage, which records the requests a test may ask about and answers the
 * file-links ones from the scripted code and text. The other way, the alert methods encode a
 * protocol record and send it to the channel's own queue. Tests then look at the recorded requests
 * through waitFor and take. listen() has to succeed before an alert is played, since alert() sends
 * through the channel it stores.
 */
#include "paneldaemon.h"

#include "corvane/communication.h"
#include "corvane/draxle/protocol.h"

#include <QDeadlineTimer>
#include <QTest>

namespace P = Draxle::Protocol;

bool PanelDaemon::listen()
{
    // Opening the endpoint reports failure by throwing. The assignment is then never made, so
    // m_channel keeps its former value.
    try {
        m_channel = corvane::Communication::instance(corvane::LISTENER_DRAXLE);
    } catch (const std::exception&) {
        return false;
    }
    connect(m_channel, &corvane::Communication::receivedMessage, this, &PanelDaemon::onMessage);
    return true;
}

void PanelDaemon::onMessage(corvane::message_type_t type, QByteArray id, corvane::receivers_t sender,
                            QByteArray replyAddress, QByteArray payload)
{
    Q_UNUSED(sender);
    // Only requests: what this process sends as the daemon comes back here too.
    if (type > corvane::MESSAGE_TYPE_FILE_UPLOAD_ERROR && type != corvane::MESSAGE_TYPE_FILE_LINKS_XML
        && type != corvane::MESSAGE_TYPE_SHOW_EVENT_LOG)
        return;
    // A type that passes the filter above but is not named here goes unrecorded, so waiting for
    // one would run into the timeout.
    if (type == corvane::MESSAGE_TYPE_REGISTER_ALERTS || type == corvane::MESSAGE_TYPE_CANCEL_BATCH_UPLOAD
        || type == corvane::MESSAGE_TYPE_BATCH_UPLOAD_SET_PAUSE_STATE
        || type == corvane::MESSAGE_TYPE_REQUEST_BATCH_QUEUE_REORDER || type == corvane::MESSAGE_TYPE_FILE_LINKS_XML
        || type == corvane::MESSAGE_TYPE_SHOW_EVENT_LOG)
        requests.append({type, id, payload});
    // The request is recorded before this check, so a lost one still counts for waitFor and take.
    if (type != corvane::MESSAGE_TYPE_FILE_LINKS_XML || m_lose)
        return;
    P::FileLinksXml asked;
    if (!P::decode(payload, asked))
        return;
    // The keys go into a copy, so that "%KEYS%" is still in m_text for the next request.
    QByteArray text = m_text;
    text.replace("%KEYS%", asked.quickKeys);
    m_channel->send(replyAddress, corvane::MESSAGE_TYPE_FILE_LINKS_XML_RESPONSE, id,
                    P::encode(P::XmlResponse{m_code, text}), false);
}

// The index moves on only when nothing was taken, because takeAt shifts the next request into its
// place. With types A, B, A, taking A returns two requests and leaves B.
QList<PanelDaemon::Request> PanelDaemon::take(corvane::message_type_t type)
{
    QList<Request> out;
    for (int i = 0; i < requests.size();) {
        if (requests.at(i).type == type)
            out.append(requests.takeAt(i));
        else
            ++i;
    }
    return out;
}

// Counts only what is still in the list, so requests already removed by take() no longer help. The
// count comes before the deadline check: requests that are already there give true even with a
// timeout of 0.
bool PanelDaemon::waitFor(corvane::message_type_t type, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int n = 0;
        for (const Request& r : std::as_const(requests))
            n += r.type == type ? 1 : 0;
        if (n >= count)
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
}

void PanelDaemon::alert(corvane::message_type_t type, const QByteArray& payload)
{
    m_channel->send(m_channel->ownQueueName(), type, QByteArray(), payload, true);
}

void PanelDaemon::activity(int state)
{
    alert(corvane::MESSAGE_TYPE_ACTIVITY_ALERT, P::encode(P::ActivityAlert{state}));
}

void PanelDaemon::incoming(const QByteArray& batchId, const QString& fileId)
{
    alert(corvane::MESSAGE_TYPE_BATCH_UPLOAD_INITIALIZE, P::encode(P::BatchUploadInitialize{batchId, fileId, 0}));
}

void PanelDaemon::initialized(const QByteArray& batchId, const QString& fileId, int files, qint64 bytes)
{
    alert(corvane::MESSAGE_TYPE_BATCH_UPLOAD_START, P::encode(P::BatchUploadStart{batchId, fileId, files, bytes}));
}

void PanelDaemon::progress(const Draxle::BatchUploadProgress& record)
{
    alert(corvane::MESSAGE_TYPE_BATCH_UPLOAD_PROGRESS, P::encode(P::BatchUploadProgressAlert{record}));
}

void PanelDaemon::complete(const QByteArray& batchId, const QString& fileId, const QByteArray& viewUrl, int uploaded,
                           int failed, const Draxle::FileUploadList& files)
{
    P::BatchUploadComplete c;
    c.batchId = batchId;
    c.fileId = fileId;
    c.uploadViewUrl = viewUrl;
    c.totalFilesUploaded = uploaded;
    c.totalFilesFailed = failed;
    c.uploadDataList = files;
    alert(corvane::MESSAGE_TYPE_BATCH_UPLOAD_COMPLETE, P::encode(c));
}

void PanelDaemon::plain(corvane::message_type_t type, const QByteArray& payload)
{
    alert(type, payload);
}

// Links are escaped because a bare "&" in a query would make the XML malformed; keys go in as
// given. An empty list gives an empty links element.
QByteArray PanelDaemon::linksXml(const QList<QPair<QByteArray, QString>>& keyAndView)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><result>0</result><links>";
    for (const auto& kv : keyAndView) {
        xml += "<link><quickkey>" + kv.first + "</quickkey><view>" + kv.second.toHtmlEscaped().toUtf8()
               + "</view><normal_download>" + kv.second.toHtmlEscaped().toUtf8() + "</normal_download></link>";
    }
    xml += "</links></response>\n";
    return xml;
}
