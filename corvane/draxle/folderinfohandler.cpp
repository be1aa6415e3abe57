#include "corvane/draxle/folderinfohandler.h"

#include "corvane/ipc/communication.h"
#include "corvane/ipc/ipcqueue.h"
#include "corvane/settings/data_store.h"
#include "corvane/settings/defaultfolder.h"
#include "corvane/draxle/communication.h"
#include "corvane/log/log.h"
#include "corvane/settings/registry.h"

#include <QDomElement>
#include <QFileInfo>
#include <QMetaType>
#include <QPointer>
#include <QTimer>
#include <exception>

const char* const FolderInfoHandler::kDefaultFolderName = "Quovra Tandro";
const char* const FolderInfoHandler::kRootFolderKey = "myfiles";

namespace {

// The whole text content of an element.
QString elementText(const QDomElement& element)
{
    return element.text();
}

// Child elements of `parent` named `tag` that have child nodes (empty ones
// carry nothing and are skipped).
QList<QDomElement> namedChildren(const QDomElement& parent, const QString& tag)
{
    QList<QDomElement> found;
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag)) {
        if (e.hasChildNodes())
            found.append(e);
    }
    return found;
}

} // namespace

FolderInfoHandler::FolderInfoHandler(corvane::receivers_t self, QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<QList<FolderNode*>>("QList<FolderNode*>");
    m_daemon = new Draxle::Communication(corvane::Communication::instance(self), this);
    connect(m_daemon, &Draxle::Communication::responseFolderListInfoXml, this,
            &FolderInfoHandler::extractAFolderInfoXML);
}

FolderInfoHandler::~FolderInfoHandler()
{
    qDeleteAll(m_folderList);
    m_folderList.clear();
}

bool FolderInfoHandler::requestFolderListInfoByKey(const QByteArray& folderKey)
{
    // A new listing starts at its first chunk, whatever became of the chunks
    // of an earlier one (a failed or unanswered chunk ends its listing).
    const bool sent = requestChunk(folderKey, 1, QByteArray());
    m_lastListingId = m_lastRequestId;
    return sent;
}

bool FolderInfoHandler::requestChunk(const QByteArray& folderKey, int chunk, const QByteArray& listing)
{
    m_lastRequestId.clear();
    m_currentFolderKey = folderKey;
    m_lastRequestId = corvane::Communication::createRandomId(8);
    m_pendingIds.append(m_lastRequestId);
    const QByteArray id = m_lastRequestId;
    const QByteArray listingId = listing.isEmpty() ? id : listing;
    m_asked.insert(id, AskedListing { folderKey, chunk, listingId, nullptr });
    // The request goes out from the endpoint's worker, which keeps the send's
    // result to itself; a daemon that does not read its queue would leave the
    // owner waiting for the time limit.
    const bool sent = corvane::IpcQueue::isServed(corvane::Communication::queueName(corvane::LISTENER_DRAXLE))
        && m_daemon->requestFolderListInfoXml(id, folderKey, chunk, false);
    if (!sent) {
        m_chunkNumber = 1;
        corvane::log::warning(__FILE__, __LINE__,
                              QStringLiteral("The folder listing was not asked for: the daemon does not run."),
                              QString::fromLatin1(folderKey));
        // From the event loop: the caller finishes its own step (marking an
        // expansion pending, say) before it hears that the step failed.
        QTimer::singleShot(0, this, [this, listingId]() { reportFailure(listingId); });
        return false;
    }
    auto* limit = new QTimer(this);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, this, [this, id]() { answerTimedOut(id); });
    m_asked[id].limit = limit;
    limit->start(m_answerTimeLimitMs);
    return true;
}

void FolderInfoHandler::setAnswerTimeLimit(int ms)
{
    m_answerTimeLimitMs = ms;
}

int FolderInfoHandler::answerTimeLimit() const
{
    return m_answerTimeLimitMs;
}

void FolderInfoHandler::reportFailure(const QByteArray& listing)
{
    Q_EMIT listingFailed(listing);
    Q_EMIT failedToReviewInfoList();
}

