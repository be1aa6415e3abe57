#pragma once

#include "services-manager/firstrun/firstrun.h"

#include <memory>

class CUpdateManager;
class ChangeLogDialog;

// The services manager's update check through the update manager.
class UpdateCheckManager : public selkor::UpdateCheck {
    Q_OBJECT
public:
    explicit UpdateCheckManager(QObject* parent = nullptr);

    CUpdateManager* manager() const { return m_manager; }

public Q_SLOTS:
    void checkForUpdate(bool force) override;
    void checkForAutoUpdate(bool force = false) override;
    void checkForChangeLog() override;

private:
    CUpdateManager* m_manager;
};

// The licence agreement (read-only) and the change-log window for the about box.
class DocumentViewerWindows : public selkor::DocumentViewers {
    Q_OBJECT
public:
    explicit DocumentViewerWindows(QObject* parent = nullptr);
    ~DocumentViewerWindows() override;

    void showEula(QWidget* parent) override;
    void showChangeLog(QWidget* parent, bool retrieving) override;

public Q_SLOTS:
    void changelog_check_status(bool failed_download, QString info) override;
    void changelog_ready() override;

private:
    // A top-level window of its own, made on first use.
    std::unique_ptr<ChangeLogDialog> m_changeLog;
};
