#include "draxle/Server/batchuploader.h"

#include "corvane/settings/cipher.h"
#include "corvane/ipc/communication.h"
#include "corvane/draxle/errortext.h"
#include "corvane/draxle/foldernode.h"
#include "corvane/log/log.h"
#include "corvane/files/nativepath.h"
#include "corvane/settings/defaultfolder.h"
#include "corvane/settings/registry.h"
#include "corvane/log/serialwriter.h"
#include "corvane/runtime/threadsanitizer.h"
#include "draxle/Server/apirequests.h"
#include "draxle/Server/bandwidthanalyzer.h"
#include "draxle/Server/connectionmaintainer.h"
#include "draxle/Server/filecategories.h"
#include "draxle/Server/poller.h"
#include "draxle/Server/sessiontokenmaintainer.h"
#include "quovra-binding/quovraapi.h"
#include "corvane/settings/servicehost.h"

#include <QPointer>
#include <QTimer>

namespace Draxle {

namespace {
const qint64 ProgressIntervalMs = 50;
const int HashThreshold = 1024;
const int MaxRetries = 5;
const int SymlinkLimit = 20;
// Account information younger than this judges a file's size at once; older
// information is asked for again while the file waits on hold.
const qint64 UserInfoFreshMs = 20000;

// A record of the event log, as the event viewer lists it: the account, the
// batch, what happened to what, its status and the tool tip that explains it.
void writeEvent(int level, QByteArray batchId, const QString& message, const QString& description,
                const QString& status, const QString& tooltip)
{
    const int zero = int(batchId.indexOf('\0'));
    if (zero >= 0)
        batchId.truncate(zero);
    corvane::log::record_t record;
    record[corvane::log::FIELD_USER_ID] = corvane::base64Encode(corvane::registry().get_email());
    record[corvane::log::FIELD_BATCH_ID] = QString::fromLatin1(batchId);
    record[corvane::log::FIELD_MESSAGE] = message;
    record[corvane::log::FIELD_DESCRIPTION] = description;
    record[corvane::log::FIELD_STATUS] = status;
    record[corvane::log::FIELD_TOOLTIP] = tooltip;
    corvane::log::SerialWriter writer(corvane::log::ERROR_LOG);
    writer.write(level, record, true);
}

// "/a/foo" lies under "/a" but not under "/a/fo".
bool isUnder(const QString& dir, const QString& root)
{
    if (dir == root || root == QLatin1String("/"))
        return true;
    return dir.startsWith(root) && dir.size() > root.size() && dir.at(root.size()) == QLatin1Char('/');
}

QString parentOf(const QString& dir)
{
    if (dir == QLatin1String("/") || dir.isEmpty())
        return QString();
    const int slash = int(dir.lastIndexOf(QLatin1Char('/')));
    if (slash <= 0)
        return QStringLiteral("/");
    return dir.left(slash);
}

QByteArray settingKey(const QString& text)
{
    // The failure text of an unset key means there is no such folder yet.
    if (text == QLatin1String(corvane::registry::FAILED_DEFAULT_FOLDER))
        return QByteArray();
    return text.toLatin1();
}
}

BatchUploader::BatchUploader(QObject* parent)
    : QObject(parent)
{
    m_clock.start();
    m_rateMeter = BandwidthAnalyzer::create();
    m_nextProgressMs = m_clock.elapsed() + ProgressIntervalMs;
    connect(this, &BatchUploader::folderCreated, this, &BatchUploader::folderCreateResponse);

    m_calls.probeConnection = [](QObject* context, std::function<void(bool)> done) {
        if (ConnectionMaintainer* c = ConnectionMaintainer::instance())
            c->probeThen(context, done);
        else
            done(true);
    };
    m_calls.showFeatureUnavailable = [] {
        corvane::Communication::instance(corvane::LISTENER_ANONYMOUS)
            ->send(corvane::LISTENER_SELKOR, corvane::MESSAGE_TYPE_SHOW_FEATURE_UNAVAILABLE,
                   corvane::Communication::createRandomId(8), QByteArray("No Message"), false);
    };
    m_calls.folderInfo = [](const QByteArray& key) {
        SessionTokenMaintainer* s = SessionTokenMaintainer::instance();
        ServiceCalls::FolderInfo info;
        const s_FolderInfo_t answer = apiGetFolderInfo(s ? s->sessionToken() : QByteArray(), key, &info.result);
        info.folderKey = answer.text1;
        info.name = answer.text2;
        return info;
    };
    m_calls.createFolder
        = [](const QString& name, const QByteArray& parent, QByteArray* folderKey, QByteArray* uploadKey,
             QString* errorText) { return apiCreateFolder(name, parent, folderKey, uploadKey, errorText); };
    m_calls.isSessionValid = [] {
        SessionTokenMaintainer* s = SessionTokenMaintainer::instance();
        return s && s->isSessionValid();
    };
    m_calls.queueUntilSessionGood = [](corvane::VoidFunc f) {
        if (SessionTokenMaintainer* s = SessionTokenMaintainer::instance())
            s->queueUntilSessionGood(f);
    };
    m_calls.invalidateSession = [] {
        if (SessionTokenMaintainer* s = SessionTokenMaintainer::instance())
            s->invalidateSession();
    };
    m_calls.webHost = [] { return corvane::uploadServerHost(); };
    m_webHost = m_calls.webHost();
}

BatchUploader::~BatchUploader() = default;

QList<QByteArray> BatchUploader::orderIds() const
{
    QList<QByteArray> ids;
    for (const BatchDataPtr& b : m_order)
        ids.append(b->batchId());
    return ids;
}

qint64 BatchUploader::verificationWindowMs(qint64 size)
{
    const qint64 seconds = qint64(double(size) * (1.0 / 1024) * (1.0 / 1024) * 0.29296) + 300;
    return seconds * 1000;
}

BatchDataPtr BatchUploader::live(const QByteArray& batchId) const
{
    return m_batches.value(batchId);
}

BatchDataPtr BatchUploader::liveRecord(const QByteArray& batchId, const QString& path, upload_status_t state,
                                       FileRecord* record) const
{
    BatchDataPtr b = live(batchId);
    if (!b || b->isCanceled())
        return nullptr;
    bool found = false;
    *record = b->findInState(path, state, &found);
    return found ? b : nullptr;
}

// ---------------------------------------------------------------- admission

void BatchUploader::probeRule(int batchSize)
{
    if (m_probeCount == 0 || m_probeCount == 1) {
        // The request goes on at once, whatever the probe will say; only the
        // count and the notice wait for it (off the main thread).
        auto counted = [this, batchSize](bool good) {
            if (good)
                ++m_probeCount;
            else if (m_calls.showFeatureUnavailable)
                m_calls.showFeatureUnavailable();
            if (m_probeCount >= batchSize)
                m_probeCount = 0;
        };
        if (m_calls.probeConnection)
            m_calls.probeConnection(this, counted);
        else
            counted(m_calls.probeConnectionNow && m_calls.probeConnectionNow());
        return;
    }
    ++m_probeCount;
    if (m_probeCount >= batchSize)
        m_probeCount = 0;
}

void BatchUploader::addUploadToBatch(QString path, QByteArray batchId, int batchSize, QByteArray folderKey)
{
    addUploadToBatch(path, batchId, batchSize, folderKey, corvane::MD_UPLOAD_ORIGIN_FILE);
}

void BatchUploader::admitWhenDestinationKnown(const BatchDataPtr& batch, const corvane::NativeFileInfo& info,
                                              QByteArray key)
{
    if (key.isEmpty()) {
        if (batch->folderKey().isEmpty())
            batch->setFolderKey(settingKey(corvane::registry().get_default_folder_upload_key()));
        key = batch->folderKey();
    }
    WaitingRequests& waiting = m_waiting[batch->batchId()];
    if (waiting.batch != batch)
        waiting = WaitingRequests { batch, {}, false };
    waiting.held.append(HeldRequest { key, info });
    serveWaitingRequests(batch);
}

void BatchUploader::serveWaitingRequests(const BatchDataPtr& batch)
{
    const QByteArray batchId = batch->batchId();
    // Admitting a request may end the batch (and its entries here): every
    // turn looks them up again.
    for (;;) {
        const auto waiting = m_waiting.find(batchId);
        if (waiting == m_waiting.end() || waiting->batch != batch || waiting->lookingUp)
            return;
        if (waiting->held.isEmpty()) {
            m_waiting.erase(waiting);
            return;
        }
        const QByteArray key = waiting->held.first().key;
        const QHash<QByteArray, Destination> known = m_destinations.value(batchId);
        const auto found = known.constFind(key);
        if (found == known.constEnd()) {
            waiting->lookingUp = true;
            lookUpDestination(batch, key);
            return;
        }
        const HeldRequest request = waiting->held.takeFirst();
        admitRequest(batch, request.info, *found);
    }
}

void BatchUploader::lookUpDestination(const BatchDataPtr& batch, const QByteArray& key)
{
    // The default-folder check makes "Quovra Tandro" again when it is gone.
    // It concerns the default folder only: a request means it by giving no
    // key, or the stored default's own key, never by a folder the user chose.
    corvane::registry reg;
    const QByteArray defaultUploadKey = settingKey(reg.get_default_folder_upload_key());
    const QByteArray defaultFolderKey = settingKey(reg.get_default_folder());
    const bool meansDefault = key.isEmpty() || key == defaultUploadKey || key == defaultFolderKey;
    // Without a key there is no default folder yet: it is made as well.
    const bool checkDefault
        = meansDefault && (key.isEmpty() || reg.get_default_folder_path() == corvane::DefaultFolder::stockPath());
    // A default the user chose is left alone while it exists; once it is gone
    // "Quovra Tandro" takes its place, so that the upload lands where the
    // user finds it.
    const bool replaceIfGone = meansDefault && !checkDefault;

    // The service may take its whole time-out to answer: the look-up runs on
    // a worker, and the batch's requests go on in this thread once it ended.
    const ServiceCalls calls = m_calls;
    QPointer<BatchUploader> self(this);
    corvane::VoidFunc job = [self, calls, batch, key, checkDefault, replaceIfGone] {
        DestinationLookup lookup;
        Destination& d = lookup.destination;
        d.uploadKey = key;
        // Cancelled while it waited (a change of account among the reasons):
        // the session may already be another account's.
        if (!batch->isCanceled()) {
            ServiceCalls::FolderInfo info;
            if (!key.isEmpty() && calls.folderInfo)
                info = calls.folderInfo(key);
            if (info.result == 0 && !info.folderKey.isEmpty())
                d.folderKey = info.folderKey;
            d.gone = info.result == QVAPI_FOLDER_NOT_FOUND;
            lookup.defaultGone = replaceIfGone && d.gone;
            // Folder information that cannot be read counts as another name.
            const bool remake
                = checkDefault ? (info.result != 0 || info.name != corvane::DefaultFolder::name()) : lookup.defaultGone;
            if (remake && calls.createFolder) {
                QString errorText;
                QByteArray folderKey;
                QByteArray uploadKey;
                lookup.made = true;
                lookup.rc = calls.createFolder(corvane::DefaultFolder::name(), QByteArray("myfiles"),
                                               &folderKey, &uploadKey, &errorText);
                if (lookup.rc == 0 && !uploadKey.isEmpty()) {
                    d.uploadKey = uploadKey;
                    d.folderKey = folderKey;
                    d.gone = false;
                }
            }
        }
        if (self) {
            corvane::invokeMethodSeen(
                self.data(),
                [self, batch, key, lookup] {
                    if (self)
                        self->destinationFound(batch, key, lookup);
                },
                Qt::AutoConnection);
        }
    };
    Q_EMIT apiRequest(job, "batchuploader", __LINE__);
}

void BatchUploader::destinationFound(const BatchDataPtr& batch, const QByteArray& key,
                                     const DestinationLookup& lookup)
{
    const QByteArray batchId = batch->batchId();
    const auto waiting = m_waiting.find(batchId);
    // The batch ended (cancelled, or every batch by a change of account)
    // while its look-up ran: what waited behind it is dropped.
    if (waiting == m_waiting.end() || waiting->batch != batch)
        return;
    if (live(batchId) != batch || batch->isCanceled()) {
        m_waiting.erase(waiting);
        return;
    }
    waiting->lookingUp = false;

    Destination d = lookup.destination;
    if (lookup.made && lookup.rc == 0 && d.uploadKey != key) {
        corvane::DefaultFolder defaultFolder;
        const QString gonePath = defaultFolder.path();
        const QString folderKey = QString::fromLatin1(d.folderKey);
        const QString uploadKey = QString::fromLatin1(d.uploadKey);
        if (!lookup.defaultGone) {
            defaultFolder.adoptStock(folderKey, uploadKey);
        } else if (defaultFolder.replaceGone(QString::fromLatin1(key), folderKey, uploadKey)) {
            // The event viewer shows the message with the folder's name.
            writeEvent(corvane::log::LEVEL_WARNING, batchId, QStringLiteral("Default folder no longer exists"),
                       gonePath, QStringLiteral("Replaced by %1").arg(corvane::DefaultFolder::name()),
                       QStringLiteral("The default folder \"%1\" no longer exists. Uploads to the default folder "
                                      "go to \"%2\" from now on.")
                           .arg(gonePath, corvane::DefaultFolder::stockPath()));
        }
        if (batch->folderKey() == key)
            batch->setFolderKey(d.uploadKey);
        // Later requests of the batch that name the new folder need no look-up.
        m_destinations[batchId].insert(d.uploadKey, d);
    }
    if (d.folderKey.isEmpty()) {
        // The service gave no folder key for it: the folder list the daemon
        // holds, else the key itself (the service names a folder by one key).
        for (const QByteArray& folderKey : std::as_const(m_folderKeyList)) {
            if (!d.uploadKey.isEmpty() && folderKey.contains(d.uploadKey)) {
                d.folderKey = folderKey;
                break;
            }
        }
        if (d.folderKey.isEmpty())
            d.folderKey = d.uploadKey;
    }
    if (d.gone) {
        corvane::log::warning(__FILE__, __LINE__,
                              QStringLiteral("The folder an upload names no longer exists: its files fail."),
                              QString::fromLatin1(key));
    }
    m_destinations[batchId].insert(key, d);
    serveWaitingRequests(batch);
}

void BatchUploader::addUploadToBatch(QString path, QByteArray batchId, int batchSize, QByteArray folderKey,
                                     corvane::md_upload_origin_t origin)
{
    probeRule(batchSize);

    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // The path may hold bytes that are not UTF-8: it reaches the disk only
    // through the native helpers, here and in every path found below it.
    const corvane::NativeFileInfo info(path);

    // An id whose batch completed starts a new batch: clients choose ids and
    // use them again.
    BatchDataPtr batch = live(batchId);
    const bool isNew = !batch;
    if (isNew) {
        batch = std::make_shared<BatchData>(info.fileName(), batchId, info.absolutePath(), int(origin));
        m_batches.insert(batchId, batch);
        batch->setBatchSize(batchSize);
        m_arrivals.append(batch);
        Q_EMIT batchUploadIncoming(batchId, batch->fileId(), origin);
    }
    if (batch->isInitialized() || batch->isCanceled())
        return;

    // Read as the batch is admitted, so that a change applied since the
    // daemon started counts for the folders it names as for its files (a
    // drop asks for the setting just before it sends the links).
    if (isNew || info.isSymLink() || info.isDir())
        batch->setFollowsLinks(corvane::registry().get_follow_symbolic_links());

    admitWhenDestinationKnown(batch, info, folderKey);
}

void BatchUploader::admitRequest(const BatchDataPtr& batch, const corvane::NativeFileInfo& info,
                                 const Destination& destination)
{
    const QByteArray batchId = batch->batchId();
    if (live(batchId) != batch || batch->isInitialized() || batch->isCanceled())
        return;

    const int failCode = destination.gone ? UPLOAD_ERROR_DESTINATION_GONE : 0;
    if (info.isDir() && !(info.isSymLink() && !batch->followsLinks())) {
        batch->decreaseBatchSize();
        const QStringList ancestors { info.canonicalFilePath() };
        if (failCode) {
            // No folder is made: the files below it fail with the reason.
            listDirectory(batch, info.absoluteFilePath(), QByteArray(), destination.uploadKey, ancestors, failCode);
        } else {
            // The directory's folder is made inside the folder the request named.
            createFolderForDirectory(info.absoluteFilePath(), batchId, destination.folderKey, destination.uploadKey,
                                     true, ancestors);
        }
    } else {
        admitFile(batchId, info, destination.uploadKey, true, false, failCode);
    }
    checkBatchInitialized(batchId);
}

void BatchUploader::createFolderForDirectory(const QString& dirPath, const QByteArray& batchId, QByteArray parentKey,
                                             QByteArray uploadKey, bool linked, const QStringList& ancestors)
{
    BatchDataPtr batch = live(batchId);
    if (!batch)
        return;
    const QString name = corvane::NativeFileInfo(dirPath).fileName();
    batch->increasePendingFolders();
    m_dirAncestors[batchId].insert(dirPath, ancestors);
    corvane::VoidFunc job = [this, dirPath, name, parentKey, uploadKey, batch, linked] {
        createFolderJob(dirPath, name, parentKey, uploadKey, batch, linked);
    };
    Q_EMIT apiRequest(job, "batchuploader", __LINE__);
}

void BatchUploader::createFolderJob(QString dirPath, QString dirName, QByteArray parentKey, QByteArray uploadKey,
                                    BatchDataPtr batch, bool linked)
{
    const QByteArray batchId = batch->batchId();
    // A batch cancelled while its folder waited (a change of account among
    // the reasons) makes no folder: the session may be another account's.
    if (batch->isCanceled()) {
        Q_EMIT folderCreated(UPLOAD_ERROR_CANCELED, batchId, dirPath, dirName, QByteArray(), QByteArray(), QString(),
                             linked);
        return;
    }
    if (m_calls.isSessionValid && !m_calls.isSessionValid()) {
        if (m_calls.queueUntilSessionGood) {
            m_calls.queueUntilSessionGood([this, dirPath, dirName, parentKey, uploadKey, batch, linked] {
                createFolderJob(dirPath, dirName, parentKey, uploadKey, batch, linked);
            });
        }
        return;
    }
    QByteArray folderKey;
    QByteArray newUploadKey;
    QString errorText;
    const int rc
        = m_calls.createFolder ? m_calls.createFolder(dirName, parentKey, &folderKey, &newUploadKey, &errorText) : -1;
    Q_UNUSED(uploadKey);
    Q_EMIT folderCreated(rc, batchId, dirPath, dirName, folderKey, newUploadKey, errorText, linked);
}

void BatchUploader::folderCreateResponse(int result, QByteArray batchId, QString dirPath, QString, QByteArray folderKey,
                                         QByteArray uploadKey, QString, bool linked)
{
    BatchDataPtr batch = live(batchId);
    if (!batch)
        return;
    const QStringList ancestors = m_dirAncestors[batchId].take(dirPath);
    if (!batch->isCanceled()) {
        if (result == 0) {
            batch->folderKeys().insert(uploadKey, folderKey);
            if (linked)
                batch->appendLinkKey(folderKey);
            listDirectory(batch, dirPath, folderKey, uploadKey, ancestors, 0);
        } else {
            // The folder could not be made: its files are reported failed,
            // never silently left out of a batch that says it succeeded.
            listDirectory(batch, dirPath, folderKey, uploadKey, ancestors, UPLOAD_ERROR_API);
        }
    }
    batch->decreasePendingFolders();
    checkBatchInitialized(batchId);
}

void BatchUploader::listDirectory(const BatchDataPtr& batch, const QString& dirPath, const QByteArray& folderKey,
                                  const QByteArray& uploadKey, const QStringList& ancestors, int failCode)
{
    corvane::registry reg;
    const QStringList names = corvane::NativePath::entryNames(dirPath, reg.get_ignore_hidden() != 0);
    for (const QString& entryName : names) {
        const corvane::NativeFileInfo entry(dirPath + QLatin1Char('/') + entryName);
        corvane::NativeFileInfo target = entry;
        if (entry.isSymLink()) {
            if (!batch->followsLinks()) {
                // Not followed: the entry is ignored (and not counted).
                FileRecord r;
                r.path = entry.absoluteFilePath();
                r.folderKey = uploadKey;
                ignoreRecord(batch, r, false);
                batch->increaseBatchSize(); // ignoreRecord lowered the size
                continue;
            }
            bool broken = false;
            for (int i = 0; i < SymlinkLimit && target.isSymLink(); ++i) {
                target = corvane::NativeFileInfo(target.symLinkTarget());
                if (!target.exists()) {
                    broken = true;
                    break;
                }
            }
            if (broken) {
                FileRecord r;
                r.path = target.absoluteFilePath();
                r.size = target.size();
                r.folderKey = uploadKey;
                ignoreRecord(batch, r, false);
                // A missing target was never counted in the batch size.
                batch->increaseBatchSize();
                continue;
            }
        }
        if (target.isDir()) {
            const QString canonical = target.canonicalFilePath();
            if (ancestors.contains(canonical))
                continue; // a link back up the path: entering it would never end
            QStringList below = ancestors;
            below.append(canonical);
            if (failCode)
                listDirectory(batch, entry.absoluteFilePath(), folderKey, uploadKey, below, failCode);
            else
                createFolderForDirectory(entry.absoluteFilePath(), batch->batchId(), folderKey, uploadKey, false,
                                         below);
            continue;
        }
        batch->increaseBatchSize();
        admitFile(batch->batchId(), entry, uploadKey, false, false, failCode);
    }
}

void BatchUploader::ignoreRecord(const BatchDataPtr& batch, const FileRecord& record, bool readmit)
{
    // The same path already in the batch keeps its record.
    if (readmit || !batch->hasRecord(record.path))
        batch->markIgnored(record);
    batch->decreaseBatchSize();
}

void BatchUploader::admitFile(const QByteArray& batchId, corvane::NativeFileInfo info, const QByteArray& folderKey,
                              bool linked, bool readmit, int failCode)
{
    BatchDataPtr batch = live(batchId);
    if (!batch)
        return;
    // The settings file is read only for the files its answers concern
    // (hidden files), not once for every file of a large batch.
    FileRecord r;
    r.path = info.absoluteFilePath();
    r.size = info.size();
    r.folderKey = folderKey;
    r.linked = linked;
    r.state = UPLOAD_STATUS_PENDING;

    if (info.isSymLink()) {
        if (!batch->followsLinks()) {
            ignoreRecord(batch, r, readmit);
            return;
        }
        for (int i = 0; i < SymlinkLimit && info.isSymLink(); ++i) {
            info = corvane::NativeFileInfo(info.symLinkTarget());
            r.path = info.absoluteFilePath();
            if (!info.exists()) {
                ignoreRecord(batch, r, readmit);
                return;
            }
        }
        r.size = info.size();
    }

    // The same file twice in one batch (named twice, or named beside a folder
    // that holds it) is one file.
    if (!readmit && batch->hasRecord(r.path)) {
        batch->decreaseBatchSize();
        return;
    }

    const QString dir = info.absolutePath();
    if (!dir.isEmpty()) {
        QString root = batch->rootPath();
        while (!root.isEmpty() && !isUnder(dir, root))
            root = parentOf(root);
        batch->setRootPath(root);
    }

    if (info.isHidden() && corvane::registry().get_ignore_hidden() == 0) {
        ignoreRecord(batch, r, readmit);
        return;
    }

    bool counted = true;
    if (failCode) {
        r.error = failCode;
        batch->markFailed(r);
    } else if (batch->isCanceled()) {
        r.error = UPLOAD_ERROR_CANCELED;
        batch->markFailed(r);
        batch->addFailedBytes(r.size);
    } else if (!info.exists()) {
        // Nothing to read is a bad file, not a refusal of access.
        r.error = UPLOAD_ERROR_BAD_FILE;
        batch->markFailed(r);
    } else if (!info.isFile()) {
        // A FIFO, a device or a socket has no content to send (reading one
        // may never end), whatever size or rights it shows.
        r.error = UPLOAD_ERROR_NOT_REGULAR_FILE;
        batch->markFailed(r);
    } else if (!info.isReadable()) {
        r.error = UPLOAD_ERROR_PERMISSIONS;
        batch->markFailed(r);
    } else if (r.size == 0) {
        r.error = UPLOAD_ERROR_EMPTY_FILE;
        batch->markFailed(r);
    } else if (m_userInfo.maxFileSize >= 0 && m_userInfo.maxFileSize < r.size) {
        if (m_userInfoTime.isValid() && m_userInfoTime.elapsed() < UserInfoFreshMs) {
            r.error = m_userInfo.accountLevel == UserInfo::LevelNonPro ? UPLOAD_ERROR_FILESIZE_LARGER_THAN_PERMITTED_FOR_NON_PRO
                                                   : UPLOAD_ERROR_FILESIZE_LARGER_THAN_PERMITTED;
            batch->markFailed(r);
        } else {
            batch->markOnHold(r);
            counted = false;
            if (!m_userInfoRequested) {
                m_userInfoRequested = true;
                Q_EMIT requestUserInfo();
            }
        }
    } else {
        batch->markHashing(r);
        Q_EMIT hashFile(batchId, r.path);
    }
    if (counted) {
        batch->addTotalBytes(r.size);
        batch->increaseAdmittedCount();
    }
}

void BatchUploader::receiveNewUserInfo(UserInfo info)
{
    m_userInfo = info;
    m_userInfoTime.start();
    m_userInfoRequested = false;
    QList<QByteArray> touched;
    const QList<BatchDataPtr> batches = m_batches.values();
    for (const BatchDataPtr& batch : batches) {
        const int held = batch->stateCount(UPLOAD_STATUS_ON_HOLD);
        if (held == 0)
            continue;
        touched.append(batch->batchId());
        for (int i = 0; i < held; ++i) {
            bool found = false;
            const FileRecord r = batch->findFirstInState(UPLOAD_STATUS_ON_HOLD, &found);
            if (!found)
                break;
            admitFile(batch->batchId(), corvane::NativeFileInfo(r.path), r.folderKey, r.linked, true);
        }
    }
    for (const QByteArray& id : touched)
        checkBatchInitialized(id);
}

void BatchUploader::updateFolderList(QList<FolderNode*> folders)
{
    // Keys only: the nodes belong to the folder-list handler.
    m_folderKeyList.clear();
    for (FolderNode* node : folders) {
        if (node)
            m_folderKeyList.append(node->folderKey());
    }
}

bool BatchUploader::waitsForService(const BatchDataPtr& batch) const
{
    // A cancelled batch holds nobody back: it completes as soon as it can.
    if (batch->isCanceled())
        return false;
    const auto waiting = m_waiting.constFind(batch->batchId());
    if (waiting != m_waiting.constEnd() && waiting->batch == batch && !waiting->held.isEmpty())
        return true; // its destination is being looked up
    return batch->pendingFolders() > 0 || batch->stateCount(UPLOAD_STATUS_ON_HOLD) > 0;
}

// A batch whose files are all admitted joins the queue, but never ahead of a
// batch that came before it and still waits for the service (its destination,
// its folders, the account's limits): two uploads sent a moment apart upload
// in the order they were sent, and a small batch whose look-up came back
// first does not pass a large one. A batch that waits for more requests of
// its client holds nobody back: they may never come.
void BatchUploader::checkBatchInitialized(const QByteArray&)
{
    // Joining emits signals and may complete a batch: a call from in there
    // is taken up by the loop below.
    if (m_joining) {
        m_joinAgain = true;
        return;
    }
    m_joining = true;
    do {
        m_joinAgain = false;
        bool earlierWaits = false;
        for (int i = 0; i < m_arrivals.size(); ++i) {
            const BatchDataPtr batch = m_arrivals.at(i);
            if (live(batch->batchId()) != batch || batch->isInitialized()) {
                m_arrivals.removeAt(i);
                m_joinAgain = true;
                break;
            }
            const bool ready = batch->admittedCount() == batch->batchSize() && batch->pendingFolders() == 0;
            if (ready && (!earlierWaits || batch->isCanceled())) {
                m_arrivals.removeAt(i);
                joinQueue(batch);
                m_joinAgain = true;
                break;
            }
            if (ready || waitsForService(batch))
                earlierWaits = true;
        }
    } while (m_joinAgain);
    m_joining = false;
}

void BatchUploader::joinQueue(const BatchDataPtr& batch)
{
    const QByteArray batchId = batch->batchId();
    batch->setInitialized();
    batch->sortDirectQueue();
    m_order.append(batch);
    Q_EMIT batchUploadInitialized(batchId, batch->fileId(), batch->batchSize(), batch->totalBytes());
    if (batch->isCanceled()) {
        // Cancelled while it was being admitted: it completes at once,
        // wherever it stands in the queue, and resumes nothing.
        checkBatchComplete(batchId);
        return;
    }
    reportBatchBytes(batchId, 0, 0, false);
    // A new batch resumes paused uploads.
    const bool wasPaused = m_paused;
    setPauseState(false);
    if (wasPaused)
        Q_EMIT pauseLiftedByNewBatch();
    scheduleNext();
    if (m_order.size() > 1)
        recommendPromotionIfWorthwhile(batchId);
}

// --------------------------------------------------------------- scheduling

void BatchUploader::setCurrentBatch(const QByteArray& batchId)
{
    if (batchId != m_currentBatchId) {
        m_currentBatchId = batchId;
        Q_EMIT currentBatchIdAlert(batchId);
    }
}

void BatchUploader::scheduleNext()
{
    if (m_handedOut > 0 || m_paused || m_order.isEmpty())
        return;
    BatchDataPtr b = m_order.first();
    bool firstPass = true;
    for (;;) {
        QList<FileRecord>* queue = nullptr;
        bool fromHash = false;
        if (!b->hashQueue().isEmpty()) {
            queue = &b->hashQueue();
            fromHash = true;
        } else if (!b->directQueue().isEmpty()) {
            queue = &b->directQueue();
        } else {
            break;
        }
        if (firstPass) {
            setCurrentBatch(b->batchId());
            firstPass = false;
        }
        FileRecord r = queue->takeFirst();
        if (fromHash) {
            b->markHashUploading(r);
            Q_EMIT uploadByHash(b->batchId(), r.path, r.hash, r.size, r.folderKey);
            continue;
        }
        ++m_handedOut;
        b->markUploading(r);
        Q_EMIT uploadFile(b->batchId(), r.path, r.folderKey, r.hash);
        return;
    }
    checkBatchComplete(b->batchId());
}

void BatchUploader::hashComplete(QByteArray batchId, QString path, QByteArray hash)
{
    FileRecord r;
    BatchDataPtr b = liveRecord(batchId, path, UPLOAD_STATUS_HASHED, &r);
    if (!b)
        return; // no such file waits for a hash: nothing to queue
    r.hash = hash;
    b->storeRecord(r);
    if (r.size > HashThreshold)
        b->appendHash(r);
    else
        b->appendDirect(r);
    scheduleNext();
}

void BatchUploader::hashError(QByteArray batchId, QString path, Draxle::upload_error_t code)
{
    FileRecord r;
    BatchDataPtr b = liveRecord(batchId, path, UPLOAD_STATUS_HASHED, &r);
    if (!b)
        return;
    r.error = code;
    b->markFailed(r);
    scheduleNext();
    checkBatchComplete(batchId);
}

void BatchUploader::uploadByHashSuccess(QByteArray batchId, QString path, QByteArray quickKey, QByteArray, QByteArray)
{
    FileRecord r;
    BatchDataPtr b = liveRecord(batchId, path, UPLOAD_STATUS_IN_PROGRESS, &r);
    if (!b)
        return;
    r.error = UPLOAD_ERROR_NONE;
    r.quickKey = quickKey;
    b->markComplete(r);
    reportBatchBytes(batchId, r.size, 0, true);
    scheduleNext();
    checkBatchComplete(batchId);
}

void BatchUploader::uploadByHashFailure(QByteArray batchId, QString path, int, QString)
{
    FileRecord r;
    BatchDataPtr b = liveRecord(batchId, path, UPLOAD_STATUS_IN_PROGRESS, &r);
    if (!b)
        return;
    b->appendDirect(r);
    scheduleNext();
}

void BatchUploader::fileUploadProgress(QByteArray batchId, QString path, qint64, qint64 bytesSent)
{
    BatchDataPtr b = live(batchId);
    if (!b)
        return;
    if (!b->hasFileProgress(path)) {
        if (m_handedOut > 0)
            --m_handedOut;
        ++m_inProgress;
        b->setFileProgress(path, 0);
        scheduleNext();
    }
    const qint64 previous = b->fileProgress(path);
    b->setFileProgress(path, bytesSent);
    if (!b->isCanceled()) {
        const qint64 diff = bytesSent - previous;
        if (diff > 0)
            m_rateMeter->addBytes(quint64(diff));
        if (diff != 0)
            reportBatchBytes(batchId, diff, 0, false);
    }
}

void BatchUploader::fileUploadComplete(QByteArray batchId, QString path, QByteArray uploadKey,
                                       Draxle::upload_error_t code)
{
    FileRecord r;
    BatchDataPtr b = liveRecord(batchId, path, UPLOAD_STATUS_VERIFYING, &r);
    if (!b)
        return;
    b->markParked(path);
    fileUploadProgress(batchId, path, r.size, r.size);
    if (b->removeFileProgress(path))
        --m_inProgress;
    b->putVerifying(path, r);
    const qint64 cutOff = Poller::nowMs() + verificationWindowMs(r.size);
    Q_EMIT verifyFile(batchId, path, uploadKey, cutOff, code);
    scheduleNext();
}

void BatchUploader::fileUploadError(QByteArray batchId, QString path, Draxle::upload_error_t code)
{
    BatchDataPtr b = live(batchId);
    if (!b) {
        corvane::log::error(__FILE__, __LINE__,
                            QStringLiteral("BatchUploader::fileUploadError:: Failed to find batch from ID."));
        return;
    }
    if (code == UPLOAD_ERROR_INVALID_SESSION && m_calls.invalidateSession)
        m_calls.invalidateSession();
    if (b->isCanceled())
        return;
    bool found = false;
    const FileRecord r = b->findInState(path, UPLOAD_STATUS_VERIFYING, &found);
    if (!found) {
        corvane::log::error(__FILE__, __LINE__,
                            QStringLiteral("BatchUploader::fileUploadError:: Failed to find file from name."));
        return;
    }
    corvane::log::error(__FILE__, __LINE__,
                        QStringLiteral("BatchUploader::fileUploadError:: Got error:")
                            + QString::fromLatin1(batchId.toHex()) + QLatin1Char(' ') + path + QLatin1Char(' ')
                            + QString::number(int(code)));
    fileUploadProgress(batchId, path, r.size, 0);
    b->markParked(path);
    if (b->removeFileProgress(path))
        --m_inProgress;
    retryOrFail(b, r, 0, r.size, code);
}

void BatchUploader::filePollComplete(QByteArray batchId, QString path, Draxle::upload_status_t,
                                     Draxle::upload_error_t code, QByteArray quickKey)
{
    BatchDataPtr b = live(batchId);
    if (!b || b->isCanceled() || !b->isVerifying(path))
        return;
    FileRecord r = b->takeVerifying(path);
    r.quickKey = quickKey;
    if (!quickKey.isEmpty()) {
        r.error = code;
        b->markComplete(r);
    } else {
        // A file without a key has failed; "Success" is no failure code.
        r.error = code == UPLOAD_ERROR_NONE ? UPLOAD_ERROR_API_RESPONSE_FAILURE : code;
        b->markFailed(r);
    }
    checkBatchComplete(batchId);
}

void BatchUploader::pollFileTimeout(QByteArray batchId, QString path, Draxle::upload_error_t code)
{
    BatchDataPtr b = live(batchId);
    if (!b || !b->isVerifying(path))
        return;
    const FileRecord r = b->takeVerifying(path);
    retryOrFail(b, r, r.size, r.size, code);
}

void BatchUploader::retryOrFail(const BatchDataPtr& b, FileRecord r, qint64 sent, qint64 size, int code)
{
    const QByteArray id = b->batchId();
    auto fail = [&](int finalCode) {
        r.error = finalCode;
        b->markFailed(r);
        reportBatchBytes(id, -sent, size, false);
    };
    switch (code) {
    case UPLOAD_ERROR_UPLOAD_PAUSED:
    case UPLOAD_ERROR_SYSTEM_HIBERNATION:
        // Not the file's fault: queued again without spending a retry. A
        // failed connection (2505) does spend one: the uploader holds files
        // back while the service is really gone, so a file that keeps
        // failing while the service answers would otherwise loop for ever.
        b->prependDirect(r);
        reportBatchBytes(id, -sent, 0, false);
        break;
    case UPLOAD_ERROR_API_DOUPLOAD_HASH_MISCOMPARE:
        if (r.retries < MaxRetries) {
            ++r.retries;
            if (corvane::NativeFileInfo(r.path).size() == r.size) {
                b->markHashing(r);
                Q_EMIT hashFile(id, r.path);
                reportBatchBytes(id, -sent, 0, false);
            } else {
                fail(UPLOAD_ERROR_FILESIZE_CHANGED);
            }
        } else {
            fail(code);
        }
        break;
    case UPLOAD_ERROR_FILESIZE_CHANGED: fail(code); break;
    case UPLOAD_ERROR_CANCELED: fail(code); break;
    default:
        if (r.retries < MaxRetries) {
            ++r.retries;
            b->prependDirect(r);
            reportBatchBytes(id, -sent, 0, false);
        } else {
            fail(code);
        }
        break;
    }
    scheduleNext();
    checkBatchComplete(id);
}

void BatchUploader::checkBatchComplete(const QByteArray& batchId)
{
    BatchDataPtr b = live(batchId);
    if (!b || b->isCompleted() || !m_order.contains(b))
        return;
    const int complete = b->stateCount(UPLOAD_STATUS_COMPLETE);
    const int failedTotal = b->stateCount(UPLOAD_STATUS_ERROR);
    if (complete + failedTotal != b->batchSize())
        return;

    reportBatchBytes(batchId, 0, b->totalBytes() - b->doneBytes(), false);

    const QList<FileRecord> completeRecords = b->recordsInState(UPLOAD_STATUS_COMPLETE);
    const QList<FileRecord> failedRecords = b->recordsInState(UPLOAD_STATUS_ERROR);

    QByteArray link;
    if (complete > 0) {
        QList<QByteArray> keys = b->linkKeys();
        QString onlyFile;
        for (const FileRecord& r : completeRecords) {
            if (r.linked) {
                keys.append(r.quickKey);
                onlyFile = r.path;
            }
        }
        const bool image
            = keys.size() == 1 && b->linkKeys().isEmpty() && fileCategoryForSuffix(onlyFile) == FILE_CATEGORY_IMAGE;
        link = "http://" + m_webHost.toLatin1() + (image ? "/i/?" : "/?");
        for (int i = 0; i < keys.size(); ++i) {
            if (i > 0)
                link += ',';
            link += keys.at(i);
        }
    }

    int failed = 0;
    int canceled = 0;
    for (const FileRecord& r : failedRecords) {
        if (r.error == UPLOAD_ERROR_CANCELED) {
            ++canceled;
        } else {
            Q_EMIT alertfileUploadError(batchId, r.path, upload_error_t(r.error));
            emitBatchProgress(b);
            ++failed;
        }
        logUploadResult(b, r, r.error);
    }
    for (const FileRecord& r : completeRecords) {
        if (r.error != 0)
            logUploadResult(b, r, r.error);
    }

    const QString root = b->rootPath();
    const int cut = (root.isEmpty() || root == QLatin1String("/")) ? 0 : int(root.size());
    FileUploadList files;
    for (const FileRecord& r : completeRecords)
        files.append(FileUploadData(r.quickKey, r.path.mid(cut), upload_error_t(r.error)));
    for (const FileRecord& r : failedRecords)
        files.append(FileUploadData(r.quickKey, r.path.mid(cut), upload_error_t(r.error)));

    emitBatchProgress(b);
    b->setCompleted();
    Q_EMIT batchUploadComplete(batchId, b->fileId(), link, complete, failed, canceled,
                               b->stateCount(UPLOAD_STATUS_IGNORED), root, files,
                               corvane::md_upload_origin_t(b->origin()));

    m_order.removeAll(b);
    m_batches.remove(batchId);
    m_dirAncestors.remove(batchId);
    m_destinations.remove(batchId);
    m_waiting.remove(batchId);
    // Forgotten here and, through this signal, by every worker at once.
    Q_EMIT batchFinished(batchId);

    if (!m_order.isEmpty()) {
        BatchDataPtr front = m_order.first();
        // While everything is paused the new front batch stays paused too.
        if (!m_paused) {
            for (const FileRecord& r : front->recordsInState(UPLOAD_STATUS_VERIFYING))
                Q_EMIT unpauseFile(front->batchId(), r.path);
        }
        setCurrentBatch(front->batchId());
        scheduleNext();
    }
}

int BatchUploader::logLevelForUploadError(int code)
{
    return uploadErrorLogLevel(code);
}

void BatchUploader::logUploadResult(const BatchDataPtr& b, const FileRecord& r, int code)
{
    const QString text = uploadErrorText(qint32(code));
    QString tooltip = text + QStringLiteral(": ") + r.path + QStringLiteral(". ");
    if (code == UPLOAD_ERROR_API_NON_EXISTING_FOLDER)
        tooltip += QStringLiteral("Was the default folder deleted?");
    writeEvent(logLevelForUploadError(code), b->batchId(), text, r.path, QString::number(code), tooltip);
}

// ------------------------------------------------------ control and progress

void BatchUploader::resetBandwidth()
{
    m_rateMeter->reset();
}

void BatchUploader::setPauseState(bool pause)
{
    m_rateMeter->reset();
    QTimer::singleShot(1000, this, &BatchUploader::resetBandwidth);
    QTimer::singleShot(2000, this, &BatchUploader::resetBandwidth);
    QTimer::singleShot(3000, this, &BatchUploader::resetBandwidth);
    if (pause) {
        if (m_paused)
            return;
        m_paused = true;
        const QList<BatchDataPtr> batches = m_batches.values();
        for (const BatchDataPtr& b : batches) {
            for (const FileRecord& r : b->recordsInState(UPLOAD_STATUS_VERIFYING))
                Q_EMIT pauseFile(b->batchId(), r.path);
        }
        return;
    }
    if (!m_paused)
        return;
    m_paused = false;
    if (!m_order.isEmpty()) {
        BatchDataPtr front = m_order.first();
        for (const FileRecord& r : front->recordsInState(UPLOAD_STATUS_VERIFYING))
            Q_EMIT unpauseFile(front->batchId(), r.path);
    }
    scheduleNext();
}

void BatchUploader::batchCanceled(QByteArray batchId)
{
    BatchDataPtr b = live(batchId);
    if (!b || b->isCompleted())
        return;
    const QList<FileRecord> hashing = b->recordsInState(UPLOAD_STATUS_HASHED);
    const QList<FileRecord> byHash = b->recordsInState(UPLOAD_STATUS_IN_PROGRESS);
    const QList<FileRecord> sending = b->recordsInState(UPLOAD_STATUS_VERIFYING);
    b->cancel();
    // Files on hold were never counted; they end cancelled too, so that the
    // batch can complete.
    for (;;) {
        bool found = false;
        FileRecord r = b->findFirstInState(UPLOAD_STATUS_ON_HOLD, &found);
        if (!found)
            break;
        r.error = UPLOAD_ERROR_CANCELED;
        b->markFailed(r);
        b->addTotalBytes(r.size);
        b->addFailedBytes(r.size);
        b->increaseAdmittedCount();
    }
    // So do the files of requests that still wait for their destination.
    const auto waiting = m_waiting.find(batchId);
    if (waiting != m_waiting.end() && waiting->batch == b) {
        const QList<HeldRequest> held = waiting->held;
        m_waiting.erase(waiting);
        for (const HeldRequest& request : held) {
            if (!request.info.isDir())
                admitFile(batchId, request.info, request.key, true);
        }
    }
    for (const FileRecord& r : hashing)
        Q_EMIT deleteHashingFile(batchId, r.path);
    for (const FileRecord& r : byHash)
        Q_EMIT deleteHashingFile(batchId, r.path);
    for (const FileRecord& r : sending) {
        Q_EMIT deleteUploadingFile(batchId, r.path);
        fileUploadProgress(batchId, r.path, r.size, 0);
    }
    if (!b->isInitialized()) {
        // Files whose requests have not come yet never will be uploaded:
        // the batch is what was admitted so far.
        b->setBatchSize(b->admittedCount());
        checkBatchInitialized(batchId);
        return;
    }
    checkBatchComplete(batchId);
}

void BatchUploader::cancelAllBatches()
{
    // Batches still in admission (waiting for folders or for the account's
    // limits) go too: on a change of account they would otherwise upload
    // into the new one. So do requests still waiting for their batch's
    // destination: they are dropped, never admitted.
    m_waiting.clear();
    QList<BatchDataPtr> batches = m_order;
    for (const BatchDataPtr& b : std::as_const(m_batches)) {
        if (!batches.contains(b))
            batches.append(b);
    }
    for (const BatchDataPtr& b : batches)
        batchCanceled(b->batchId());
}

void BatchUploader::batchPromotionRequested(QByteArray batchId)
{
    if (m_order.size() < 2)
        return;
    int index = -1;
    for (int i = 1; i < m_order.size(); ++i) {
        if (m_order.at(i)->batchId() == batchId) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    BatchDataPtr demoted = m_order.first();
    BatchDataPtr promoted = m_order.at(index);
    // The order changes first: releasing the hand-out count of the demoted
    // batch's files runs the scheduler, which must already serve the new
    // front and never hand out one more file of the demoted batch.
    m_order.move(index, 0);
    for (const FileRecord& r : demoted->recordsInState(UPLOAD_STATUS_VERIFYING)) {
        fileUploadProgress(demoted->batchId(), r.path, r.size, demoted->fileProgress(r.path));
        Q_EMIT pauseFile(demoted->batchId(), r.path);
    }
    // A batch that comes back to the front may hold files paused by an
    // earlier promotion; left paused they would trickle for ever.
    if (!m_paused) {
        for (const FileRecord& r : promoted->recordsInState(UPLOAD_STATUS_VERIFYING))
            Q_EMIT unpauseFile(promoted->batchId(), r.path);
    }
    scheduleNext();
}

int BatchUploader::reorderBatches(QList<QByteArray> batchIds)
{
    if (m_order.isEmpty() || batchIds.isEmpty())
        return 0;
    if (m_order.first()->batchId() != batchIds.first())
        return 0;
    QList<BatchDataPtr> old = m_order;
    QList<BatchDataPtr> rebuilt;
    for (const QByteArray& id : batchIds) {
        BatchDataPtr b = live(id);
        if (b && old.contains(b)) {
            old.removeAll(b);
            rebuilt.append(b);
        }
    }
    rebuilt.append(old);
    m_order = rebuilt;
    return 1;
}

void BatchUploader::reportBatchBytes(const QByteArray& batchId, qint64 amount, qint64 failedAmount, bool hashed)
{
    BatchDataPtr b = live(batchId);
    if (!b)
        return;
    if (hashed)
        b->addHashedBytes(amount);
    else
        b->addUploadedBytes(amount);
    b->addFailedBytes(failedAmount);
    const qint64 now = m_clock.elapsed();
    if (m_nextProgressMs >= now && b->doneBytes() != 0 && b->doneBytes() != b->totalBytes())
        return;
    m_nextProgressMs = now + ProgressIntervalMs;
    emitBatchProgress(b);
}

void BatchUploader::emitBatchProgress(const BatchDataPtr& b)
{
    BatchUploadProgress p;
    p.batchId = b->batchId();
    p.batchName = b->fileId();
    p.totalFiles = b->batchSize();
    p.filesComplete = b->stateCount(UPLOAD_STATUS_COMPLETE);
    p.filesFailed = b->stateCount(UPLOAD_STATUS_ERROR);
    p.totalBytes = b->totalBytes();
    p.bytesUploaded = b->uploadedBytes();
    p.bytesSkipped = b->hashedBytes();
    p.bytesFailed = b->failedBytes();
    const qint64 rate = qint64(m_rateMeter->rate());
    if (rate > 0) {
        p.secondsLeft = qint32((b->totalBytes() - b->doneBytes()) / rate);
        qint64 left = 0;
        for (const BatchDataPtr& other : m_batches)
            left += other->totalBytes() - other->doneBytes();
        p.secondsLeftAll = qint32(left / rate);
    } else {
        p.secondsLeft = -1;
        p.secondsLeftAll = -1;
    }
    p.filesVerifying = b->verifyingCount();
    p.filesHashed = b->stateCount(UPLOAD_STATUS_HASHED);
    p.filesUploading = b->fileProgressCount();
    p.bytesPerSecond = rate;
    p.bytesLast2s = qint64(m_rateMeter->bytesInLastSeconds(2));
    p.bytesLast10s = qint64(m_rateMeter->bytesInLastSeconds(10));
    p.secondsMeasured = m_rateMeter->elapsedSeconds();
    p.paused = m_paused;
    Q_EMIT batchUploadProgress(p);
}

void BatchUploader::recommendPromotionIfWorthwhile(const QByteArray& batchId)
{
    BatchDataPtr b = live(batchId);
    if (!b)
        return;
    const qint64 bytes = b->totalBytes();
    qint64 others = 0;
    for (const BatchDataPtr& other : m_batches) {
        if (other != b)
            others += other->totalBytes() - other->doneBytes();
    }
    if (double(bytes) / double(others) > double(0.2f))
        return;
    const qint64 rate = qint64(m_rateMeter->rate());
    if (rate > 0) {
        if (qint32(others / rate) <= 60)
            return;
    } else if (!(bytes <= 52428799 && others > 104857600)) {
        return;
    }
    Q_EMIT recommendBatchPromotion(batchId, bytes, others);
}

} // namespace Draxle
