/*
 * Puts the test process in the daemon's place: listen() connects the daemon's endpoint to
 * onMessage(), which decodes batch uploads into requests in order of arrival. Messages are
 * delivered while events are processed, so a test must call waitFor() or settle(), or run its own
 * event loop, before it reads the list. The two decoders must read the fields in the order the
 * sender wrote them.
 */
#include "fakedaemon.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/datastream.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QTest>

UploadRequest decodeBatchUpload(const QByteArray& id, const QByteArray& payload)
{
    UploadRequest r;
    r.type = corvane::MESSAGE_TYPE_BATCH_UPLOAD;
    r.id = id;
    QDataStream in(payload);
    Draxle::preparePayloadStream(in);
    in >> r.path >> r.batchId >> r.batchSize >> r.folderKey;
    return r;
}

UploadRequest decodeShellFolderChoice(const QByteArray& id, const QByteArray& payload)
{
    UploadRequest r;
    r.type = corvane::MESSAGE_TYPE_SHOW_DESTINATIONFOLDER_FOR_SHELL;
    r.id = id;
    QDataStream in(payload);
    Draxle::preparePayloadStream(in);
    in >> r.path >> r.batchSize >> r.batchId;
    return r;
}

bool FakeDaemon::listen()
{
    try {
        corvane::Communication* endpoint = corvane::Communication::instance(corvane::LISTENER_DRAXLE);
        connect(endpoint, &corvane::Communication::receivedMessage, this, &FakeDaemon::onMessage);
        return true;
    } catch (const corvane::Communication::UnableToListenError&) {
        return false;
    }
}

bool FakeDaemon::waitFor(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Requests already in the list count too, so a test clears it before a new run.
    while (requests.size() < count && !deadline.hasExpired())
        QTest::qWait(20);
    return requests.size() >= count;
}

void FakeDaemon::settle(int ms)
{
    QTest::qWait(ms);
}

void FakeDaemon::onMessage(corvane::message_type_t type, QByteArray id, corvane::receivers_t, QByteArray,
                           QByteArray payload)
{
    if (type == corvane::MESSAGE_TYPE_BATCH_UPLOAD)
        requests << decodeBatchUpload(id, payload);
}
