/*
 * Asks the daemon for the service's update description and turns the answer into an update notice,
 * a change-log download or a status text. The check slots send a request under a random id;
 * waitForUpdateXml_recv matches the answer by that id, keeps the body in m_description and hands
 * it to evaluateUpdate, fetchChangeLog or both, which read their fields through value(). A
 * change-log file stays in m_downloads from createDownload until it is ready or has failed, and
 * its signals return to the singleFile slots.
 */
#include "cupdatemanager.h"

#include "cupdatetime.h"
#include "cupdateversionhandler.h"
#include "dialogupdatealert.h"

#include "corvane/ipc/communication.h"
#include "corvane/settings/deployment.h"
#include "corvane/draxle/communication.h"
#include "corvane/log/log.h"
#include "corvane/settings/registry.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <cstdio>
#include <new>
#include <sys/utsname.h>

const char* const CUpdateManager::currentVersion = "0.15.4.4888";

// m_daemon is built from m_channel, so m_channel must stay declared before it in the class:
// members are initialised in declaration order, not in the order of this list.
CUpdateManager::CUpdateManager(corvane::Communication* channel, QObject* parent)
    : QObject(parent)
    , m_channel(channel ? channel : corvane::Communication::instance(corvane::LISTENER_SELKOR))
    , m_daemon(new Draxle::Communication(m_channel, this))
    , m_versionHandler(new CUpdateVersionHandler(this))
    , m_checkTime(new CUpdateTime(this))
{
    corvane::registry settings;
    // Any stored value other than 1 is written back as 0, so the setting holds one of two values
    // from here on.
    if (settings.get_force_update() != 1)
        settings.set_force_update(0);
    connect(m_daemon, &Draxle::Communication::responseUpdateXml, this, &CUpdateManager::waitForUpdateXml_recv);
    qRegisterMetaType<Draxle::download_error_t>("Draxle::download_error_t");

    m_dailyTimer = new QTimer(this);
    // 86400000 ms is 24 hours. The timer's first check comes a full day after construction; an
    // earlier one has to be called for.
    m_dailyTimer->setInterval(86400000);
    connect(m_dailyTimer, &QTimer::timeout, this, qOverload<>(&CUpdateManager::checkForAutoUpdate));
    m_dailyTimer->start();
}

CUpdateManager::~CUpdateManager()
{
    // Releases the files while the manager is still whole. The deleter set in createDownload cuts
    // their signals first, so none reaches a half-destroyed manager.
    m_downloads.clear();
}

QString CUpdateManager::packageName(platform_t platform)
{
    switch (platform) {
    case PLATFORM_UBUNTU64: return QStringLiteral("ubuntu64-package");
    case PLATFORM_UBUNTU32: return QStringLiteral("ubuntu32-package");
    case PLATFORM_FEDORA64: return QStringLiteral("fedora64-package");
    case PLATFORM_FEDORA32: return QStringLiteral("fedora32-package");
    default: return QString();
    }
}

// Works on the given facts alone, so it can be run for any system. The package family and the word
// size are judged apart: a system that is neither Ubuntu nor Debian related falls to the Fedora
// package, and a processor that matches neither list, such as aarch64, gives PLATFORM_UNKNOWN
// whatever the distribution.
CUpdateManager::platform_t CUpdateManager::classifyPlatform(const PlatformFacts& facts)
{
    bool ubuntu = facts.kernelVersion.contains(QLatin1String("Ubuntu"), Qt::CaseInsensitive);
    if (!ubuntu) {
        // The kernel's version text names Ubuntu kernels only. The distribution
        // itself says whether it installs the same packages (Ubuntu and its
        // relatives, Debian among them).
        static const QRegularExpression idLine(QStringLiteral("^(ID|ID_LIKE)=\"?([^\"\\n]*)\"?$"),
                                               QRegularExpression::MultilineOption);
        // With the lines ID=linuxmint and ID_LIKE="ubuntu debian", the second match captures
        // "ubuntu debian", which splits into two ids, and the first of them already sets the flag.
        // The line anchors keep keys such as VERSION_ID from matching.
        auto it = idLine.globalMatch(facts.osRelease);
        while (it.hasNext()) {
            const QStringList ids = it.next().captured(2).toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (ids.contains(QLatin1String("ubuntu")) || ids.contains(QLatin1String("debian")))
                ubuntu = true;
        }
    }
    const bool is64
        = facts.processor.contains(QLatin1String("x86_64")) || facts.processor.contains(QLatin1String("amd64"));
    const bool is32 = !is64
        && (facts.processor.contains(QLatin1String("i686")) || facts.processor.contains(QLatin1String("i586"))
            || facts.processor.contains(QLatin1String("i486")) || facts.processor.contains(QLatin1String("i386")));
    if (is64)
        return ubuntu ? PLATFORM_UBUNTU64 : PLATFORM_FEDORA64;
    if (is32)
        return ubuntu ? PLATFORM_UBUNTU32 : PLATFORM_FEDORA32;
    return PLATFORM_UNKNOWN;
}

