// The panel's channel to the services manager's event log: the request
// carries the file and the batch key in the codec's form, and the services
// manager's answer (the text "1") is read as it is sent.
#include "communication_interface.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/protocol.h"

#include <QSignalSpy>
#include <QTest>

// Checks both directions of one exchange inside a single process. The first test lets a panel
// interface on the LISTENER_OLVEX channel send a request and catches it with a spy on the
// LISTENER_SELKOR channel. The second hands replies straight to handleResponse() and counts the
// signals that come out, so no message has to travel for it.
class tst_eventlogrequest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestReachesTheServicesManager();
    void answerIsRead();
};

void tst_eventlogrequest::requestReachesTheServicesManager()
{
    corvane::Communication* manager = corvane::Communication::instance(corvane::LISTENER_SELKOR);
    // The spy must exist before the request goes out, since it records only signals emitted after
    // its construction.
    QSignalSpy received(manager, &corvane::Communication::receivedMessage);
    corvane::communication_interface panel(corvane::Communication::instance(corvane::LISTENER_OLVEX));

    QVERIFY(panel.showEventLog("ASK00001", "batch001", QStringLiteral("/home/u/a b.txt"), false));
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 10000);
    const QList<QVariant> message = received.takeFirst();
    QCOMPARE(message.at(0).value<corvane::message_type_t>(), corvane::MESSAGE_TYPE_SHOW_EVENT_LOG);
    QCOMPARE(message.at(1).toByteArray(), QByteArray("ASK00001"));
    Draxle::Protocol::ShowEventLog request;
    // The payload is argument 4 of the signal. Decoding it shows that the space in the path
    // survives the encoding.
    QVERIFY(Draxle::Protocol::decode(message.at(4).toByteArray(), request));
    QCOMPARE(request.filePath, QStringLiteral("/home/u/a b.txt"));
    QCOMPARE(request.batchKey, QByteArray("batch001"));
}

void tst_eventlogrequest::answerIsRead()
{
    corvane::communication_interface panel(corvane::Communication::instance(corvane::LISTENER_OLVEX));
    QSignalSpy answers(&panel, &corvane::communication_interface::reponseErrorInfo);

    // Only the services manager's answer counts.
    panel.handleResponse(corvane::MESSAGE_TYPE_SHOW_EVENT_LOG_RESPONSE, "ASK00001", corvane::LISTENER_TARVIK, {}, "1");
    // The right sender with an empty payload must not raise the signal either.
    panel.handleResponse(corvane::MESSAGE_TYPE_SHOW_EVENT_LOG_RESPONSE, "ASK00001", corvane::LISTENER_SELKOR, {}, {});
    QCOMPARE(answers.count(), 0);

    // The text goes in through the codec and comes out as the integer 1, next to the id of the
    // request it answers.
    panel.handleResponse(corvane::MESSAGE_TYPE_SHOW_EVENT_LOG_RESPONSE, "ASK00001", corvane::LISTENER_SELKOR, {},
                         Draxle::Protocol::encode(Draxle::Protocol::ShowEventLogResponse { "1" }));
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.first().at(0).toByteArray(), QByteArray("ASK00001"));
    QCOMPARE(answers.first().at(1).toInt(), 1);
}

QTEST_GUILESS_MAIN(tst_eventlogrequest)
#include "tst_eventlogrequest.moc"
