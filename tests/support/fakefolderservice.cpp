/*
 * Answers folder listings and creations on a FakeDaemon from the public folders map. The
 * constructor installs two scripts: a listing is logged and then answered, held or refused, and a
 * creation adds to the map. release() and refuse() settle a held listing later. The XML is built
 * when it is sent, so a held listing includes folders added while it waited.
 */
#include "fakefolderservice.h"

#include "corvane/ipc/receivers.h"

namespace {
// Folders in one listing, as the service sends them.
const int kChunkSize = 100;
}

FakeFolderService::FakeFolderService(FakeDaemon& daemon)
    : m_daemon(daemon)
{
    daemon.script(corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML, [this](const FakeDaemon::Request& r) {
        Draxle::Protocol::FolderListInfoXml q;
        if (!r.decode(q))
            return;
        listings << q;
        // Being held comes before being refused, so a folder in both sets waits. Its key stays in
        // the set after release(), so the next listing of it is held as well.
        if (held.contains(q.folderKey))
            heldRequests << r;
        else if (refused.contains(q.folderKey))
            m_daemon.answer(r, corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE,
                            Draxle::Protocol::XmlResponse { 500, QByteArray() });
        else
            reply(r);
    });
    daemon.script(corvane::MESSAGE_TYPE_CREATE_FOLDER, [this](const FakeDaemon::Request& r) {
        Draxle::Protocol::CreateFolder q;
        if (!r.decode(q))
            return;
        creations << q;
        // The log already includes this request, so the first creation gets "created1" and its
        // response also carries "created1up".
        const QByteArray key = "created" + QByteArray::number(creations.size());
        // An empty parent key files the folder under "myfiles", where a listing of the top looks
        // for it.
        folders[q.parentFolderKey.isEmpty() ? QByteArray("myfiles") : q.parentFolderKey].append(
            { key, q.folderName, 0 });
        m_daemon.answer(r, corvane::MESSAGE_TYPE_CREATE_FOLDER_RESPONSE,
                        Draxle::Protocol::CreateFolderResponse { 0, key, key + "up", QString() });
    });
}

// The scripts call back into this object: none may outlive it.
FakeFolderService::~FakeFolderService()
{
    m_daemon.clearScripts();
}

bool FakeFolderService::release(const QByteArray& folderKey)
{
    // Searches from the oldest and takes out one request per call, so two held listings of one
    // folder need two calls.
    for (int i = 0; i < heldRequests.size(); ++i) {
        Draxle::Protocol::FolderListInfoXml q;
        if (heldRequests[i].decode(q) && q.folderKey == folderKey) {
            reply(heldRequests.takeAt(i));
            return true;
        }
    }
    return false;
}

bool FakeFolderService::refuse(const QByteArray& folderKey)
{
    for (int i = 0; i < heldRequests.size(); ++i) {
        Draxle::Protocol::FolderListInfoXml q;
        if (heldRequests[i].decode(q) && q.folderKey == folderKey) {
            m_daemon.answer(heldRequests.takeAt(i), corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE,
                            Draxle::Protocol::XmlResponse { 500, QByteArray() });
            return true;
        }
    }
    return false;
}

QList<FakeFolderService::Folder> FakeFolderService::longList(int n)
{
    QList<Folder> list;
    for (int i = 1; i <= n; ++i) {
        // Pads to two digits: 7 gives "f07" and "Folder 07", while 120 keeps its three digits.
        const QString number = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        list.append({ "f" + number.toLatin1(), QStringLiteral("Folder ") + number, 0 });
    }
    return list;
}

void FakeFolderService::reply(const FakeDaemon::Request& request)
{
    Draxle::Protocol::FolderListInfoXml q;
    if (!request.decode(q))
        return;
    // An unknown key gives an empty list, so the answer is an empty listing with status 200, not
    // an error.
    const QList<Folder> all = folders.value(q.folderKey);
    QByteArray xml = "<response><folder_content><folders>";
    // Chunks count from 1: of 250 folders, chunk 3 starts at index 200 and holds 50, and chunk 4
    // is empty.
    for (const Folder& f : all.mid((q.chunk - 1) * kChunkSize, kChunkSize)) {
        xml += "<folder><folderkey>" + f.key + "</folderkey><name>" + f.name.toHtmlEscaped().toUtf8()
            + "</name><folder_count>" + QByteArray::number(f.subfolders) + "</folder_count></folder>";
    }
    xml += "</folders></folder_content></response>";
    m_daemon.answer(request, corvane::MESSAGE_TYPE_FOLDER_LIST_INFO_XML_RESPONSE,
                    Draxle::Protocol::XmlResponse { 200, xml });
}