void FolderInfoHandler::answerTimedOut(const QByteArray& id)
{
    const auto it = m_asked.find(id);
    if (it == m_asked.end() || !it->limit)
        return;
    it->limit->deleteLater(); // its own signal is being delivered
    it->limit = nullptr;
    if (id == m_lastRequestId)
        m_chunkNumber = 1;
    corvane::log::warning(__FILE__, __LINE__, QStringLiteral("The daemon did not answer the folder listing in time."),
                          QString::fromLatin1(it->folderKey));
    reportFailure(it->listing);
}

FolderNode* FolderInfoHandler::findByKey(const QByteArray& key) const
{
    for (FolderNode* node : m_folderList) {
        if (node->folderKey() == key)
            return node;
    }
    return nullptr;
}

void FolderInfoHandler::extractAFolderInfoXML(QByteArray id, qint32 httpResponseCode, QByteArray responseText)
{
    // Every handler on the endpoint sees every listing answer.
    const auto askedIt = m_asked.find(id);
    if (askedIt == m_asked.end())
        return;
    // Only this request's own limit ends here: others still waited for keep
    // theirs.
    delete askedIt->limit;
    askedIt->limit = nullptr;
    // What this answer is the listing of: after a time-out the owner may have
    // asked for another folder since, and a late answer still belongs to the
    // folder and chunk it was asked for.
    const AskedListing asked = *askedIt;

    if (httpResponseCode != 200) {
        m_chunkNumber = 1;
        reportFailure(asked.listing);
        return;
    }

    // An empty or malformed answer is not a listing, and neither is a
    // <response> without folder content (an error page, say): read as an
    // empty folder it would make the owner create a second default folder.
    // (Parsing the previous listing again would repeat its chunk decision,
    // and after a full chunk ask for further chunks for as long as the
    // answers stay empty.) Any of them ends the listing as failed, or its
    // owner would wait for a listing that is not coming.
    QDomDocument parsed;
    if (responseText.isEmpty() || !parsed.setContent(responseText)
        || parsed.documentElement().tagName() != QLatin1String("response")
        || parsed.documentElement().firstChildElement(QStringLiteral("folder_content")).isNull()) {
        corvane::log::warning(__FILE__, __LINE__, QStringLiteral("The daemon's answer held no folder listing."),
                              QString::fromUtf8(responseText.left(200)));
        m_chunkNumber = 1;
        reportFailure(asked.listing);
        return;
    }
    m_document = parsed;

    m_parentID = 0;
    const QDomElement root = m_document.documentElement();

    int folderElements = 0;
    for (const QDomElement& content : namedChildren(root, QStringLiteral("folder_content"))) {
        for (const QDomElement& folders : namedChildren(content, QStringLiteral("folders"))) {
            for (QDomElement folder = folders.firstChildElement(QStringLiteral("folder")); !folder.isNull();
                 folder = folder.nextSiblingElement(QStringLiteral("folder"))) {
                ++folderElements;
                QByteArray key;
                QString name;
                int count = -1;
                QByteArray lastKeyInFolder;
                bool isDefaultFolder = false;
                for (QDomElement child = folder.firstChildElement(); !child.isNull();
                     child = child.nextSiblingElement()) {
                    if (!child.hasChildNodes())
                        continue;
                    const QString tag = child.tagName();
                    if (tag == QLatin1String("folderkey")) {
                        key = elementText(child).toLatin1();
                        lastKeyInFolder = key;
                    } else if (tag == QLatin1String("name")) {
                        name = elementText(child);
                        if (name == QLatin1String(kDefaultFolderName))
                            isDefaultFolder = true;
                    } else if (tag == QLatin1String("folder_count")) {
                        bool ok = false;
                        const int n = elementText(child).trimmed().toInt(&ok, 10);
                        count = ok ? n : 0;
                    } else {
                        continue;
                    }
                    if (!name.isEmpty() && !key.isEmpty() && count >= 0) {
                        ++m_parentID;
                        auto* node = new FolderNode(name, key, count, m_parentID);
                        node->setParentKey(asked.folderKey);
                        node->setHasParent(true);
                        if (findByKey(key))
                            delete node; // a folder listed again keeps its first record
                        else
                            m_folderList.append(node);
                        name.clear();
                        key.clear();
                    }
                }
                // The default folder is judged on the whole element, so its
                // key is found whatever order the service writes the
                // children in.
                if (isDefaultFolder) {
                    m_defaultFolderFlag = true;
                    m_defaultFolderKey = lastKeyInFolder;
                    // An unset default is a fresh install (or a new account).
                    const QString keyText = QString::fromLatin1(m_defaultFolderKey);
                    if (corvane::DefaultFolder().adoptStock(keyText, keyText, corvane::DefaultFolder::OnlyWhenUnset)) {
                        addFolderKeyToExpand(keyText);
                        saveExpandedFolderKeys();
                    }
                }
            }
        }
    }

    if (folderElements < kChunkSize) {
        // The folder's last chunk.
        m_chunkNumber = 1;
        if (!m_expandQueue.isEmpty()) {
            const QString next = m_expandQueue.takeLast();
            // Open the remembered path further; the flag stays for the
            // listings of this chain. A request that cannot go out reports
            // its failure, and what is listed so far is still shown.
            if (findByKey(next.toLatin1()) && requestChunk(next.toLatin1(), 1, asked.listing))
                return;
        }
        Q_EMIT listingUpdated(asked.listing, m_defaultFolderFlag, false);
        Q_EMIT sendAFolderInfoListUpdate(m_defaultFolderFlag, false);
    } else {
        // A full chunk: more may follow.
        m_chunkNumber = asked.chunk + 1;
        Q_EMIT listingUpdated(asked.listing, m_defaultFolderFlag, true);
        Q_EMIT sendAFolderInfoListUpdate(m_defaultFolderFlag, true);
        requestNextChunk(asked.folderKey, m_chunkNumber, asked.listing);
    }

    Q_EMIT getFolderList(m_folderList);
    m_defaultFolderFlag = false;
}

