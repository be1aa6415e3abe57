// What the status panel's tests script into the shared fake daemon: the
// service's file-links reply, and the daemon's alerts sent to the panel's own
// endpoint (in a test process that is the fake daemon's endpoint).
#ifndef QV_TESTS_PANELSCRIPT_H
#define QV_TESTS_PANELSCRIPT_H

#include "draggable_status.h"
#include "fakedaemon.h"
#include "mainwindow.h"
#include "msg_thd.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/protocol.h"

#include <QDataStream>
#include <QList>
#include <QRect>
#include <QPair>

#include <memory>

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
        daemon.answer(r, corvane::MESSAGE_TYPE_FILE_LINKS_XML_RESPONSE, Draxle::Protocol::XmlResponse { code, reply });
    });
}

// A progress record of a running batch with a rate measured for 8 s.
inline Draxle::BatchUploadProgress progressRecord(const QByteArray& id, const QString& name, qint64 uploaded,
                                                  qint64 total)
{
    Draxle::BatchUploadProgress p;
    p.batchId = id;
    p.batchName = name;
    p.totalFiles = 3;
    p.totalBytes = total;
    p.bytesUploaded = uploaded;
    p.secondsLeft = 95;
    p.secondsLeftAll = 200;
    p.bytesLast2s = 1000;
    p.bytesLast10s = 5000;
    p.secondsMeasured = 8;
    return p;
}

// A void-area message's payload: the tag, then the rectangle.
inline QByteArray voidAreaPayload(const QByteArray& tag, const QRect& area)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    Draxle::preparePayloadStream(out);
    out << tag << area;
    return payload;
}

// Requests are recorded but never answered.
inline void loseFileLinks(FakeDaemon& daemon)
{
    daemon.script(corvane::MESSAGE_TYPE_FILE_LINKS_XML, [](const FakeDaemon::Request&) {});
}

// An alert to this process's own endpoint, where the panel listens.
template <typename P> bool toPanel(FakeDaemon& daemon, corvane::message_type_t type, const P& payload)
{
    return daemon.alert(corvane::Communication::instance(corvane::LISTENER_DRAXLE)->ownQueueName(), type,
                        Draxle::Protocol::encode(payload));
}

// A status panel of the test's own, registered with a fake daemon that answers
// the service's file links with `links`. Made in the order the program makes
// them, and ended in the reverse one (the message thread first).
struct PanelRig {
    FakeDaemon daemon;
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<draggable_status> window;
    std::unique_ptr<msg_thd> thread;

    // False when the daemon cannot listen or the panel never registers.
    bool start(const QByteArray& links, double scale = 1.0)
    {
        if (!daemon.listen())
            return false;
        answerFileLinks(daemon, 200, links);
        main = std::make_unique<MainWindow>();
        window = std::make_unique<draggable_status>(main.get(), scale);
        thread = std::make_unique<msg_thd>();
        thread->attach(window.get());
        thread->start();
        return daemon.waitFor(corvane::MESSAGE_TYPE_REGISTER_ALERTS, 1, 10000);
    }
};

} // namespace panelscript

#endif
