// What the status panel's tests script into the shared fake daemon: the
// service's file-links reply, and the daemon's alerts sent to the panel's own
// endpoint (in a test process that is the fake daemon's endpoint).
#ifndef QV_TESTS_PANELSCRIPT_H
#define QV_TESTS_PANELSCRIPT_H

#include "fakedaemon.h"

#include "corvane/communication.h"
#include "corvane/draxle/protocol.h"

#include <QList>
#include <QPair>

namespace panelscript {

// The file-links XML as the service writes it.
inline QByteArray linksXml(const QList<QPair<QByteArray, QString>>& keyAndView)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><result>0</result><links>";
    for (const auto& kv : keyAndView) {
        const QByteArray link = kv.second.toHtmlEscaped().toUtf8();
        xml += "<link><quickkey>" + kv.first + "</quickkey><view>" + link + "</view><normal_download>" + link
               + "</normal_download></link>";
    }
    return xml + "</links></response>\n";
}

// Answers every file-links request with this code and text; "%KEYS%" in the
// text becomes the keys asked for.
inline void answerFileLinks(FakeDaemon& daemon, qint32 code, const QByteArray& text)
{
    daemon.script(corvane::MESSAGE_TYPE_FILE_LINKS_XML, [&daemon, code, text](const FakeDaemon::Request& r) {
        Draxle::Protocol::FileLinksXml asked;
        QByteArray reply = text;
        if (r.decode(asked))
            reply.replace("%KEYS%", asked.quickKeys);
        daemon.answer(r, corvane::MESSAGE_TYPE_FILE_LINKS_XML_RESPONSE, Draxle::Protocol::XmlResponse{code, reply});
    });
}

// Requests are recorded but never answered.
inline void loseFileLinks(FakeDaemon& daemon)
{
    daemon.script(corvane::MESSAGE_TYPE_FILE_LINKS_XML, [](const FakeDaemon::Request&) {});
}

// An alert to this process's own endpoint, where the panel listens.
template <typename P>
bool toPanel(FakeDaemon& daemon, corvane::message_type_t type, const P& payload)
{
    return daemon.alert(corvane::Communication::instance(corvane::LISTENER_DRAXLE)->ownQueueName(), type,
                        Draxle::Protocol::encode(payload));
}

} // namespace panelscript

#endif