CUpdateManager::PlatformFacts CUpdateManager::systemFacts()
{
    // uname(2) gives what the uname command prints, without starting a process
    // that could keep the window waiting.
    PlatformFacts facts;
    struct utsname names;
    // If uname fails both strings stay empty, and classifyPlatform then answers PLATFORM_UNKNOWN.
    // A missing os-release file only leaves the kernel text to decide the family.
    if (uname(&names) == 0) {
        facts.kernelVersion = QString::fromLocal8Bit(names.version);
        facts.processor = QString::fromLocal8Bit(names.machine);
    }
    QFile osRelease(QStringLiteral("/etc/os-release"));
    if (osRelease.open(QIODevice::ReadOnly | QIODevice::Text))
        facts.osRelease = QString::fromUtf8(osRelease.read(65536));
    return facts;
}

CUpdateManager::platform_t CUpdateManager::detectPlatform()
{
    return classifyPlatform(systemFacts());
}

bool CUpdateManager::isOfferedLocation(const QString& location)
{
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return false;
    const QStringList hosts = { corvane::deployment::productionHost(), corvane::deployment::developmentHost(),
                                corvane::deployment::testHost() };
    for (const QString& hostAndPort : hosts) {
        if (hostAndPort.isEmpty())
            continue;
        // The configured value may carry a port, so it is parsed as a URL and only the host part
        // is compared: example.org:8443 yields example.org. The comparison is for the whole host
        // name, so a subdomain of a configured host does not match.
        const QString host = QUrl(QStringLiteral("https://") + hostAndPort).host();
        if (!host.isEmpty() && url.host().compare(host, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// "Download stalled" for the change log becomes "Download stalled [changelog]...".
QString CUpdateManager::downloadStatusText(const QString& what, CUpdateFile::update_type_t type)
{
    QString name;
    switch (type) {
    case CUpdateFile::UPDATE_TYPE_BINARIES: name = QStringLiteral("binaries"); break;
    case CUpdateFile::UPDATE_TYPE_FRAMEWORKS: name = QStringLiteral("frameworks"); break;
    case CUpdateFile::UPDATE_TYPE_CHANGELOG: name = QStringLiteral("changelog"); break;
    default: name = QStringLiteral("unkown"); break;
    }
    return what + QStringLiteral(" [") + name + QStringLiteral("]...");
}

bool CUpdateManager::isChangeLogPending() const
{
    // Both must hold: a description request is outstanding and a change-log file is in the map.
    // waitForUpdateXml_recv clears the id before the file is created, so a running download by
    // itself does not count as pending; isDownloadActive covers that case.
    return !m_changeLogRequestId.isEmpty() && m_downloads.contains(CUpdateFile::UPDATE_TYPE_CHANGELOG);
}

bool CUpdateManager::isDownloadActive() const
{
    for (const auto& d : m_downloads) {
        const auto s = d->state();
        if (s == CUpdateFile::DOWNLOAD_STATE_REQUESTED || s == CUpdateFile::DOWNLOAD_STATE_DOWNLOADING
            || s == CUpdateFile::DOWNLOAD_STATE_STALLED)
            return true;
    }
    return false;
}

void CUpdateManager::checkForAutoUpdate(bool)
{
    checkForAutoUpdate();
}

void CUpdateManager::checkForAutoUpdate()
{
    corvane::registry settings;
    // Until runonce is set the check ends without a status text, while the two refusals below each
    // send one.
    if (!settings.get_runonce())
        return;
    if (settings.get_disable_auto_update().trimmed().toInt() == 1) {
        emit update_check_status(false, tr("Automatic Update disabled."));
        return;
    }
    m_lastCheckAutomatic = true;
    if (!m_checkTime->isUpdateDue()) {
        emit update_check_status(false, tr("Update is pending. Please try again later."));
        return;
    }
    if (m_autoCheckPending)
        return;

    m_updateRequestId = corvane::Communication::createRandomId(8);
    if (!m_daemon->requestUpdateXml(m_updateRequestId, false))
        emit update_check_status(false, tr("Could not fetch update..."));

    // Holds back further automatic checks until resetAutoUpdateFlag runs, 7200000 ms or two hours
    // later. The flag does not affect checkForUpdate, which the user can repeat at will.
    m_autoCheckPending = true;
    if (m_pendingResetTimer) {
        std::fprintf(stderr, "CUpMgr::CFAU checkForAutoUpdateTimer should be null! It will now be reset.\n");
        // The old connection goes first, because the connect below would otherwise add a second
        // one and call the reset slot twice for one timeout.
        m_pendingResetTimer->disconnect(this);
    } else {
        m_pendingResetTimer = new QTimer(this);
        m_pendingResetTimer->setSingleShot(true);
    }
    connect(m_pendingResetTimer, &QTimer::timeout, this, &CUpdateManager::resetAutoUpdateFlag);
    m_pendingResetTimer->start(7200000);
}

void CUpdateManager::checkForUpdate(bool)
{
    checkForUpdate();
}

void CUpdateManager::checkForUpdate()
{
    m_lastCheckAutomatic = false;
    m_updateRequestId = corvane::Communication::createRandomId(8);
    // Both purposes share one id, so a single description answers the update check and refreshes
    // the change log. While a change log is pending its own id is kept, or the answer it waits for
    // would no longer match.
    if (!isChangeLogPending())
        m_changeLogRequestId = m_updateRequestId;
    if (!m_daemon->requestUpdateXml(m_updateRequestId, false))
        emit update_check_status(false, tr("Could not fetch update."));
}

void CUpdateManager::checkForChangeLog()
{
    if (isChangeLogPending())
        return;
    if (isDownloadActive()) {
        emit changelog_check_status(true, QStringLiteral("Another download is in progress."));
        return;
    }
    // A description is already on its way, perhaps from checkForUpdate, and its arrival will start
    // the change-log download without a second request.
    if (!m_changeLogRequestId.isEmpty())
        return;
    m_changeLogRequestId = corvane::Communication::createRandomId(8);
    if (!m_daemon->requestUpdateXml(m_changeLogRequestId, false))
        emit changelog_check_status(true, tr("internal error while fetching changelog."));
}

void CUpdateManager::resetAutoUpdateFlag()
{
    m_autoCheckPending = false;
    if (m_pendingResetTimer) {
        // This slot runs from the timer's own timeout signal, so the timer is deleted later from
        // the event loop and not in the middle of its emission.
        m_pendingResetTimer->deleteLater();
        m_pendingResetTimer = nullptr;
    }
}

void CUpdateManager::waitForUpdateXml_recv(QByteArray id, qint32 httpStatus, QByteArray body)
{
    // Both matches are worked out before anything is handled, since evaluateUpdate may open a
    // modal notice and the ids are cleared along the way. An answer to a request that a newer one
    // has replaced matches neither id and is dropped.
    const bool forUpdate = !m_updateRequestId.isEmpty() && id == m_updateRequestId;
    const bool forChangeLog = !m_changeLogRequestId.isEmpty() && id == m_changeLogRequestId;
    if (!forUpdate && !forChangeLog)
        return;

    if (httpStatus == 200) {
        // The text ends at the first NUL byte, if there is one: "abc", NUL, "def" is kept as
        // "abc".
        const int nul = body.indexOf('\0');
        m_description = nul >= 0 ? body.left(nul) : body;
        if (forUpdate) {
            m_updateRequestId.clear();
            evaluateUpdate();
        }
        if (forChangeLog) {
            m_changeLogRequestId.clear();
            fetchChangeLog();
        }
        return;
    }

    // The ids are spent: the next "Change Log" or check must ask again.
    if (forUpdate) {
        m_updateRequestId.clear();
        emit update_check_status(false, tr("Unable to connect to update server."));
    }
    if (forChangeLog) {
        m_changeLogRequestId.clear();
        emit changelog_check_status(true, tr("Unable to connect to update server."));
    }
    corvane::log::error(QStringLiteral("Could not retrieve update xml"), QString());
}

// Builds a path of package and field for the tag lookup: "version" on PLATFORM_UBUNTU64 asks for
// "ubuntu64-package/version". It reads m_description, so a description must have arrived first.
QString CUpdateManager::value(platform_t platform, const char* child) const
{
    return CUpdateVersionHandler::getTagValue(packageName(platform) + QLatin1Char('/') + QLatin1String(child),
                                              QString::fromLatin1(m_description));
}

void CUpdateManager::evaluateUpdate()
{
    const platform_t platform = detectPlatform();
    if (platform == PLATFORM_UNKNOWN) {
        // No package is built for this processor: say so rather than leave the
        // about box waiting.
        emit update_check_status(false, tr("No update available."));
        return;
    }

    m_remoteVersion = value(platform, "version").toUtf8();
    if (m_remoteVersion.isEmpty() || !isUpdateRequired(m_remoteVersion, platform)) {
        emit update_check_status(false, tr("No update available."));
        // The up-to-date message is sent only after a check the user asked for, and only if the
        // description did name a version; an automatic check stays quiet.
        if (!m_remoteVersion.isEmpty() && !m_lastCheckAutomatic)
            m_channel->send(corvane::LISTENER_TARVIK, corvane::MESSAGE_TYPE_SYSTEM_UP_TO_DATE,
                            corvane::Communication::createRandomId(8), QByteArray(), false);
        return;
    }

    // The description comes from outside: its values are shown as text, and
    // only an https link to the service becomes a link.
    const QString location = value(platform, "location");
    const QString href = isOfferedLocation(location) ? location.toHtmlEscaped() : QString();
    if (m_downgradeOffered)
        m_noticeText = QStringLiteral("An update of the Quovra Tandro is available for your system <a href=\"") + href
            + QStringLiteral("\">here</a>.");
    else
        m_noticeText = QStringLiteral("A new version, ") + QString::fromUtf8(m_remoteVersion).toHtmlEscaped()
            + QStringLiteral(", of the Quovra Tandro is available for your system <a href=\"") + href
            + QStringLiteral("\">here</a>.");
    showDownloadUpdateDialog();
}

// Beyond its answer this sets m_downgradeOffered, which evaluateUpdate reads to word the notice,
// so it must run before the text is built. With equal versions cmp is 0, and the result is true
// only under the forced setting.
bool CUpdateManager::isUpdateRequired(const QByteArray& remoteVersion, platform_t platform)
{
    const int cmp = CUpdateVersionHandler::compareVersions(remoteVersion, currentVersion);
    // An older release only when the service's description asks for it; the
    // "Force update" setting alone never takes the user back.
    if (cmp == -1) {
        if (value(platform, "force_downgrade").trimmed() != QLatin1String("1"))
            return false;
        m_downgradeOffered = true;
        return true;
    }
    corvane::registry settings;
    if (settings.get_force_update() == 1)
        return true;
    return cmp == 1;
}

void CUpdateManager::showDownloadUpdateDialog()
{
    auto* notice = new DialogUpdateAlert(m_noticeText, nullptr);
    notice->activateWindow();
    notice->raise();
    // exec() blocks in its own event loop until the notice is closed, so the status below goes out
    // after the user has dealt with it. Other slots of this class can run in the meantime.
    notice->exec();
    emit update_check_status(false, tr("Update available."));
}

void CUpdateManager::fetchChangeLog()
{
    platform_t platform = detectPlatform();
    // An unknown processor ends evaluateUpdate, but the change log can still be shown, so the
    // lookup falls back to the ubuntu32 entry.
    if (platform == PLATFORM_UNKNOWN)
        platform = PLATFORM_UBUNTU32;
    const QString url = value(platform, "change_log");
    if (url.isEmpty()) {
        emit changelog_check_status(true, tr("Online changelog not available."));
        return;
    }
    if (m_downloads.contains(CUpdateFile::UPDATE_TYPE_CHANGELOG)) {
        // One change-log file at a time: a finished one is announced again, and a running one will
        // report by itself.
        if (m_downloads.value(CUpdateFile::UPDATE_TYPE_CHANGELOG)->state() == CUpdateFile::DOWNLOAD_STATE_READY)
            emit changelog_ready();
        return;
    }
    corvane::registry settings;
    QDir data(settings.get_user_data_path());
    data.mkpath(QStringLiteral("docs_download"));
    const QString target = QDir(data.absoluteFilePath(QStringLiteral("docs_download"))).absolutePath()
        + QStringLiteral("/changelog.html");
    if (!createDownload(CUpdateFile::UPDATE_TYPE_CHANGELOG, url.toUtf8(), target))
        return;
    startDownloads();
}

bool CUpdateManager::createDownload(CUpdateFile::update_type_t type, const QByteArray& url, const QString& target)
{
    CUpdateFile* file = nullptr;
    try {
        file = new CUpdateFile(m_daemon, type, url, target);
    } catch (const std::bad_alloc&) {
        emit changelog_check_status(true, tr("Internal error - bad allocation!"));
        return false;
    } catch (const std::runtime_error&) {
        emit changelog_check_status(true, tr("Online changelog not available."));
        return false;
    }
    // The file was created without a QObject parent, so this handle is its only owner. The last
    // copy may go while the file is still emitting a signal, as in singleFileDownloadFailed;
    // deleteLater keeps the object alive until that call has returned.
    std::shared_ptr<CUpdateFile> held(file, [](CUpdateFile* f) {
        f->disconnect();
        f->deleteLater();
    });
    connect(file, &CUpdateFile::downloadStarted, this, &CUpdateManager::singleFileDownloadStarted);
    connect(file, &CUpdateFile::downloadStalled, this, &CUpdateManager::singleFileDownloadStalled);
    connect(file, &CUpdateFile::downloadReady, this, &CUpdateManager::singleFileDownloadReady);
    connect(file, &CUpdateFile::downloadFailed, this, &CUpdateManager::singleFileDownloadFailed);
    connect(file, &CUpdateFile::downloadProgress, this, &CUpdateManager::singleFileDownloadProgress);
    m_downloads.insert(type, held);
    return true;
}

void CUpdateManager::startDownloads()
{
    // A batch starts only when no file is busy or failed. A failed entry therefore blocks the
    // others until it is taken out of the map.
    for (const auto& d : m_downloads) {
        const auto s = d->state();
        if (s == CUpdateFile::DOWNLOAD_STATE_REQUESTED || s == CUpdateFile::DOWNLOAD_STATE_DOWNLOADING
            || s == CUpdateFile::DOWNLOAD_STATE_STALLED || s == CUpdateFile::DOWNLOAD_STATE_FAILED)
            return;
    }
    // Copies: a download may finish (and leave the map) while it starts.
    const auto downloads = m_downloads.values();
    for (const auto& d : downloads) {
        if (d->state() != CUpdateFile::DOWNLOAD_STATE_READY)
            d->start();
    }
}

void CUpdateManager::reportDownloadState(CUpdateFile::update_type_t type, const QString& what)
{
    if (!m_downloads.contains(type))
        return;
    const QString text = downloadStatusText(what, type);
    if (type == CUpdateFile::UPDATE_TYPE_CHANGELOG)
        emit changelog_check_status(false, text);
    else
        emit update_check_status(false, text);
}

void CUpdateManager::singleFileDownloadStarted(CUpdateFile::update_type_t type)
{
    reportDownloadState(type, QStringLiteral("Downloading update"));
}

void CUpdateManager::singleFileDownloadStalled(CUpdateFile::update_type_t type)
{
    reportDownloadState(type, QStringLiteral("Download stalled"));
}

void CUpdateManager::singleFileDownloadProgress(CUpdateFile::update_type_t, int)
{
}

void CUpdateManager::singleFileDownloadReady(CUpdateFile::update_type_t type)
{
    if (!m_downloads.contains(type))
        return;
    // The file that just finished is already READY and is passed over here; this call is for
    // others still waiting in the map.
    startDownloads();
    if (type == CUpdateFile::UPDATE_TYPE_CHANGELOG) {
        m_downloads.remove(type);
        emit changelog_ready();
    }
}

void CUpdateManager::singleFileDownloadFailed(CUpdateFile::update_type_t type, CUpdateFile::download_error_t)
{
    if (!m_downloads.contains(type))
        return;
    if (type == CUpdateFile::UPDATE_TYPE_CHANGELOG) {
        emit changelog_check_status(true, tr("Unable to retrieve changelog"));
        // Must come before startDownloads, which returns at once while a failed file is in the
        // map.
        m_downloads.remove(type);
        startDownloads();
    }
}