void FolderInfoHandler::requestNextChunk(const QByteArray& folderKey, int chunk, const QByteArray& listing)
{
    // Give the service a moment between chunks. The timer belongs to this
    // handler, so a handler that is gone asks for nothing.
    QTimer::singleShot(kNextChunkDelayMs, this, [this, folderKey, chunk, listing]() {
        requestChunk(folderKey, chunk, listing);
    });
}

QString FolderInfoHandler::accountFilePath() const
{
    corvane::registry settings;
    return settings.get_user_data_path() + QLatin1String("/.datastore");
}

bool FolderInfoHandler::datastoreExists() const
{
    return QFileInfo::exists(accountFilePath());
}

void FolderInfoHandler::addFolderKeyToExpand(const QString& key)
{
    if (!m_expandList.contains(key))
        m_expandList.append(key);
}

void FolderInfoHandler::addFolderPathToExpand(const QString& key)
{
    // Walk from the folder up through its parents; "myfiles" is no record
    // and ends the walk. The visited set stops a cycle in odd listings.
    QByteArray current = key.toLatin1();
    QList<QByteArray> visited;
    while (!current.isEmpty() && !visited.contains(current)) {
        visited.append(current);
        FolderNode* node = findByKey(current);
        if (!node)
            break;
        addFolderKeyToExpand(QString::fromLatin1(current));
        if (!node->hasParent())
            break;
        current = node->parentKey();
    }
}

void FolderInfoHandler::saveExpandedFolderKeys()
{
    QString path;
    while (!m_expandList.isEmpty())
        path += QLatin1Char('/') + m_expandList.takeFirst();
    try {
        corvane::data_store store(accountFilePath().toStdString(), false);
        if (!store.set_folder_key(path))
            corvane::log::warning(__FILE__, __LINE__, QStringLiteral("Could not store the expanded folders"));
    } catch (const std::exception& e) {
        corvane::log::warning(__FILE__, __LINE__, QStringLiteral("Could not store the expanded folders"),
                              QString::fromLocal8Bit(e.what()));
    }
}

void FolderInfoHandler::loadExpandedFolderKeys()
{
    if (datastoreExists()) {
        QString saved;
        try {
            corvane::data_store store(accountFilePath().toStdString(), false);
            saved = store.get_folder_key();
        } catch (const std::exception& e) {
            corvane::log::warning(__FILE__, __LINE__, QStringLiteral("Could not read the expanded folders"),
                                  QString::fromLocal8Bit(e.what()));
        }
        const QStringList keys = saved.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString& key : keys)
            m_expandQueue.append(key);
    }
    requestFolderListInfoByKey(kRootFolderKey);
}
