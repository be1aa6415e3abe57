/*
 * Connects the update manager and the change-log window to the interfaces that the rest of the
 * services manager uses. Requests go straight down to CUpdateManager, and its results come back
 * through the connections made in the constructor. The viewer half keeps one change-log window,
 * which a download's result reaches through the two slots at the end.
 */
#include "updatecheckmanager.h"

#include "changelogdialog.h"
#include "cupdatemanager.h"

#include "services-manager/firstrun/dialogeula.h"

UpdateCheckManager::UpdateCheckManager(QObject* parent)
    : selkor::UpdateCheck(parent)
    , m_manager(new CUpdateManager(nullptr, this))
{
    connect(m_manager, &CUpdateManager::update_check_status, this, &selkor::UpdateCheck::update_check_status);
    connect(m_manager, &CUpdateManager::changelog_check_status, this, &selkor::UpdateCheck::changelog_check_status);
    connect(m_manager, &CUpdateManager::changelog_ready, this, &selkor::UpdateCheck::changelog_ready);
}

void UpdateCheckManager::checkForUpdate(bool)
{
    m_manager->checkForUpdate();
}

void UpdateCheckManager::checkForAutoUpdate(bool)
{
    m_manager->checkForAutoUpdate();
}

void UpdateCheckManager::checkForChangeLog()
{
    m_manager->checkForChangeLog();
}

DocumentViewerWindows::DocumentViewerWindows(QObject* parent)
    : selkor::DocumentViewers(parent)
{
}

// Defined here because the unique_ptr member needs the complete ChangeLogDialog type to delete it.
DocumentViewerWindows::~DocumentViewerWindows() = default;

void DocumentViewerWindows::showEula(QWidget* parent)
{
    DialogEULA eula(parent);
    eula.setAcceptMode(false);
    eula.setOkButtonOnly();
    eula.raise();
    eula.exec();
}

void DocumentViewerWindows::showChangeLog(QWidget*, bool retrieving)
{
    if (!m_changeLog)
        m_changeLog = std::make_unique<ChangeLogDialog>(nullptr);
    // The retrieving state is set on each opening, since the window is reused and may still show
    // an earlier result. With retrieving true it stays that way until one of the slots below
    // reports; exec runs its own event loop, so they can be called while the window is open.
    m_changeLog->showRetrieving();
    if (!retrieving)
        m_changeLog->loadChangeLog();
    m_changeLog->raise();
    m_changeLog->exec();
}

void DocumentViewerWindows::changelog_check_status(bool failed_download, QString info)
{
    // Before the first showChangeLog there is no window, and the result is dropped.
    if (m_changeLog)
        m_changeLog->changelog_check_status(failed_download, info);
}

void DocumentViewerWindows::changelog_ready()
{
    if (m_changeLog)
        m_changeLog->changelog_ready();
}
