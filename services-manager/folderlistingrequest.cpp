/*
 * Turns a folder listing into a default upload folder. request() asks for the root listing, and
 * the reader's signal then leads either to storing the key it found or to a creation request,
 * whose reply supplies the key. Both paths end in storeDefaultFolder().
 */
#include "services-manager/folderlistingrequest.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"
#include "corvane/draxle/folderinfohandler.h"
#include "corvane/settings/defaultfolder.h"

FolderListingRequest::FolderListingRequest(QObject* parent)
    : QObject(parent)
    , m_reader(new FolderInfoHandler(corvane::LISTENER_SELKOR, this))
    , m_daemon(new Draxle::Communication(corvane::Communication::instance(corvane::LISTENER_SELKOR), this))
{
    connect(m_reader, &FolderInfoHandler::sendAFolderInfoListUpdate, this,
            &FolderListingRequest::receiveMyFilesInfoList);
}

FolderListingRequest::~FolderListingRequest() = default;

void FolderListingRequest::request()
{
    m_reader->requestFolderListInfoByKey(corvane::DefaultFolder::rootKey());
}

void FolderListingRequest::storeDefaultFolder(const QString& key)
{
    // If the key is not adopted, the list of expanded folders stays unchanged too.
    if (!corvane::DefaultFolder().adoptStock(key, key))
        return;
    m_reader->addFolderKeyToExpand(key);
    m_reader->saveExpandedFolderKeys();
}

void FolderListingRequest::receiveMyFilesInfoList(bool defaultFolderAvailable, bool isMultipleChunks)
{
    if (defaultFolderAvailable) {
        storeDefaultFolder(corvane::DefaultFolder::keyText(m_reader->defaultFolderKey()));
        return;
    }
    if (isMultipleChunks || m_creationRequested)
        return;
    // Set before sending and not reset here, so further listings cannot create a second folder,
    // even after a failed attempt.
    m_creationRequested = true;
    connect(m_daemon, &Draxle::Communication::responseCreateFolder, this, &FolderListingRequest::updateDefaultFolder,
            Qt::UniqueConnection);
    m_creationId = corvane::Communication::createRandomId(8);
    m_daemon->createFolder(m_creationId, corvane::DefaultFolder::name(), QByteArray(), true);
}

void FolderListingRequest::updateDefaultFolder(QByteArray id, int failure, QByteArray newFolderKey,
                                               QByteArray /*newUploadKey*/, QString /*errorText*/)
{
    // Only the reply carrying the id of this object's own request counts; a failure or an empty
    // key leaves the default folder as it was.
    if (id != m_creationId || failure != 0 || newFolderKey.isEmpty())
        return;
    storeDefaultFolder(corvane::DefaultFolder::keyText(newFolderKey));
}
